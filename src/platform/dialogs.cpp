#include "platform/dialogs.h"

#include <QInputDialog>
#include <QMessageBox>

std::optional<QString> QtDialogs::ask(QWidget* parent, const QString& caption, const QString& prompt,
                                      const QString& initial) {
  QInputDialog dialog(parent);
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  dialog.setTextValue(initial);
  dialog.setOkButtonText(QStringLiteral("OK"));
  dialog.setCancelButtonText(QStringLiteral("Annuler"));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}

void QtDialogs::notify(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("narlo"), text, QMessageBox::Ok, parent);
  box.exec();
}
