#pragma once

#include <QComboBox>

// A drop-down choice box narrower than its longest choice: its list opens wide enough to
// read every choice. The width is measured when the list first opens (and again after the
// choices change), not when the box is built, as measuring lays out every choice's text.
class ChoiceBox : public QComboBox {
  Q_OBJECT

 public:
  explicit ChoiceBox(QWidget* parent = nullptr);

  void showPopup() override;

 private:
  bool measured_ = false;
};
