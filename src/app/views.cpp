#include "app/form1.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"

namespace {

void enable(std::initializer_list<QWidget*> controls, bool on) {
  for (QWidget* control : controls) control->setEnabled(on);
}

}  // namespace

void TForm1::place(QWidget* control, int x) { control->move(x, control->y()); }

bool TForm1::focusNextPrevChild(bool next) {
  // Seen: inside the window, and not under another control at its centre.
  const auto seen = [this](QWidget* control) {
    const QPoint centre = control->mapTo(this, control->rect().center());
    if (!rect().contains(centre)) return false;
    QWidget* top = childAt(centre);
    return top == control || control->isAncestorOf(top);
  };
  QWidget* const from = focusWidget() ? focusWidget() : this;
  QWidget* at = from;
  // The focus chain is a ring through every widget of the window.
  do {
    at = next ? at->nextInFocusChain() : at->previousInFocusChain();
    if (at->window() == this && at != this && at->isVisibleTo(this) && at->isEnabled() &&
        (at->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !at->focusProxy() && seen(at)) {
      at->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  } while (at != from);
  return false;
}

void TForm1::setLabel1(const QString& text) {
  Label1->setText(text);
  Label1->setGeometry(117, Label1->y(), 213, Label1->height());
}

void TForm1::dlmp3Click() {
  enable({downloadbutton, boutonnext, boutonprevious, boutonplay}, true);
  place(ListBox, kShownX);
  place(search, kShownX);
  place(search_radio, kParkedX);
  search->setEnabled(true);
  search->setVisible(true);
  place(playlistbox, kParkedX);
  place(dirbox, kParkedX);
  place(radiobox, kParkedX);
  place(combo, kComboX);
  place(directorycombo, kParkedX);
  setLabel1(QString());
  ListBox->repaint();
  search->repaint();
  playlist_mode = false;
  radio_mode = false;
  // Typing goes into the box of the view shown, never into one parked out of sight.
  search->setFocus();
}

void TForm1::playlistbuttonClick() {
  enable({downloadbutton, boutonnext, boutonprevious, boutonplay}, true);
  playlistdir->setText(QStringLiteral("Dir"));
  setLabel1(QStringLiteral("Playlist"));
  for (QWidget* control :
       {static_cast<QWidget*>(search), static_cast<QWidget*>(search_radio), static_cast<QWidget*>(ListBox),
        static_cast<QWidget*>(radiobox), static_cast<QWidget*>(dirbox)})
    place(control, kParkedX);
  place(playlistbox, kShownX);
  place(combo, kComboX);
  place(directorycombo, kParkedX);
  playlistbox->repaint();
  playlist_mode = true;
  // Enabling a running timer leaves its countdown alone; start() would begin it again.
  if (!Timer1->isActive()) Timer1->start();
  dir_shown = false;
  radio_mode = false;
  playlistbox->setFocus();
}

void TForm1::radiobuttonClick() {
  for (QWidget* control : {static_cast<QWidget*>(ListBox), static_cast<QWidget*>(search),
                           static_cast<QWidget*>(playlistbox), static_cast<QWidget*>(dirbox)})
    place(control, kParkedX);
  place(radiobox, kShownX);
  radiobox->repaint();
  place(search_radio, kShownX);
  search_radio->repaint();
  // The station directory takes the place of the song search engine.
  place(combo, kParkedX);
  place(directorycombo, kComboX);
  radio_mode = true;
  enable({boutonnext, boutonprevious, boutonplay, downloadbutton}, false);
  search_radio->setFocus();
}
