// Cost of the scrolling status line against the length of its line: the one-off cost of
// setting the items, and the cost of a tick (one step and a repaint) at the start of the
// line and further in. Measured on the window's own status line, in its own font. Each item
// is shown cut to 1,000 characters, so a long line is many items.
//
// Then the longest stall of the window's event loop while a song with a 16 MiB name is
// listed, played (the status line shows its line and name) and scrolls, and its row is
// painted in the result list, against the same with a name of ordinary length.
// Built with -DNARLO_BUILD_BENCH=ON; run by hand: QT_QPA_PLATFORM=offscreen bench_statusline

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/form1.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "support/fakes.h"
#include "timing.h"

namespace {

// A title of `size` characters as a playlist name or a station title could be, or one
// word without a space.
QString title(int size, bool spaces = true) {
  const QString piece = spaces ? QStringLiteral("Artist name - A song title (extended mix) 2011 | Café Déjà vu | ")
                               : QStringLiteral("Artist_name-A_song_title_(extended_mix)_2011|Café_Déjà_vu|");
  QString text;
  text.reserve(size + piece.size());
  while (text.size() < size) text += piece;
  text.truncate(size);
  return text;
}

// A line of about `size` characters: items of up to 1,000 characters each.
QStringList items(int size, bool spaces) {
  constexpr int kItem = 1000;
  QStringList all;
  for (int left = size; left > 0; left -= kItem) all.append(title(std::min(left, kItem), spaces));
  return all;
}

// The longest gap between two turns of the event loop while `work` runs in it, in ms: a
// timer asks for a turn every millisecond and notes how long each took to come.
double longestStall(int runMs, const std::function<void(QTimer& at)>& work) {
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 worst = 0;
  QTimer turns;
  turns.setTimerType(Qt::PreciseTimer);
  turns.setInterval(1);
  QObject::connect(&turns, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    worst = std::max(worst, now - last);
    last = now;
  });
  QTimer at;
  at.setSingleShot(true);
  clock.start();
  turns.start();
  work(at);
  QEventLoop loop;
  QTimer::singleShot(runMs, &loop, &QEventLoop::quit);
  loop.exec();
  turns.stop();
  return worst / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");

  TForm1 form(Settings{}, std::make_unique<FakePlayer>(), std::make_shared<ScriptedDialogs>());
  form.show();
  ScrollText* line = form.scroll1;
  line->setActive(false);  // the ticks are driven here
  QApplication::processEvents();

  constexpr int kTicks = 20;
  std::printf("== status line, %d x %d px: ms per tick (step + repaint), best of 3 runs of %d ==\n", line->width(),
              line->height(), kTicks);
  std::printf("%-40s %10s %14s %14s\n", "line", "set (ms)", "tick at start", "tick 500 px in");
  struct Case {
    int size;
    bool spaces;
  };
  for (const Case c : {Case{1000, true}, Case{100 * 1000, true}, Case{1000 * 1000, true}, Case{1000 * 1000, false}}) {
    const QStringList line_items = items(c.size, c.spaces);
    const double set = best_ms(3, [&] {
      line->setItems(line_items);
      line->repaint();
    });
    const auto ticks = [&] {
      for (int i = 0; i < kTicks; ++i) {
        line->step();
        line->repaint();
      }
    };
    line->setItems(line_items);
    const double atStart = best_ms(3, ticks) / kTicks;
    line->setItems(line_items);
    for (int i = 0; i < line->width() + 500; ++i) line->step();
    const double further = best_ms(3, ticks) / kTicks;
    const QByteArray label = QByteArray::number(c.size) + " chars in " + QByteArray::number(line_items.size()) +
                             (line_items.size() == 1 ? " item" : " items") + (c.spaces ? "" : ", no space");
    std::printf("%-40s %10.3f %14.3f %14.3f\n", label.constData(), set, atStart, further);
  }

  // A song listed, selected and played twice; the line scrolls by its own timer meanwhile.
  std::printf("\n== longest event-loop stall (ms): a result listed, played twice, scrolling, its row painted ==\n");
  const QString huge = QStringLiteral("Artist - ") + title(16 << 20);
  line->setActive(true);
  for (const auto& [label, name] : {std::pair{"ordinary name (60 chars)", title(60)}, std::pair{"16 MiB name", huge}}) {
    form.ListBox->clear();
    form.result_urls.clear();
    QApplication::processEvents();
    const double stall = longestStall(2500, [&](QTimer& at) {
      QObject::connect(&at, &QTimer::timeout, &form, [&, step = 0]() mutable {
        switch (step++) {
          case 0:
            form.ListBox->addLine(name);
            form.result_urls.append(QStringLiteral("http://127.0.0.1:9/song.mp3"));
            form.ListBox->selectIndex(0);
            at.start(300);
            break;
          case 1:
            form.ListBoxDblClick();
            at.start(1000);
            break;
          case 2:
            form.ListBoxDblClick();
            break;
        }
      });
      at.start(200);
    });
    std::printf("%-40s %10.1f\n", label, stall);
  }
  return 0;
}
