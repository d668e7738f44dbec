#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "app/settings.h"
#include "platform/httpclient.h"
#include "platform/transferbar.h"
#include "playback/mediaplayer.h"

class Dialogs;
class FormMagnet;
class GifAnimator;
class PaintedListBox;
struct Playlist;
class PictureButton;
class RadioBrowser;
class ScrollText;
class VolumeSlider;
class WheelReporter;

// The one main window. It owns every control, the three HTTP clients, the player, the
// auto-advance timer and the address lists beside the visible lists. The handlers keep
// the names of their control and event; each subsystem defines its own handlers in its
// own folder (search/, playback/, playlists/, downloads/, radio/).
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // The width the window is cut to at start (the layout itself is 962 wide): everything
  // placed at x 0..451 is seen, everything at x 477 is parked out of sight.
  static constexpr int kStartWidth = 464;
  static constexpr int kDesignedWidth = 962;
  static constexpr int kDesignedHeight = 472;
  static constexpr int kShownX = 0;
  static constexpr int kParkedX = 477;
  // Where combo stands, and directorycombo in its place in the radio view.
  static constexpr int kComboX = 179;
  // The items of directorycombo.
  static constexpr int kShoutcastDirectory = 0;
  static constexpr int kRadioBrowserDirectory = 1;

  TForm1(Settings settings, std::unique_ptr<MediaPlayer> player, std::shared_ptr<Dialogs> dialogs,
         QWidget* parent = nullptr);
  ~TForm1() override;

  const Settings& settings() const { return settings_; }
  // The dialogs; once the window has closed, ones that ask nothing and show nothing, so a
  // command that unwinds after the close puts up no box.
  Dialogs& dialogs();

  // ---- controls, in stacking order (later ones lie on top) ----
  QLabel* Label1;
  GifAnimator* gifloader;
  QLabel* Image1;
  QPushButton* playlistdir;
  PaintedListBox* ListBox;  // the search results
  TransferBar* ProgressBar;
  PaintedListBox* playlistbox;
  PictureButton* boucle;
  PictureButton* boutonnext;
  PictureButton* boutonplay;
  PictureButton* boutonprevious;
  PictureButton* boutonstop;
  PictureButton* downloadbutton;
  PictureButton* lovebutton;
  PictureButton* playlistbutton;
  VolumeSlider* setvolume;
  QGroupBox* GroupBox1;
  ScrollText* scroll1;
  QPushButton* playlistsave;
  QPushButton* Playlistload;
  QPushButton* clearplaylist;
  QPushButton* Deleteitemplaylist;
  QPushButton* renameitemplaylist;
  QLineEdit* search;
  PaintedListBox* dirbox;
  PaintedListBox* radiobox;
  PictureButton* radiobutton;
  QLineEdit* search_radio;
  PictureButton* dlmp3;
  QComboBox* combo;
  QComboBox* directorycombo;  // the station directory, in the radio view where combo stands

  // ---- components without a place on the screen ----
  HttpClient* http;       // song searches
  HttpClient* getmp3;     // downloads
  HttpClient* httpradio;  // radio directory and tune-in
  MediaPlayer* player;
  QTimer* Timer1;
  WheelReporter* MSWheel1;
  FormMagnet* JvFormMagnet1;
  // The second station directory, with its own HTTP client.
  RadioBrowser* radiobrowser;

  // ---- address lists beside the visible lists ----
  QStringList result_urls;    // beside ListBox
  QStringList playlist_urls;  // beside playlistbox
  QStringList station_ids;    // beside radiobox
  QStringList station_titles;
  QStringList station_streams;         // stream addresses, for a list from the Radio Browser
  bool stations_from_browser = false;  // which directory the station lists came from

  // ---- mode flags ----
  bool playlist_mode = false;
  bool radio_mode = false;
  bool dir_shown = false;
  bool loop_on = false;
  bool media_ended = false;

  // ---- start-up and views (app/) ----
  void FormCreate();
  void Image1Click();
  void dlmp3Click();
  void playlistbuttonClick();
  void radiobuttonClick();
  // Shows in the status line, without a box, that a network command failed and why: called
  // from the command's catch-all with the failure in flight. The next search clears it.
  void noteFailure(const QString& command);
  // Puts Label1's text and then its fixed place (left 117, width 213).
  void setLabel1(const QString& text);
  // Moves a control to x 0 or x 477, keeping its top and size.
  static void place(QWidget* control, int x);
  // The welcome banner that scroll1 shows at start.
  QString welcomeBanner() const;

  // ---- music search (search/) ----
  void searchKeyPress(QObject* Sender, QChar& Key);
  void start(const QString& base);
  void start2(const QString& base);
  // The Internet Archive search: audio items for the query, then every track of each item
  // (one line and download address per track), items in the search's order.
  void startarchive(const QString& query);

  // ---- playback (playback/) ----
  void dilandauplay();
  void playlist_play();
  void ListBoxDblClick();
  void playlistboxDblClick();
  void boutonplayClick();
  void boutonnextClick();
  void boutonpreviousClick();
  void boutonstopClick();
  void playerOpenStateChange(int NewState);
  void playerPlayStateChange(int NewState);
  void Timer1Timer();
  void boucleClick();
  void setvolumePositionChanged();
  void MSWheel1WheelEvent(int zdelta);
  // The playing media's name changed: the status line follows it while it still shows what
  // the last play or tune-in put there.
  void playerMediaNameChange();

  // ---- playlists (playlists/) ----
  void lovebuttonClick();
  void renameitemplaylistClick();
  void DeleteitemplaylistClick();
  void clearplaylistClick();
  void playlistsaveClick();
  void playlistdirClick();
  void PlaylistloadClick();
  // Opens a playlist file named on the command line, from any folder: the playlist becomes
  // its entries, the player stops and the playlist view is shown. A file that cannot be
  // read is shown in the exception box and everything stays as it was.
  void openPlaylistFile(const QString& path);

  // ---- downloads (downloads/) ----
  void downloadbuttonClick();
  void getmp3WorkBegin(HttpClient::Direction direction, qint64 expected);
  void getmp3Work(HttpClient::Direction direction, qint64 so_far);
  void getmp3WorkEnd(HttpClient::Direction direction);

  // ---- radio (radio/) ----
  void search_radioKeyPress(QObject* Sender, QChar& Key);
  void radioboxDblClick();

  // What a play or a tune-in has just handed the player, for the media-player service.
  void notePlayed(const PlayedMedia& media) { emit played(media); }

 signals:
  void played(const PlayedMedia& media);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Ends every request in flight, so commands waiting for a site unwind and the program
  // ends at once rather than when the sites give up.
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildControls();
  void connectHandlers();
  void playNeighbour(int step);
  // The playlist becomes these entries (both lists at once, in step).
  void replacePlaylist(const Playlist& loaded);

  Settings settings_;
  std::unique_ptr<MediaPlayer> player_;
  std::shared_ptr<Dialogs> dialogs_;
  bool closing_ = false;

  // Downloads: whether one runs (getmp3 carries one transfer at a time), and how far the
  // byte counts are shifted so that they fit the progress bar.
  bool downloading_ = false;
  int progress_shift_ = 0;

  // Station searches: the number of the latest one, which owns the station lists, and how
  // many are still inside their handler.
  quint64 station_search_latest_ = 0;
  int station_searches_running_ = 0;
  // Enter presses whose search is still running, one inside the other, and how many may be.
  static constexpr int kMaxNestedSearches = 8;
  int searches_nested_ = 0;
  // What the last play or tune-in showed in the status line: the entry's line (or station
  // title) and the whole item, so a later name of the same media can replace the item.
  QString status_entry_;
  QString status_item_;
  void showPlaying(const QString& entry, const QString& item);
  // Tune-ins: the number of the latest one, the only one that may set the player.
  quint64 tunein_latest_ = 0;
};
