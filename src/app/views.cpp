#include "app/form1.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"

namespace {

void enable(std::initializer_list<QWidget*> controls, bool on) {
  for (QWidget* control : controls) control->setEnabled(on);
}

}  // namespace

void TForm1::place(QWidget* control, int x) { control->move(x, control->y()); }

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
