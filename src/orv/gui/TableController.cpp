#include "orv/gui/TableController.h"

#include <glog/logging.h>

#include <algorithm>

#include "orv/base/Text.h"
#include "orv/gui/LabelEditor.h"

namespace orv {
namespace gui {

const juce::Colour SELECTED_COLOR(0xFFEFEF80);
const juce::Colour UNSELECTED_COLOR(0x00000000);

namespace {

constexpr int MINIMUM_LAST_COLUMN_WIDTH = 10;

bool isEditable(const TableColumn& column) {
  return (column.property_flags() & TableColumn::EDITABLE) != 0;
}

}  // namespace

TableController::TableController() : juce::TableListBox("TableController", this) {}

TableController::~TableController() { endEdit(); }

const TableColumn* TableController::columnOfId(int columnId) const {
  if (columnId < 1 || columnId > columns_.column_size())
    return nullptr;
  return &columns_.column(columnId - 1);
}

void TableController::paintRowBackground(juce::Graphics& g, int row, int width, int height, bool) {
  const juce::ScopedLock sl(tableLock_);
  g.setColour(selected(row) ? SELECTED_COLOR : UNSELECTED_COLOR);
  g.fillRect(0, 0, width, height);
}

void TableController::paintCell(juce::Graphics& g, int row, int columnId, int width, int height,
                                bool) {
  g.setColour(juce::Colours::black);
  juce::String text;
  {
    const juce::ScopedLock sl(tableLock_);
    if (!columnOfId(columnId)) {
      LOG(ERROR) << "column " << columnId - 1 << ", size " << columns_.column_size();
      return;
    }
    text = displayText(columnId - 1, row);
  }
  g.drawText(text,
             juce::Rectangle<float>(2.0f, 2.0f, static_cast<float>(width - 4),
                                    static_cast<float>(height - 4)),
             juce::Justification::centred, true);
}

juce::Component* TableController::refreshComponentForCell(int row, int columnId, bool,
                                                          juce::Component* existing) {
  const int column = columnId - 1;
  auto* label = dynamic_cast<TableLabel*>(existing);
  if (label) {
    // An edit of a cell that now stands for another item ends before the cell is reused.
    if (label == editing_ &&
        (label->column() != column || label->row() != row || rowIdentity(row) != editingIdentity_))
      label->hideEditor(true);
    label->setCell(column, row);
  } else {
    {
      const juce::ScopedLock sl(tableLock_);
      const TableColumn* info = columnOfId(columnId);
      if (!info || !isEditable(*info)) {
        delete existing;
        return nullptr;
      }
    }
    delete existing;
    label = new TableLabel("TableLabel " + juce::String(column) + "-" + juce::String(row), this,
                           column, row);
  }
  // An open editor holds the cell's text: what the record brings is at most what was typed
  // into it, and may come before the editor has reported its last keys (JUCE tells its
  // listeners of a change through a message). Setting a label's text would close the editor,
  // and the keys that follow would reach the window as commands.
  if (!label->isBeingEdited())
    label->setTextIfChanged(displayText(column, row), juce::dontSendNotification);
  label->setTooltip(cellTooltip(column, row));
  label->setColour(juce::Label::backgroundColourId,
                   selected(row) ? SELECTED_COLOR : UNSELECTED_COLOR);
  return label;
}

juce::String TableController::getCellTooltip(int row, int columnId) {
  return cellTooltip(columnId - 1, row);
}

void TableController::fillHeader(juce::TableHeaderComponent* header) {
  const juce::ScopedLock sl(tableLock_);
  for (int i = 0; i < columns_.column_size(); ++i) {
    const TableColumn& c = columns_.column(i);
    header->addColumn(toJuce(c.name()), i + 1, static_cast<int>(c.width()),
                      static_cast<int>(c.minimum_width()), c.maximum_width(),
                      static_cast<int>(c.property_flags()), -1);
  }
}

void TableController::fillWidth() {
  juce::TableHeaderComponent& header = getHeader();
  int sum = 0;
  int last = 0;
  const int count = header.getNumColumns(false);
  for (int id = 1; id <= count; ++id) {
    if (header.isColumnVisible(id)) {
      sum += header.getColumnWidth(id);
      last = id;
    }
  }
  if (last == 0)
    return;
  int width = header.getColumnWidth(last) + getWidth() - sum;
  if (getVerticalScrollBar().isVisible())
    width -= getViewport()->getScrollBarThickness();
  header.setColumnWidth(last, std::max(width, MINIMUM_LAST_COLUMN_WIDTH));
}

void TableController::resized() {
  fillWidth();
  juce::TableListBox::resized();
  update();
}

void TableController::tableColumnsChanged(juce::TableHeaderComponent* header) {
  juce::TableListBox::tableColumnsChanged(header);
  fillWidth();
}

int TableController::maximumTextLength(int) const { return 0; }

void TableController::setEditing(bool) {}

void TableController::update() { updateContent(); }

juce::String TableController::rowIdentity(int) const { return {}; }

void TableController::endEdit() {
  if (editing_)
    editing_->hideEditor(true);
}

void TableController::editorOpened(TableLabel* label) {
  editing_ = label;
  editingIdentity_ = rowIdentity(label->row());
  setEditing(true);
}

void TableController::editorClosed(TableLabel* label) {
  if (editing_ != label)
    return;
  editing_ = nullptr;
  editingIdentity_.clear();
  setEditing(false);
}

TableLabel::TableLabel(const juce::String& name, TableController* controller, int column, int row)
    : SimpleLabel(name, name), controller_(controller), column_(column), row_(row) {
  setText({}, juce::dontSendNotification);
  setEditable(true, false, false);
  // The table is one stop of Tab, which moves on from it and from a cell's editor: an editable
  // label would be a focus container of its own that Tab never leaves.
  setWantsKeyboardFocus(false);
  setFocusContainerType(juce::Component::FocusContainerType::none);
  setJustificationType(juce::Justification::centredLeft);
}

TableLabel::~TableLabel() {
  if (getCurrentTextEditor())
    controller_->editorClosed(this);
}

void TableLabel::setCell(int column, int row) {
  column_ = column;
  row_ = row;
}

void TableLabel::editorShown(juce::TextEditor* editor) {
  endEditingAtOnce(editor);
  if (const int length = controller_->maximumTextLength(column_); length > 0)
    editor->setInputRestrictions(length);
  written_ = editor->getText();
  controller_->editorOpened(this);
}

void TableLabel::editorAboutToBeHidden(juce::TextEditor* editor) {
  // Keys typed just before the end of the edit may not have been reported yet: they are
  // written with the rest of the edit, inside its undo step.
  if (editor && editor->getText() != written_) {
    written_ = editor->getText();
    controller_->setFieldValue(column_, row_, written_);
  }
  controller_->editorClosed(this);
}

void TableLabel::textEditorTextChanged(juce::TextEditor& editor) {
  // Also called when the editor loses the focus, with the text unchanged.
  const juce::String text = editor.getText();
  if (text != written_) {
    written_ = text;
    controller_->setFieldValue(column_, row_, text);
  }
  SimpleLabel::textEditorTextChanged(editor);
}

}  // namespace gui
}  // namespace orv
