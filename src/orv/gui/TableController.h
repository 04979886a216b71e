#pragma once

// A table list box that is its own model, with its columns described by a TableColumnList.
// A subclass binds it to data: the number of rows, the text of each cell, whether a row is
// selected and how an edited cell is written back. Cells of editable columns are in-place
// editable labels (TableLabel); the other cells are painted as text.
//
// Columns are numbered two ways: JUCE's column ids start at 1, while the `column` argument of
// the controller's own operations is the zero-based index into the column list (id - 1).
// Rows are zero-based.

#include <juce_gui_basics/juce_gui_basics.h>

#include "orv/gui/SimpleLabel.h"
#include "orv/gui/TableColumn.pb.h"
#include "orv/util/Disableable.h"

namespace orv {
namespace gui {

class TableLabel;

// Row backgrounds: selected rows pale yellow, the others transparent.
extern const juce::Colour SELECTED_COLOR;
extern const juce::Colour UNSELECTED_COLOR;

class TableController : public juce::TableListBoxModel,
                        public juce::TableListBox,
                        public util::Disableable {
 public:
  // Named "TableController", its own model. The subclass then fills the column list and calls
  // fillHeader(&getHeader()).
  TableController();
  // Closes an open cell editor; its end no longer reaches the subclass then.
  ~TableController() override;

  // Declared in both JUCE bases: one function answers the list box and the table model.
  int getNumRows() override = 0;

  void paintRowBackground(juce::Graphics& g, int row, int width, int height,
                          bool rowIsSelected) override;
  void paintCell(juce::Graphics& g, int row, int columnId, int width, int height,
                 bool rowIsSelected) override;
  juce::Component* refreshComponentForCell(int row, int columnId, bool isRowSelected,
                                           juce::Component* existing) override;
  // JUCE's tooltip of a cell (painted cells included), from cellTooltip().
  juce::String getCellTooltip(int row, int columnId) override;

  // Adds one header column per entry of the column list, ids from 1.
  virtual void fillHeader(juce::TableHeaderComponent* header);
  // Widens (or narrows) the last visible column so that the columns fill the width exactly.
  void resized() override;
  // A column shown or hidden through the header moves the filling to the last visible one.
  void tableColumnsChanged(juce::TableHeaderComponent* header) override;

  virtual void setFieldValue(int column, int row, const juce::String& text) = 0;
  virtual juce::String displayText(int column, int row) const = 0;
  virtual juce::String cellTooltip(int column, int row) const = 0;
  virtual bool selected(int row) const = 0;
  // The most characters a cell of `column` takes in its editor; 0 for no limit (here).
  virtual int maximumTextLength(int column) const;
  // A cell label's editor opened (true) or closed (false).
  virtual void setEditing(bool editing);
  // Re-reads the rows and refreshes the cell components.
  virtual void update();

  // What the row stands for, compared while a cell of it is being edited: when a refresh finds
  // the edited row standing for something else, the edit ends. Empty here: rows are only their
  // index.
  virtual juce::String rowIdentity(int row) const;

  // Closes the open cell editor, if any, keeping what was already written.
  void endEdit();
  // The label whose editor is open, or null.
  TableLabel* editingLabel() const { return editing_; }

 protected:
  // Guards the column list and, in subclasses, their data.
  juce::CriticalSection tableLock_;
  TableColumnList columns_;

 private:
  friend class TableLabel;

  // From the cell labels, on the message thread.
  void editorOpened(TableLabel* label);
  void editorClosed(TableLabel* label);

  // The column list's entry for a JUCE column id; null outside the list. Under tableLock_.
  const TableColumn* columnOfId(int columnId) const;
  void fillWidth();

  TableLabel* editing_ = nullptr;
  juce::String editingIdentity_;

  JUCE_DECLARE_NON_COPYABLE(TableController)
};

// The label of one editable cell. Every keystroke in its editor is written through the
// controller's setFieldValue.
class TableLabel : public SimpleLabel {
 public:
  TableLabel(const juce::String& name, TableController* controller, int column, int row);
  // A label destroyed with its editor open (rows rebuilt) ends the edit.
  ~TableLabel() override;

  int column() const { return column_; }
  int row() const { return row_; }
  void setCell(int column, int row);

 protected:
  void editorShown(juce::TextEditor* editor) override;
  void editorAboutToBeHidden(juce::TextEditor* editor) override;
  void textEditorTextChanged(juce::TextEditor& editor) override;

 private:
  TableController* const controller_;
  int column_;
  int row_;
  // The text last written from the editor during this edit.
  juce::String written_;

  JUCE_DECLARE_NON_COPYABLE(TableLabel)
};

}  // namespace gui
}  // namespace orv
