/*
 * Checks a list box's selection in a window shown on screen: which mouse button's double-click
 * selects a row and raises dblClick, and what stays selected once lines are removed. The fixture
 * fills the box with five lines and shows it. Two tables then run over it, each case setting a
 * selection, acting once and comparing what is left. Googletest builds a new fixture, and so a new
 * box, for each case, so no case sees another's removals.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <optional>
#include <ostream>

#include "platform/paintedlistbox.h"

namespace {

// Each text names its starting index, so an expected text tells which original entry must remain,
// whatever its index has become.
const QStringList kLines{QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"),
                         QStringLiteral("four")};

class PaintedListBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    box.resize(451, 337);
    box.addLines(kLines);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  }

  // The point is in viewport coordinates, so clicks at it go to box.viewport() and not to the box.
  // The row must exist.
  QPoint rowCentre(int row) { return box.visualItemRect(box.item(row)).center(); }

  // The selected entry's text, or nothing.
  std::optional<QString> selectedLine() {
    // A negative index becomes nullopt, which keeps no selection apart from an entry whose text is
    // empty.
    const int i = box.selectedIndex();
    if (i < 0) return std::nullopt;
    return box.line(i);
  }

  PaintedListBox box;
};

}  // namespace

// ---- double-click ------------------------------------------------------------------------------

struct ClickCase {
  const char* what;
  Qt::MouseButton button;
  int selectedBefore;  // -1: none
  bool plays;
  int selectedAfter;
};

void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.what; }

class ListDoubleClick : public PaintedListBoxTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ListDoubleClick, OnlyTheLeftButtonSelectsAndDoubleClicks) {
  const ClickCase& c = GetParam();
  box.selectIndex(c.selectedBefore);
  QSignalSpy dbl(&box, &PaintedListBox::dblClick);

  // The click lands on row 3 while the cases start at row 1 or at none, so a selection that moved
  // can be told from one that stayed.
  QTest::mouseDClick(box.viewport(), c.button, {}, rowCentre(3));

  EXPECT_EQ(dbl.count(), c.plays ? 1 : 0);
  EXPECT_EQ(box.selectedIndex(), c.selectedAfter);
}

INSTANTIATE_TEST_SUITE_P(Table, ListDoubleClick,
                         ::testing::Values(ClickCase{"left", Qt::LeftButton, 1, true, 3},
                                           ClickCase{"left_without_selection", Qt::LeftButton, -1, true, 3},
                                           ClickCase{"right", Qt::RightButton, 1, false, 1},
                                           ClickCase{"right_without_selection", Qt::RightButton, -1, false, -1},
                                           ClickCase{"middle", Qt::MiddleButton, 1, false, 1},
                                           ClickCase{"middle_without_selection", Qt::MiddleButton, -1, false, -1}),
                         [](const auto& param) { return std::string(param.param.what); });

// ---- removing lines ----------------------------------------------------------------------------

struct RemoveCase {
  const char* what;
  int selected;  // -1: none
  int current;   // the current row when it differs from the selected one; -2: as selected
  int removed;
  std::optional<QString> selectedAfter;
};

void PrintTo(const RemoveCase& c, std::ostream* os) { *os << c.what; }

class ListRemove : public PaintedListBoxTest, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(ListRemove, SelectionIsLeftOnTheSameEntryOrNowhere) {
  const RemoveCase& c = GetParam();
  box.selectIndex(c.selected);
  // NoUpdate moves the current row alone: with selected 1 and current 2, row 1 stays selected
  // while row 2 becomes current.
  if (c.current != -2)
    box.selectionModel()->setCurrentIndex(box.model()->index(c.current, 0), QItemSelectionModel::NoUpdate);

  box.removeLine(c.removed);

  QStringList expected = kLines;
  expected.removeAt(c.removed);
  EXPECT_EQ(box.lines(), expected);
  // Compared by text because indices shift: with row 3 selected, removing row 1 moves "three" to
  // index 2, and it must still be the selected entry.
  EXPECT_EQ(selectedLine(), c.selectedAfter);
  EXPECT_EQ(box.selectionModel()->selectedIndexes().size(), c.selectedAfter ? 1 : 0);
  // No current-row highlight is left behind on a neighbour either.
  if (!c.selectedAfter) {
    EXPECT_EQ(box.currentRow(), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ListRemove,
                         ::testing::Values(RemoveCase{"selected_middle", 2, -2, 2, std::nullopt},
                                           RemoveCase{"selected_first", 0, -2, 0, std::nullopt},
                                           RemoveCase{"selected_last", 4, -2, 4, std::nullopt},
                                           RemoveCase{"before_the_selected", 3, -2, 1, QStringLiteral("three")},
                                           RemoveCase{"after_the_selected", 1, -2, 3, QStringLiteral("one")},
                                           RemoveCase{"nothing_selected", -1, -2, 2, std::nullopt},
                                           RemoveCase{"current_but_not_selected", 1, 2, 2, QStringLiteral("one")},
                                           RemoveCase{"current_without_selection", -1, 2, 2, std::nullopt}),
                         [](const auto& param) { return std::string(param.param.what); });

TEST_F(PaintedListBoxTest, RemovingTheOnlyLineOrOutOfRangeIsHarmless) {
  // -1 and 5 lie just outside the valid rows 0 to 4, so neither call may change the lines.
  box.removeLine(-1);
  box.removeLine(5);
  EXPECT_EQ(box.lines(), kLines);

  // Row 0 is selected and removed each time, so the box shrinks from five lines to none and the
  // last pass removes the only line while it is selected.
  for (int i = 0; i < 5; ++i) {
    box.selectIndex(0);
    box.removeLine(0);
    EXPECT_EQ(box.selectedIndex(), -1);
  }
  EXPECT_EQ(box.count(), 0);
}
