#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/settings.h"
#include "downloads/downloadstate.h"
#include "platform/httpclient.h"
#include "platform/transferbar.h"
#include "playback/mediaplayer.h"
#include "playback/playstatus.h"
#include "radio/heardtitles.h"
#include "radio/radiostate.h"
#include "search/searchstate.h"

class Dialogs;
class FormMagnet;
class GifAnimator;
class PaintedListBox;
struct ReadPlaylist;
class PictureButton;
class IcecastDirectory;
class RadioBrowser;
class StationRecorder;
class SomaFm;
class StationRetuner;
class SleepTimer;
class ScrollText;
class VolumeSlider;
class WheelReporter;

// The one main window. It owns every control, the three HTTP clients, the player, the
// auto-advance timer, the address lists beside the visible lists, the mode flags, and one
// small object of state for each feature. The handlers keep the names of their control and
// event; each subsystem defines its own handlers in its own folder (search/, playback/,
// playlists/, downloads/, radio/), beside its state.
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
  static constexpr int kShoutcastDirectory = int(StationDirectory::Shoutcast);
  static constexpr int kRadioBrowserDirectory = int(StationDirectory::RadioBrowser);
  static constexpr int kIcecastDirectory = int(StationDirectory::Icecast);
  static constexpr int kSomaFmDirectory = int(StationDirectory::SomaFm);

  TForm1(Settings settings, std::unique_ptr<MediaPlayer> player, std::shared_ptr<Dialogs> dialogs,
         QWidget* parent = nullptr);
  ~TForm1() override;

  const Settings& settings() const { return settings_; }
  // The dialogs; once the window has closed, ones that ask nothing and show nothing, so a
  // command that unwinds after the close puts up no box.
  Dialogs& dialogs();

  // The session is ending (logout, SIGTERM): the window closes at once, whatever runs.
  // Every waiting request fails and every later one fails unsent, so each running command
  // unwinds through its own failure path, without a box and leaving no partial file.
  void endSession();
  // Whether a close came while a command was running and waits for it to return.
  bool closePending() const { return close_pending_; }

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
  // Records the station that plays, song by song.
  StationRecorder* recorder;
  // Two more open directories, each with its own HTTP client.
  IcecastDirectory* icecast;
  SomaFm* somafm;
  // Tunes the last station in again when it stops without the user's stop.
  StationRetuner* retuner;
  // Stops what plays after a while or at the end of the song (the Stop button's menu).
  SleepTimer* sleeper;

  // ---- address lists beside the visible lists ----
  QStringList result_urls;    // beside ListBox
  QStringList playlist_urls;  // beside playlistbox
  QStringList station_ids;    // beside radiobox
  QStringList station_titles;

  // ---- mode flags ----
  bool playlist_mode = false;
  bool radio_mode = false;
  bool dir_shown = false;
  bool loop_on = false;
  bool media_ended = false;

  // ---- each feature's own state, kept in its folder ----
  SearchState search_state;
  PlayStatus play_status;
  DownloadState download_state;
  RadioState radio_state;
  HeardTitles heard_titles;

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
  // The sleep timer (the Stop button's menu, playback/sleep.cpp): opens the menu at a point of
  // the screen; sets a stop in this many minutes; ends a timer that runs (the volume and
  // the loop as they were); the timer's time has come: what Stop does.
  void openStopMenu(const QPoint& global);
  void setSleepTimer(int minutes);
  // Stops when the song that plays ends (a station: in 30 minutes).
  void sleepAfterThisSong();
  void endSleepTimer();
  void sleepDue();

  // ---- playlists (playlists/) ----
  void lovebuttonClick();
  // The love button's question in the radio view: the title, edited, goes into the song
  // search box.
  void askSearch(const QString& title);
  // The love button's question: on OK, an entry of the edited name and of the address read
  // then is appended.
  void addToPlaylist(const QString& name, const std::function<QString()>& address);
  // Moves entry `index` one place up (-1) or down (+1), both sides in step.
  void moveitemplaylist(int index, int step);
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
  // The single download: the file name asked for, then the address read again and fetched.
  void downloadOne(const std::function<QString()>& address);
  void getmp3WorkBegin(HttpClient::Direction direction, qint64 expected);
  void getmp3Work(HttpClient::Direction direction, qint64 so_far);
  void getmp3WorkEnd(HttpClient::Direction direction);

  // ---- radio (radio/) ----
  void search_radioKeyPress(QObject* Sender, QChar& Key);
  void radioboxDblClick();
  // A tune-in set the player to a station's stream (the stream titles it names are then the
  // station's).
  void stationTunedIn(StationDirectory directory, const QString& id, const QString& address);

  // ---- context menus of the four lists (app/contextmenus.cpp) ----
  // Opens the menu of line `index` of a list at a point of the screen; nothing for no line.
  void openListMenu(PaintedListBox* box, int index, const QPoint& global);
  // Records station `index` of the list, tuning in first unless it plays already.
  void recordStation(int index);
  // Records the station that plays as `title`, or tells why it cannot be.
  void startRecording(const QString& title, const QString& key);
  // Ends the recording, keeping what was recorded.
  void stopRecording();
  // A song heard on a station: once the question is answered, the song search runs for it
  // in the search view.
  void searchHeard(const QString& title);
  // The user stopped or played something else: the station of the last tune-in is not
  // tuned in again, and a notice that it would be goes.
  void stopRetuning();
  // The retuner's news of the station: it is being tuned in again, or that is over (it
  // plays again, or the tries ended). A recording the drop ended starts again when it is back.
  void retunerRetuning(const QString& title);
  void retunerBack(const QString& title);
  void retunerEnded(const QString& title);

  // What a play or a tune-in has just handed the player, for the media-player service.
  void notePlayed(const PlayedMedia& media) { emit played(media); }
  // What the player was handed for the selected line of an entry list: the line, and for a
  // search result the title and artist its site named apart.
  PlayedMedia playedEntry(const PaintedListBox& box, const QStringList& urls) const;

 signals:
  void played(const PlayedMedia& media);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Tab and Backtab go round the controls the view shows, in the window's keyboard order:
  // those parked out of sight, or lying under a control of the view, are passed over.
  bool focusNextPrevChild(bool next) override;
  // A close while a command runs takes effect once the last running command has returned;
  // until then the window stays up and works, and the commands go on to their end.
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildControls();
  void connectHandlers();
  void playNeighbour(int step);
  // Plays the selected line of the result list or the playlist, and says what it played.
  void playEntry(const PaintedListBox& box, const QStringList& urls);
  // A double-click on an entry list: its selected line plays, or its first when none is; a
  // song that cannot be played is simply not played.
  void playOnDoubleClick(PaintedListBox& box, const QStringList& urls);
  // The playlist becomes the entries read (both lists at once, in step); the status line's
  // notice says how many the file held that are no web address.
  void replacePlaylist(const ReadPlaylist& loaded);

  // Counts a handler of the window as running for as long as it lives (handlers pump
  // events, so they run inside each other); the last one to end carries out a close that
  // came meanwhile.
  class RunningCommand {
   public:
    explicit RunningCommand(TForm1& form);
    ~RunningCommand();
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;

   private:
    TForm1& form_;
  };
  // Shuts every HTTP client down: waiting calls fail at once, later ones fail unsent.
  void shutDownClients();
  // Runs a handler as the window's wiring does: counted as running, and what it throws
  // shown in the exception box.
  void run(void (TForm1::*handler)());
  // Enter on a selected line of one of the four lists; false when the key is not for it.
  bool listEnter(QObject* watched, const QKeyEvent& press);
  // Runs a command as the window's wiring does a handler.
  void run(const std::function<void()>& command);
  // The lists' context menus: the right press, the Menu key and Shift+F10 open one; false
  // when the event is not for them.
  void setUpListMenus();
  bool listMenuEvent(QObject* watched, QEvent* event);
  // The Stop button's menu: a right press, the Menu key or Shift+F10 with it focused.
  void setUpSleepTimer();
  bool stopMenuEvent(QObject* watched, QEvent* event);
  // The sleep timer's notice while it is shown, and whether it turned the engine's loop off
  // to let the song end.
  QString sleep_notice_;
  bool sleep_loop_off_ = false;
  // The address a station is kept and copied under: its stream when the directory lists it,
  // its playlist when the directory lists that (SomaFM), else its tune-in request; the player
  // follows either playlist. Empty when the directory's address is no web address.
  QString stationAddress(int index) const;
  QString stationKey(StationDirectory directory, const QString& id) const;

  Settings settings_;
  std::unique_ptr<MediaPlayer> player_;
  std::shared_ptr<Dialogs> dialogs_;
  // The window has closed (or the session ends): no more boxes, no more tune-ins.
  bool closing_ = false;
  int commands_running_ = 0;
  bool close_pending_ = false;
  bool session_ending_ = false;
};
