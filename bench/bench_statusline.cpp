// Cost of the scrolling status line against the length of its text: the one-off cost of
// setting the text, and the cost of a tick (one step and a repaint) at the start of the
// text and further in. Measured on the window's own status line, in its own font.
// Built with -DNARLO_BUILD_BENCH=ON; run by hand: QT_QPA_PLATFORM=offscreen bench_statusline

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>

#include "app/form1.h"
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
  std::printf("%-22s %10s %14s %14s\n", "text", "set (ms)", "tick at start", "tick 500 px in");
  struct Case {
    int size;
    bool spaces;
  };
  for (const Case c : {Case{1024, true}, Case{100 * 1024, true}, Case{1024 * 1024, true}, Case{1024 * 1024, false}}) {
    const QString text = title(c.size, c.spaces);
    const double set = best_ms(3, [&] {
      line->setItems({text});
      line->repaint();
    });
    const auto ticks = [&] {
      for (int i = 0; i < kTicks; ++i) {
        line->step();
        line->repaint();
      }
    };
    line->setItems({text});
    const double atStart = best_ms(3, ticks) / kTicks;
    line->setItems({text});
    for (int i = 0; i < line->width() + 500; ++i) line->step();
    const double further = best_ms(3, ticks) / kTicks;
    const QByteArray label = QByteArray::number(c.size) + " chars" + (c.spaces ? "" : ", no space");
    std::printf("%-22s %10.3f %14.3f %14.3f\n", label.constData(), set, atStart, further);
  }
  return 0;
}
