/*
 * Puts a table controller over an in-memory vector of rows, mostly inside a real window, and
 * checks its column widths, in-place editing, row colours and handling of bad column ids. The test
 * table answers the controller from its rows and records the writes and editing calls it receives.
 * Header and editor changes arrive asynchronously, so the tests pump the message loop until the
 * expected state appears. JUCE calls take column ids counted from 1, while the table's own
 * overrides take indexes counted from 0: id 2 is index 1.
 */
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FocusWatch.h"
#include "orv/gui/TableController.h"
#include "support/gui/GuiTest.h"

namespace orv {
namespace gui {
namespace {

using orv::test::TestWindow;

// Three columns of 60 pixels (5 at least): A painted, B editable labels, C painted.
const char COLUMNS[] = R"(
  column { name: "A" width: 60 minimum_width: 5 property_flags: DEFAULT_NOT_EDITABLE }
  column { name: "B" width: 60 minimum_width: 5 }
  column { name: "C" width: 60 minimum_width: 5 property_flags: DEFAULT_NOT_EDITABLE }
)";

struct Row {
  std::string cells[3];
  bool selected;
};

// A table over a vector of rows that notes what the controller asks of it.
class TestTable : public TableController {
 public:
  explicit TestTable(std::vector<Row> rows) : rows_(std::move(rows)) {
    // EXPECT rather than ASSERT, because gtest's fatal assertions contain a return that doesn't
    // compile in a constructor.
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(COLUMNS, &columns_));
    fillHeader(&getHeader());
  }

  int getNumRows() override { return static_cast<int>(rows_.size()); }
  void setFieldValue(int column, int row, const juce::String& text) override {
    // Every call is kept, repeats included, so a test can tell a superfluous write from a correct
    // final text.
    writes.push_back(text.toStdString());
    rows_[static_cast<size_t>(row)].cells[column] = text.toStdString();
  }
  juce::String displayText(int column, int row) const override {
    return rows_[static_cast<size_t>(row)].cells[column];
  }
  juce::String cellTooltip(int column, int row) const override {
    return "tip " + juce::String(column) + "-" + juce::String(row);
  }
  bool selected(int row) const override { return rows_[static_cast<size_t>(row)].selected; }
  // Openings and closings are counted apart, so that an edit closed twice shows up as well as one
  // never closed.
  void setEditing(bool editing) override { editing ? ++opened : ++closed; }

  // Public so that a test can shrink it under a live table; update() has to follow.
  std::vector<Row> rows_;
  std::vector<std::string> writes;
  int opened = 0;
  int closed = 0;
};

std::vector<Row> someRows(int count) {
  std::vector<Row> rows;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    rows.push_back({{"a" + n, "b" + n, "c" + n}, false});
  }
  return rows;
}

TEST(TableController, TheLastVisibleColumnFillsTheWidth) {
  const struct {
    const char* name;
    int rows, width, height;
    int hidden;  // a column id hidden through the header, or 0
    // Expected width by column id less one, 0 for the hidden column. In a window of 300, C gets
    // 300 - 60 - 60 = 180; with C hidden, B gets 300 - 60 = 240.
    int widths[3];
  } cases[] = {
      {"wider than the columns", 3, 300, 200, 0, {60, 60, 180}},
      {"narrower than the other columns", 3, 100, 200, 0, {60, 60, 10}},
      {"the last column hidden", 3, 300, 200, 3, {60, 240, 0}},
      {"the middle column hidden", 3, 300, 200, 2, {60, 0, 240}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the window, so the table is destroyed after the window that shows it.
    TestTable table(someRows(c.rows));
    TestWindow window(&table, c.width, c.height);
    const int total = c.widths[0] + c.widths[1] + c.widths[2];
    if (c.hidden)
      table.getHeader().setColumnVisible(c.hidden, false);
    // The header tells of a hidden column asynchronously.
    EXPECT_TRUE(orv::test::pumpUntil([&] { return table.getHeader().getTotalWidth() == total; }));
    for (int id = 1; id <= 3; ++id) {
      if (id != c.hidden) {
        EXPECT_EQ(c.widths[id - 1], table.getHeader().getColumnWidth(id)) << "column " << id;
      }
    }
  }

  // With the vertical scroll bar showing the columns fill the width beside it.
  TestTable table(someRows(50));
  TestWindow window(&table, 300, 100);
  ASSERT_TRUE(table.getVerticalScrollBar().isVisible());
  // The 120 is columns A and B at 60 each; C gets what they and the scroll bar leave.
  EXPECT_EQ(300 - 120 - table.getViewport()->getScrollBarThickness(),
            table.getHeader().getColumnWidth(3));
}

TEST(TableController, EditableCellsAreLabelsThatOpenOnOneClick) {
  // Typing needs the keyboard focus, which another window can take. An attempt that loses it
  // starts over with a fresh table and window; a complete one leaves through the break at the end.
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, orv::test::FOCUS_ATTEMPTS) << "another window took the focus every time";
    TestTable table(someRows(3));
    TestWindow window(&table, 300, 200);

    // Painted columns have no component of theirs.
    for (int id : {1, 3})
      EXPECT_EQ(nullptr, dynamic_cast<TableLabel*>(table.getCellComponent(id, 1)));
    auto* label = dynamic_cast<TableLabel*>(table.getCellComponent(2, 1));
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(juce::String("TableLabel 1-1"), label->getName());
    EXPECT_EQ(juce::String("b1"), label->getText());
    EXPECT_EQ(juce::String("tip 1-1"), label->getTooltip());
    EXPECT_EQ(juce::Justification(juce::Justification::centredLeft), label->getJustificationType());
    EXPECT_TRUE(label->isEditableOnSingleClick());
    // Row first, then column id: row 1 and id 3 give index 2, hence "tip 2-1".
    EXPECT_FALSE(label->isEditableOnDoubleClick());
    // The table model's own tooltip (every cell, painted ones too) has JUCE's argument order.
    EXPECT_EQ(juce::String("tip 2-1"), table.getModel()->getCellTooltip(1, 3));

    window.click(label, {5, 5});
    ASSERT_TRUE(orv::test::pumpUntil([label] { return label->getCurrentTextEditor() != nullptr; }));
    EXPECT_EQ(1, table.opened);
    EXPECT_EQ(label, table.editingLabel());
    ASSERT_TRUE(window.focus(label->getCurrentTextEditor()));
    // Starts only once the editor has the focus. From here a loss ends the waits early and
    // discards the attempt before its writes are judged.
    orv::test::FocusWatch watch(label->getCurrentTextEditor());
    // The editor tells of its changes asynchronously, of several keystrokes at once.
    window.type("x");
    // Waits for the first write before typing on; otherwise both keystrokes could arrive as a
    // single change to "xy".
    orv::test::pumpUntil([&] { return table.writes.size() == 1 || watch.lost(); });
    window.type("y");
    orv::test::pumpUntil([&] { return table.writes.size() == 2 || watch.lost(); });
    if (watch.lost())
      continue;
    // The first text is "x" and not "b1x": typing replaces the cell's old content.
    EXPECT_EQ((std::vector<std::string>{"x", "xy"}), table.writes);
    window.press(juce::KeyPress(juce::KeyPress::returnKey));
    ASSERT_TRUE(orv::test::pumpUntil([label] { return label->getCurrentTextEditor() == nullptr; }));
    EXPECT_EQ(1, table.closed);
    EXPECT_EQ(nullptr, table.editingLabel());
    EXPECT_EQ((std::vector<std::string>{"x", "xy"}), table.writes) << "closing wrote again";
    break;
  }
}

TEST(TableController, AnEditEndsWhenItsLabelGoesOrMovesToAnotherCell) {
  const struct {
    const char* name;
    bool removeRows;  // else the rows scroll under the label
  } cases[] = {{"rows removed", true}, {"another row in the label", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestTable table(someRows(40));
    TestWindow window(&table, 300, 200);
    auto* label = dynamic_cast<TableLabel*>(table.getCellComponent(2, 2));
    ASSERT_NE(nullptr, label);
    label->showEditor();
    ASSERT_EQ(1, table.opened);

    if (c.removeRows) {
      // Rows 0 and 1 remain, so the row being edited, row 2, is gone.
      table.rows_.resize(2);
      table.update();
    } else {
      table.scrollToEnsureRowIsOnscreen(30);
      table.update();
    }
    // The label isn't used from here on, as the update may have deleted it; only the table's own
    // records are checked.
    EXPECT_EQ(1, table.closed);
    EXPECT_EQ(nullptr, table.editingLabel());
  }
}

TEST(TableController, SelectedRowsArePaleYellowBehindPaintedAndLabelCells) {
  auto rows = someRows(3);
  rows[1].selected = true;
  TestTable table(rows);
  TestWindow window(&table, 300, 200);
  const juce::Image shot = table.createComponentSnapshot(table.getLocalBounds());
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    // The right end of each cell, clear of its text.
    for (int id = 1; id <= 3; ++id) {
      // The last argument asks for a position relative to the table, which matches the snapshot's
      // coordinates.
      const auto cell = table.getCellPosition(id, row, true);
      const juce::Colour pixel = shot.getPixelAt(cell.getRight() - 3, cell.getCentreY());
      if (row == 1)
        EXPECT_EQ(SELECTED_COLOR, pixel) << "column " << id;
      else
        EXPECT_NE(SELECTED_COLOR, pixel) << "column " << id;
    }
  }
  // The list box's own selection plays no part.
  table.selectRow(0);
  // Row 0 is now selected in the list box, but its own flag is still false, so it must not turn
  // yellow.
  const juce::Image again = table.createComponentSnapshot(table.getLocalBounds());
  const auto cell = table.getCellPosition(1, 0, true);
  EXPECT_NE(SELECTED_COLOR, again.getPixelAt(cell.getRight() - 3, cell.getCentreY()));
}

TEST(TableController, AColumnIdOutsideTheListPaintsNothing) {
  TestTable table(someRows(1));
  orv::test::LogCapture log;
  // Cleared on creation, so each pixel starts transparent and anything painted would show.
  juce::Image image(juce::Image::ARGB, 60, 20, true);
  {
    // The graphics context ends with this block, before the pixels are read.
    juce::Graphics g(image);
    // Ids 4 and 0 become indexes 3 and -1, one step beyond either end of the three columns; the
    // log lines expected below name these indexes.
    table.paintCell(g, 0, 4, 60, 20, false);
    table.paintCell(g, 0, 0, 60, 20, false);
  }
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x)
      ASSERT_EQ(juce::Colour(), image.getPixelAt(x, y)) << x << "," << y;
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "column 3, size 3"));
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "column -1, size 3"));
  EXPECT_EQ(nullptr, table.refreshComponentForCell(0, 4, false, nullptr));
}

}  // namespace
}  // namespace gui
}  // namespace orv
