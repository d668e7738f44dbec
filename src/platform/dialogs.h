#pragma once

#include <QString>
#include <optional>

class QWidget;

// The two stock dialogs the program uses, behind one interface so tests can script them.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // The single-line input dialog (buttons "OK" and "Annuler"): the edited value on OK,
  // nothing on Cancel. The initial value is shown cut to a readable length (shown_name);
  // OK without an edit gives it back whole.
  virtual std::optional<QString> ask(QWidget* parent, const QString& caption, const QString& prompt,
                                     const QString& initial) = 0;
  // A plain message box captioned "narlo" with one OK button; the text is shown cut to a
  // readable length.
  virtual void notify(QWidget* parent, const QString& text) = 0;
};

// The real dialogs, modal, on the GUI thread.
class QtDialogs : public Dialogs {
 public:
  std::optional<QString> ask(QWidget* parent, const QString& caption, const QString& prompt,
                             const QString& initial) override;
  void notify(QWidget* parent, const QString& text) override;
};
