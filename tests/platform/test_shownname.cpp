/*
 * Checks that a very long text is shown as its first 1000 characters at most, while the status
 * line, the list and an unedited rename dialog still hold or give back the whole. A table first
 * tests the cutting function alone, with surrogate pairs and combining marks around the limit. The
 * other tests then hand a huge name to real widgets and dialogs and compare what is shown with the
 * name's start. Dialog calls block, so their answers are queued on a timer beforehand and run
 * inside the dialog's own event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEngine>
#include <QPainter>
#include <QTest>
#include <QTextItem>
#include <QTimer>
#include <functional>
#include <optional>
#include <ostream>

#include "app/listrows.h"
#include "platform/dialogs.h"
#include "platform/paintedlistbox.h"
#include "platform/querybox.h"
#include "platform/scrolltext.h"
#include "platform/shownname.h"
#include "support/statusline.h"

namespace {

// A name as long as the one that froze the window: 16 MiB of characters.
const QString& hugeName() {
  // Built on the first call and shared afterwards: 16 << 20 is 16,777,216 letters after a prefix
  // of 9 characters. QString stores two bytes for each.
  static const QString name = QStringLiteral("Artist - ") + QString(16 << 20, u'n');
  return name;
}

// A paint device that keeps the texts handed to its painter, instead of pixels.
class TextRecorder : public QPaintDevice {
 public:
  QStringList texts;

  QPaintEngine* paintEngine() const override { return &engine_; }

 protected:
  // The device claims 460 x 200 pixels, larger than the 451 x 100 list rendered on it below, so no
  // row is lost beyond its edge.
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return 460;
      case PdmHeight:
        return 200;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        // Qt expects this metric multiplied by its fixed scale, so a ratio of 1 is answered with
        // the scale itself.
        return int(devicePixelRatioFScale());
      default:
        return QPaintDevice::metric(metric);
    }
  }

 private:
  class Engine : public QPaintEngine {
   public:
    // With all features claimed, QPainter has no reason to emulate any operation itself, and text
    // comes through to drawTextItem().
    explicit Engine(QStringList& texts) : QPaintEngine(QPaintEngine::AllFeatures), texts_(texts) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts_.append(item.text()); }
    Type type() const override { return QPaintEngine::User; }

   private:
    QStringList& texts_;
  };

  // Refers to texts, which is declared above it. It is mutable because paintEngine() is const yet
  // hands out a non-const pointer.
  mutable Engine engine_{texts};
};

// One line of text may reach the engine as several items, so lengths are summed over the whole
// list.
qsizetype totalLength(const QStringList& texts) {
  qsizetype length = 0;
  for (const QString& text : texts) length += text.size();
  return length;
}

}  // namespace

// ---- the cut itself ----------------------------------------------------------------------------

struct CutCase {
  const char* what;
  QString text;
  // The length of what is shown: the text's start of this many characters.
  qsizetype shown;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.what; }

class ShownName : public ::testing::TestWithParam<CutCase> {};

TEST_P(ShownName, IsTheTextsStartCutBetweenTwoCharacters) {
  const CutCase& c = GetParam();
  const QString shown = shown_name(c.text);
  EXPECT_EQ(shown.size(), c.shown);
  EXPECT_EQ(shown, c.text.left(c.shown));
}

// Fills places 0 to 998, so whatever is appended starts at 999, the last place before the limit.
// left(998) and left(997) move that start one and two places back.
const QString kA999 = QString(999, u'a');

// Lengths count UTF-16 units. The note takes two: after 999 letters it would end at 1001, so 999
// remain, but after 998 it ends at 1000 and fits. The flag is two pairs read as one character, so
// after 997 letters it would end at 1001 and goes whole. In the last case pairs start at 1, 3 and
// so on up to 999, so a cut at 1000 would split one.
INSTANTIATE_TEST_SUITE_P(
    Table, ShownName,
    ::testing::Values(CutCase{"empty", QString(), 0}, CutCase{"short", QStringLiteral("Song - Artist"), 13},
                      CutCase{"exactly_the_length", QString(1000, u'a'), 1000},
                      CutCase{"one_more", QString(1001, u'a'), 1000}, CutCase{"huge", hugeName(), 1000},
                      // A surrogate pair across the cut goes whole; one just before it stays whole.
                      CutCase{"pair_across_the_cut", kA999 + QStringLiteral("\U0001F3B5bcd"), 999},
                      CutCase{"pair_before_the_cut", kA999.left(998) + QStringLiteral("\U0001F3B5bcd"), 1000},
                      // A letter keeps its accent: the cut goes before the letter.
                      CutCase{"mark_after_the_cut", kA999 + QStringLiteral("e\u0301\u0327xyz"), 999},
                      CutCase{"flag_across_the_cut", kA999.left(997) + QStringLiteral("\U0001F1EB\U0001F1F7xyz"), 997},
                      // Marks without end have no place between two characters: the cut
                      // still keeps surrogate pairs whole.
                      CutCase{"endless_marks", QStringLiteral("e") + QString(1500, QChar(0x0301)), 1000},
                      CutCase{"endless_marks_in_pairs",
                              QStringLiteral("e") + repeated(QStringLiteral("\U0001D165"), 3000), 999}),
    [](const auto& param) { return std::string(param.param.what); });

// ---- the widgets cut what they show, and keep what they hold -----------------------------------

TEST(ShownNames, TheStatusLineShowsItemsAndNoticeCutAndKeepsTheItemsWhole) {
  ScrollText line;
  line.setFont(statusLineFont());
  line.resize(429, 13);
  line.setItems({hugeName(), QStringLiteral("Next - Song")});
  EXPECT_EQ(line.items(), (QStringList{hugeName(), QStringLiteral("Next - Song")}));
  // Each item is cut on its own before joining, so the second item still follows after 1000
  // characters and three spaces.
  EXPECT_EQ(line.text(), hugeName().left(1000) + QStringLiteral("   Next - Song"));

  // Moved into sight and drawn as the start of the text.
  for (int i = 0; i < 500; ++i) line.step();
  // The text starts at the width, 429, and moves one pixel a step, so after 500 steps its start is
  // 71 pixels past the left edge. Both images are in RGB32, so they compare by pixels alone.
  EXPECT_EQ(line.grab().toImage().convertToFormat(QImage::Format_RGB32), drawnWhole(line));

  line.setNotice(hugeName());
  EXPECT_EQ(line.text(), hugeName().left(1000));
  line.setNotice(QString());
  EXPECT_EQ(line.items().first().size(), hugeName().size());
}

TEST(ShownNames, AListRowDrawsTheLinesStartAndTheListKeepsTheLine) {
  PaintedListBox box;
  // setItemDelegate() does not take ownership, so the box is made the delegate's parent and
  // deletes it.
  box.setItemDelegate(new ListRowDelegate(&box));
  box.resize(451, 100);
  box.addLines({QStringLiteral("A short line"), hugeName(), QStringLiteral("Another line")});
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));

  TextRecorder recorder;
  box.render(&recorder);

  ASSERT_FALSE(recorder.texts.isEmpty());
  // At most the cut name and the two short lines, which have 12 characters each.
  EXPECT_LE(totalLength(recorder.texts), 1000 + 12 + 12);
  EXPECT_TRUE(recorder.texts.join(QString()).contains(hugeName().left(1000)));
  EXPECT_EQ(box.line(1), hugeName());
}

struct AskCase {
  const char* what;
  QString initial;
  // Done to the dialog while it is open: edit, then accept or reject.
  std::function<void(QInputDialog&)> answer;
  std::optional<QString> expected;
};

void PrintTo(const AskCase& c, std::ostream* os) { *os << c.what; }

class ShownNamesAsked : public ::testing::TestWithParam<AskCase> {};

TEST_P(ShownNamesAsked, TheDialogShowsTheStartAndGivesBackWhatWasConfirmed) {
  const AskCase& c = GetParam();
  QString shown;
  // ask() blocks until the dialog closes, so the answer is queued first. The timer fires once the
  // dialog's event loop runs, when the dialog is the active modal widget.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // Read before the answer runs, because the answer may replace the text.
    shown = dialog->textValue();
    c.answer(*dialog);
  });
  QtDialogs dialogs;
  const std::optional<QString> answer =
      dialogs.ask(nullptr, QStringLiteral("Rename song"), QStringLiteral("New name"), c.initial);
  EXPECT_EQ(shown, c.initial.left(1000));
  EXPECT_EQ(answer, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShownNamesAsked,
    ::testing::Values(AskCase{"short_unedited", QStringLiteral("Song - Artist"), [](QInputDialog& d) { d.accept(); },
                              QStringLiteral("Song - Artist")},
                      AskCase{"huge_unedited", hugeName(), [](QInputDialog& d) { d.accept(); }, hugeName()},
                      AskCase{"huge_edited", hugeName(),
                              [](QInputDialog& d) {
                                d.setTextValue(QStringLiteral("My name"));
                                d.accept();
                              },
                              QStringLiteral("My name")},
                      AskCase{"huge_cut_by_hand", hugeName(),
                              [](QInputDialog& d) {
                                // The new text is still a start of the name, yet it counts as an
                                // edit: the 20 characters come back, not the whole name.
                                d.setTextValue(d.textValue().left(20));
                                d.accept();
                              },
                              hugeName().left(20)},
                      AskCase{"huge_cancelled", hugeName(), [](QInputDialog& d) { d.reject(); }, std::nullopt}),
    [](const auto& param) { return std::string(param.param.what); });

TEST(ShownNames, AMessageBoxShowsTheTextsStart) {
  QString shown;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    shown = box->text();
    box->accept();
  });
  QtDialogs dialogs;
  dialogs.notify(nullptr, QStringLiteral("Error with :") + hugeName());
  // The limit covers the whole message, so the 12 characters of the prefix leave room for 988 of
  // the name.
  EXPECT_EQ(shown, (QStringLiteral("Error with :") + hugeName()).left(1000));
}

TEST(ShownNames, TheQueryBoxTakesTheStartOfWhatItIsGivenAndStillTakesKeys) {
  QueryBox query;
  QLineEdit& box = query;  // as the window holds it
  // QLineEdit::setText() is not virtual, so this call runs the base class's own function, and the
  // cut has to take effect there too.
  box.setText(hugeName());
  EXPECT_EQ(box.text(), hugeName().left(1000));
  box.setText(kA999 + QStringLiteral("\U0001F3B5 and more"));
  EXPECT_EQ(box.text(), kA999);

  box.clear();
  QTest::keyClicks(&box, QStringLiteral("rock"));
  EXPECT_EQ(box.text(), QStringLiteral("rock"));
}
