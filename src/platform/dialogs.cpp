/*
 * Shows the program's question and message boxes, each blocking in exec() until the user closes
 * it, with long texts shortened by shown_name() first.
 */
#include "platform/dialogs.h"

#include <QInputDialog>
#include <QMessageBox>

#include "platform/shownname.h"

std::optional<QString> QtDialogs::ask(QWidget* parent, const QString& caption, const QString& prompt,
                                      const QString& initial) {
  QInputDialog dialog(parent);
  dialog.setWindowTitle(caption);
  dialog.setLabelText(prompt);
  const QString shown = shown_name(initial);
  dialog.setTextValue(shown);
  dialog.setOkButtonText(QStringLiteral("OK"));
  dialog.setCancelButtonText(QStringLiteral("Annuler"));
  // Escape or closing the window counts as cancelling, so nullopt stays distinct from an empty
  // text confirmed with OK.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Confirmed as shown, a value too long to show whole is kept whole.
  if (dialog.textValue() == shown) return initial;
  return dialog.textValue();
}

void QtDialogs::notify(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("narlo"), shown_name(text), QMessageBox::Ok, parent);
  box.exec();
}
