#include "app/form1.h"

#include <QDesktopServices>
#include <QFile>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QUrl>
#include <optional>

#include "app/application.h"
#include "app/listrows.h"
#include "app/scopedcount.h"
#include "platform/choicebox.h"
#include "platform/dialogs.h"
#include "platform/formmagnet.h"
#include "platform/gifanimator.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "platform/pictures.h"
#include "platform/querybox.h"
#include "platform/scrolltext.h"
#include "platform/volumeslider.h"
#include "platform/wheelreporter.h"
#include "playback/mediaplayer.h"
#include "radio/icecast.h"
#include "radio/radiobrowser.h"
#include "radio/recorder.h"
#include "playback/sleeptimer.h"
#include "radio/retuner.h"
#include "radio/somafm.h"

namespace {

const QString kFace = QStringLiteral("Bitstream Vera Sans Mono");

// The window's face is compiled in, so that it looks the same wherever it runs. It is added
// once, before the first control lays out text: the controls are made in it from the start
// and no text is laid out in another face first.
void addFace() {
  static const bool added = [] {
    QFile font_file(QStringLiteral(":/fonts/VeraMono.ttf"));
    // Fonts added to the application are usable at once; there is nothing to broadcast.
    return font_file.open(QIODevice::ReadOnly) && QFontDatabase::addApplicationFontFromData(font_file.readAll()) != -1;
  }();
  (void)added;
}

QFont designedFont(int pixels) {
  QFont font(kFace);
  font.setPixelSize(pixels);
  font.setFixedPitch(true);
  return font;
}

template <typename Control>
Control* make(QWidget* parent, const char* name, int left, int top, int width, int height) {
  auto* control = new Control(parent);
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(left, top, width, height);
  return control;
}

QPushButton* smallButton(QWidget* parent, const char* name, int left, const QString& text) {
  auto* button = make<QPushButton>(parent, name, left, 1, 37, 14);
  button->setText(text);
  button->setFont(designedFont(9));
  return button;
}

// picture names a button picture, or is a whole resource path; hover is another picture
// under the pointer. Each picture is read once.
PictureButton* pictureButton(QWidget* parent, const char* name, int left, const char* picture,
                             const QString& accessible, const char* hover = nullptr) {
  auto* button = make<PictureButton>(parent, name, left, 392, 31, 33);
  const auto path = [](const char* which) {
    const QString given = QString::fromLatin1(which);
    return given.startsWith(u':') ? given : QStringLiteral(":/buttons/%1.png").arg(given);
  };
  const QPixmap normal = read_picture(path(picture));
  button->setPictures(normal, hover ? read_picture(path(hover)) : normal);
  button->setAccessibleName(accessible);
  button->setToolTip(accessible);
  return button;
}

PaintedListBox* list(QWidget* parent, const char* name, int left, const QString& accessible) {
  auto* box = make<PaintedListBox>(parent, name, left, 16, 451, 337);
  box->setFont(designedFont(11));
  box->setAccessibleName(accessible);
  return box;
}

QLineEdit* queryBox(QWidget* parent, const char* name, int left, const QString& hint) {
  auto* box = make<QueryBox>(parent, name, left, 0, 451, 15);
  box->setPlaceholderText(hint);
  box->setAlignment(Qt::AlignCenter);
  box->setFrame(false);
  box->setFont(designedFont(11));
  box->setAccessibleName(hint);
  return box;
}

// What the dialogs become once the window has closed: every question is cancelled and
// every notice dropped.
class ClosedDialogs : public Dialogs {
 public:
  std::optional<QString> ask(QWidget*, const QString&, const QString&, const QString&) override { return std::nullopt; }
  void notify(QWidget*, const QString&) override {}
};

}  // namespace

TForm1::TForm1(Settings settings, std::unique_ptr<MediaPlayer> media_player, std::shared_ptr<Dialogs> dialogs,
               QWidget* parent)
    : QWidget(parent), settings_(std::move(settings)), player_(std::move(media_player)), dialogs_(std::move(dialogs)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("narlo"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, QColor(192, 220, 192));
  setPalette(colours);
  setAutoFillBackground(true);
  addFace();
  setFont(designedFont(11));
  resize(kDesignedWidth, kDesignedHeight);

  buildControls();
  connectHandlers();
  FormCreate();
}

Dialogs& TForm1::dialogs() {
  static ClosedDialogs closed;
  return closing_ ? closed : *dialogs_;
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The program ends when the window closes, and every nested event loop with it: a command
  // still waiting would lose its page or its download. The close waits for it instead.
  if (commands_running_ > 0 && !session_ending_) {
    close_pending_ = true;
    event->ignore();
    return;
  }
  close_pending_ = false;
  closing_ = true;
  Timer1->stop();
  retuner->forget();
  endSleepTimer();
  shutDownClients();
  stopRecording();
  QWidget::closeEvent(event);
}

void TForm1::endSession() {
  if (session_ending_) return;
  session_ending_ = true;
  closing_ = true;
  Timer1->stop();
  shutDownClients();
  close();
}

void TForm1::shutDownClients() {
  for (HttpClient* client : {http, getmp3, httpradio, radiobrowser->client(), icecast->client(), somafm->client()})
    client->shutDown();
}

TForm1::RunningCommand::RunningCommand(TForm1& form) : form_(form) { ++form_.commands_running_; }

TForm1::RunningCommand::~RunningCommand() {
  if (--form_.commands_running_ > 0 || !form_.close_pending_) return;
  // From the event loop, once whatever called the handler has finished too; a command that
  // starts before then makes the close wait for it in turn.
  QTimer::singleShot(0, &form_, [&form = form_] {
    if (form.close_pending_) form.close();
  });
}

TForm1::~TForm1() {
  // The player's events must not reach a window that is going away.
  player->disconnect(this);
  // The song in progress is written while the player still holds it.
  stopRecording();
  delete recorder;
}

void TForm1::buildControls() {
  // Labels and pictures first: they lie beneath every other control.
  Label1 = make<QLabel>(this, "Label1", 117, 1, 56, 13);
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setFont(designedFont(11));

  gifloader = make<GifAnimator>(this, "gifloader", 150, 109, 150, 150);
  gifloader->setAnimationOnFirstUse(QStringLiteral(":/busy.gif"));
  gifloader->hide();

  Image1 = make<QLabel>(this, "Image1", 175, 426, 99, 42);
  Image1->setPixmap(read_picture(QStringLiteral(":/donate.png")));
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image1->setCursor(Qt::PointingHandCursor);
  Image1->setAccessibleName(QStringLiteral("Donate"));
  Image1->installEventFilter(this);

  playlistdir = smallButton(this, "playlistdir", 1, QStringLiteral("Dir"));

  player = player_.get();

  ListBox = list(this, "ListBox", kShownX, QStringLiteral("Search results"));
  ListBox->setTypeAhead(false);

  ProgressBar = make<TransferBar>(this, "ProgressBar", -1, 353, 453, 7);
  ProgressBar->setTextVisible(false);
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  ProgressBar->setAccessibleName(QStringLiteral("Download progress"));
  ProgressBar->setFocusPolicy(Qt::TabFocus);

  playlistbox = list(this, "playlistbox", kParkedX, QStringLiteral("Playlist"));

  // Loop is on at start.
  boucle = pictureButton(this, "boucle", 95, ":/LOOPON", QStringLiteral("Loop"));
  // Checked while the loop is on, for a screen reader; its picture shows it to the eye.
  static_cast<PictureButton*>(boucle)->setToggle(true);
  boutonnext = pictureButton(this, "boutonnext", 125, "next", QStringLiteral("Next"));
  boutonplay = pictureButton(this, "boutonplay", 35, "play", QStringLiteral("Play"));
  boutonprevious = pictureButton(this, "boutonprevious", 5, "previous", QStringLiteral("Previous"));
  boutonstop = pictureButton(this, "boutonstop", 65, "stop", QStringLiteral("Stop"));
  downloadbutton = pictureButton(this, "downloadbutton", 413, "download", QStringLiteral("Download"));
  lovebutton = pictureButton(this, "lovebutton", 383, "love", QStringLiteral("Add to playlist"), "love_hover");
  playlistbutton = pictureButton(this, "playlistbutton", 323, "playlist", QStringLiteral("Playlist view"));

  setvolume = make<VolumeSlider>(this, "setvolume", 35, 426, 91, 8);
  setvolume->setRange(0, 100);
  setvolume->setPageSize(1);
  setvolume->setAccessibleName(QStringLiteral("Volume"));
  // Loading the layout sets the position before the change handler is attached.
  setvolume->setPosition(51);

  GroupBox1 = make<QGroupBox>(this, "GroupBox1", 5, 362, 439, 24);
  GroupBox1->setFocusPolicy(Qt::TabFocus);
  scroll1 = make<ScrollText>(GroupBox1, "scroll1", 5, 6, 429, 13);
  scroll1->setFont(designedFont(11));
  scroll1->setAccessibleName(QStringLiteral("Status"));
  scroll1->setActive(true);

  playlistsave = smallButton(this, "playlistsave", 77, QStringLiteral("Save"));
  Playlistload = smallButton(this, "Playlistload", 39, QStringLiteral("Load"));
  clearplaylist = smallButton(this, "clearplaylist", 336, QStringLiteral("Clear"));
  Deleteitemplaylist = smallButton(this, "Deleteitemplaylist", 412, QStringLiteral("Delete"));
  renameitemplaylist = smallButton(this, "renameitemplaylist", 374, QStringLiteral("Rename"));

  search =
      queryBox(this, "search", kShownX, QStringLiteral("> Type a song or an artist name then press [enter] key <"));
  search->installEventFilter(this);

  dirbox = list(this, "dirbox", kParkedX, QStringLiteral("Playlist files"));
  radiobox = list(this, "radiobox", kParkedX, QStringLiteral("Radio stations"));
  radiobox->setFont(font());
  // Enter on a list's line does what a double-click does.
  for (PaintedListBox* box : {ListBox, playlistbox, dirbox, radiobox}) box->installEventFilter(this);

  radiobutton = pictureButton(this, "radiobutton", 353, "radio", QStringLiteral("Radio view"));
  search_radio = queryBox(this, "search_radio", kParkedX,
                          QStringLiteral("> Type a radio name or a style of music then press [enter] key <"));
  search_radio->installEventFilter(this);
  dlmp3 = pictureButton(this, "dlmp3", 293, "search", QStringLiteral("Search view"));

  // Both boxes are narrower than their longest choice; their lists open wide enough. Both
  // paint the style's drop-down arrow themselves, from one picture.
  const QPixmap arrow = read_picture(QStringLiteral(":/styles/arrow-down.png"));
  auto* engines = make<ChoiceBox>(this, "combo", kComboX, 397, 91, 22);
  engines->setArrow(arrow);
  combo = engines;
  combo->addItems({QStringLiteral("Dilandau"), QStringLiteral("MP3Skull"), QStringLiteral("All"),
                   QStringLiteral("Internet Archive")});
  combo->setCurrentIndex(2);
  combo->setEditable(false);
  combo->setAccessibleName(QStringLiteral("Search engine"));
  // Built like combo; it takes combo's place in the radio view and is parked elsewhere.
  auto* directories = make<ChoiceBox>(this, "directorycombo", kParkedX, 397, 91, 22);
  directories->setArrow(arrow);
  directorycombo = directories;
  directorycombo->addItems({QStringLiteral("SHOUTcast"), QStringLiteral("Radio Browser"),
                            QStringLiteral("Icecast directory"), QStringLiteral("SomaFM")});
  directorycombo->setCurrentIndex(kShoutcastDirectory);
  directorycombo->setEditable(false);
  directorycombo->setAccessibleName(QStringLiteral("Station directory"));

  // Keyboard order; controls parked out of sight keep their place in it.
  const QList<QWidget*> order{boutonstop,
                              boutonplay,
                              search,
                              ListBox,
                              ProgressBar,
                              playlistbox,
                              boucle,
                              boutonnext,
                              boutonprevious,
                              downloadbutton,
                              lovebutton,
                              playlistbutton,
                              setvolume,
                              GroupBox1,
                              playlistsave,
                              Playlistload,
                              clearplaylist,
                              Deleteitemplaylist,
                              renameitemplaylist,
                              playlistdir,
                              dirbox,
                              radiobutton,
                              search_radio,
                              // Each view's query box leads to its list, the station box too.
                              radiobox,
                              dlmp3,
                              combo,
                              directorycombo};
  for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);

  http = new HttpClient(this);
  http->setObjectName(QStringLiteral("http"));
  getmp3 = new HttpClient(this);
  getmp3->setObjectName(QStringLiteral("getmp3"));
  httpradio = new HttpClient(this);
  httpradio->setObjectName(QStringLiteral("httpradio"));
  radiobrowser = new RadioBrowser(settings_.radiobrowser_url, this);
  recorder = new StationRecorder(this);
  icecast = new IcecastDirectory(settings_.icecast_directory_url, this);
  somafm = new SomaFm(settings_.somafm_url, this);
  retuner = new StationRetuner(player, this);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(500);

  MSWheel1 = new WheelReporter(this);
  JvFormMagnet1 = new FormMagnet(this);
}

void TForm1::connectHandlers() {
  // Every handler runs inside a catch that shows what it throws in the exception box, so
  // no exception travels through Qt's signal code, whoever emits the signal.
  const auto guarded = [this]<typename... Args>(void (TForm1::*handler)(Args...)) {
    return [this, handler](Args... args) { run([&] { (this->*handler)(args...); }); };
  };
  connect(ListBox, &PaintedListBox::dblClick, this, guarded(&TForm1::ListBoxDblClick));
  connect(playlistbox, &PaintedListBox::dblClick, this, guarded(&TForm1::playlistboxDblClick));
  connect(radiobox, &PaintedListBox::dblClick, this, guarded(&TForm1::radioboxDblClick));

  connect(boucle, &QAbstractButton::clicked, this, guarded(&TForm1::boucleClick));
  connect(boutonnext, &QAbstractButton::clicked, this, guarded(&TForm1::boutonnextClick));
  connect(boutonplay, &QAbstractButton::clicked, this, guarded(&TForm1::boutonplayClick));
  connect(boutonprevious, &QAbstractButton::clicked, this, guarded(&TForm1::boutonpreviousClick));
  connect(boutonstop, &QAbstractButton::clicked, this, guarded(&TForm1::boutonstopClick));
  connect(downloadbutton, &QAbstractButton::clicked, this, guarded(&TForm1::downloadbuttonClick));
  connect(lovebutton, &QAbstractButton::clicked, this, guarded(&TForm1::lovebuttonClick));
  connect(playlistbutton, &QAbstractButton::clicked, this, guarded(&TForm1::playlistbuttonClick));
  connect(radiobutton, &QAbstractButton::clicked, this, guarded(&TForm1::radiobuttonClick));
  connect(dlmp3, &QAbstractButton::clicked, this, guarded(&TForm1::dlmp3Click));

  connect(playlistsave, &QAbstractButton::clicked, this, guarded(&TForm1::playlistsaveClick));
  connect(Playlistload, &QAbstractButton::clicked, this, guarded(&TForm1::PlaylistloadClick));
  connect(clearplaylist, &QAbstractButton::clicked, this, guarded(&TForm1::clearplaylistClick));
  connect(Deleteitemplaylist, &QAbstractButton::clicked, this, guarded(&TForm1::DeleteitemplaylistClick));
  connect(renameitemplaylist, &QAbstractButton::clicked, this, guarded(&TForm1::renameitemplaylistClick));
  connect(playlistdir, &QAbstractButton::clicked, this, guarded(&TForm1::playlistdirClick));

  connect(setvolume, &VolumeSlider::positionChanged, this, guarded(&TForm1::setvolumePositionChanged));
  connect(MSWheel1, &WheelReporter::wheelEvent, this, guarded(&TForm1::MSWheel1WheelEvent));
  connect(Timer1, &QTimer::timeout, this, guarded(&TForm1::Timer1Timer));

  connect(player, &MediaPlayer::openStateChange, this, guarded(&TForm1::playerOpenStateChange));
  connect(player, &MediaPlayer::playStateChange, this, guarded(&TForm1::playerPlayStateChange));
  connect(retuner, &StationRetuner::retuning, this, guarded(&TForm1::retunerRetuning));
  connect(retuner, &StationRetuner::back, this, guarded(&TForm1::retunerBack));
  connect(retuner, &StationRetuner::gaveUp, this, guarded(&TForm1::retunerEnded));
  // The names the engine learns later (tags, a stream's current song) are not the window's:
  // the status line keeps what the play showed (play_status), and the media-player service
  // listens to the engine itself.

  connect(getmp3, &HttpClient::workBegin, this, guarded(&TForm1::getmp3WorkBegin));
  connect(getmp3, &HttpClient::work, this, guarded(&TForm1::getmp3Work));
  connect(getmp3, &HttpClient::workEnd, this, guarded(&TForm1::getmp3WorkEnd));
  setUpListMenus();
  setUpSleepTimer();
}

void TForm1::FormCreate() {
  // The layout is 962 wide; cutting the width leaves whatever stands at x 477 out of sight.
  setFixedSize(kStartWidth, kDesignedHeight);

  loop_on = true;
  boucle->setChecked(true);
  place(playlistbox, kParkedX);
  player->setMode(QStringLiteral("loop"), true);
  auto* rows = new ListRowDelegate(this);
  for (PaintedListBox* box : {ListBox, playlistbox, dirbox, radiobox}) box->setItemDelegate(rows);
  playlist_urls.clear();
  media_ended = false;
  Timer1->stop();
  dir_shown = false;
  radio_mode = false;
  setLabel1(QString());
  scroll1->setItems({welcomeBanner()});
  result_urls.clear();
  // Typing goes into the search box from the start.
  search->setFocus();
}

void TForm1::noteFailure(const QString& command) {
  QString reason;
  try {
    throw;
  } catch (const std::exception& e) {
    reason = QString::fromLocal8Bit(e.what());
  } catch (...) {
    reason = QStringLiteral("unknown error");
  }
  const QString line = QStringLiteral("%1 failed: %2").arg(command, reason);
  // Both engines of one search can fail: the second notice follows the first.
  const QString before = scroll1->notice();
  scroll1->setNotice(before.isEmpty() ? line : before + QStringLiteral("   ") + line);
}

QString TForm1::welcomeBanner() const {
  return QStringLiteral("Welcome to narlo! Type a song or an artist above and press Enter. Ideas, bugs, kind words: ") +
         settings_.contact_email + QStringLiteral(" - enjoy the music!");
}

void TForm1::Image1Click() {
  dialogs_->notify(this, QStringLiteral("narlo is free and made in spare evenings. If it brings you music you "
                                        "love, a small donation keeps it going. Thank you!"));
  QDesktopServices::openUrl(QUrl(settings_.donate_url));
}

void TForm1::run(void (TForm1::*handler)()) {
  run([this, handler] { (this->*handler)(); });
}

void TForm1::run(const std::function<void()>& command) {
  const RunningCommand running(*this);
  try {
    command();
  } catch (...) {
    show_exception(std::current_exception());
  }
}

bool TForm1::listEnter(QObject* watched, const QKeyEvent& press) {
  if (press.key() != Qt::Key_Return && press.key() != Qt::Key_Enter) return false;
  const std::pair<PaintedListBox*, void (TForm1::*)()> lists[] = {
      {ListBox, &TForm1::ListBoxDblClick},
      {playlistbox, &TForm1::playlistboxDblClick},
      {radiobox, &TForm1::radioboxDblClick},
      // The directory view has no double-click of its own: Enter loads the file, as Load does.
      {dirbox, &TForm1::PlaylistloadClick},
  };
  for (const auto& [box, handler] : lists) {
    if (watched != box || box->selectedIndex() < 0) continue;
    // A held key repeats: one play or tune-in is enough.
    if (!press.isAutoRepeat()) run(handler);
    return true;
  }
  return false;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (listMenuEvent(watched, event) || stopMenuEvent(watched, event)) return true;
  if (event->type() == QEvent::KeyPress && listEnter(watched, *static_cast<QKeyEvent*>(event))) return true;
  if (event->type() == QEvent::KeyPress && (watched == search || watched == search_radio)) {
    const auto* press = static_cast<QKeyEvent*>(event);
    const QString text = press->text();
    if (text.isEmpty()) return false;
    QChar key = text.front();
    std::optional<ScopedCount> nested;
    if (key == QChar(13)) {
      // A held Enter key repeats many times a second, and every search pumps events while
      // it waits, so each repeat would start a search inside the last one until the stack
      // runs out. Repeats start nothing, and neither does an Enter beyond a few searches
      // already waiting inside each other.
      if (press->isAutoRepeat() || search_state.nested >= SearchState::kMaxNested) return true;
      nested.emplace(search_state.nested);
    }
    run([&] {
      if (watched == search)
        searchKeyPress(watched, key);
      else
        search_radioKeyPress(watched, key);
    });
    return key.isNull();
  }
  if (watched == Image1 && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    run(&TForm1::Image1Click);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
