/*
 * Shows a track's loop points from a private copy of its Viewport and writes the user's edits back
 * to the record. An edit changes the copy under tableLock_, takes a snapshot, and stores that with
 * setProto() once the lock is released. Deliveries arrive through operator(), which replaces the
 * copy and lets update() bring the row selection in line with the flags. LoopsCuttable works on
 * the record's value instead of the copy, and only cut() also pushes its result straight into the
 * table.
 */
#include "orv/gui/audio/Loops.h"

#include <glog/logging.h>
#include <google/protobuf/text_format.h>

#include <utility>

#include "orv/base/Text.h"
#include "orv/base/Trans.h"
#include "orv/data/DataCenter.h"
#include "orv/data/Opener.h"
#include "orv/data/UndoStack.h"
#include "orv/data/proto/FieldOps.h"
#include "orv/data/yaml/ReadLoopPoints.h"
#include "orv/data/yaml/WriteYaml.h"
#include "orv/gui/AccessibleName.h"
#include "orv/gui/TimeFormat.h"
#include "orv/gui/audio/LoopPointLimit.h"
#include "orv/util/LoopPointLimits.h"
#include "orv/util/range/LoopPointSelection.h"

namespace orv {
namespace gui {
namespace audio {

using widget::waveform::Viewport;

namespace {

const Trans t_TIME("Time", __FILE__, __LINE__);
const Trans t_NAME("Name", __FILE__, __LINE__);
const Trans t_ERROR("(error)", __FILE__, __LINE__);
const Trans t_CELL_TOOLTIP("Loop Point Name: Edit the Loop Point's name by clicking here.",
                           __FILE__, __LINE__);
const Trans t_TABLE_TOOLTIP("Loop Point List: You can select and edit loop points here.", __FILE__,
                            __LINE__);

// The order matters: the constructor names column 0 Time and column 1 Name by index, and each
// column's address is the field below one loop point that its cells read and write.
const char DEFAULT_COLUMNS[] = R"(
  column {
    type: TIME
    name: "Time"
    address { part { name: "time" } }
    width: 60
    property_flags: DEFAULT_NOT_EDITABLE
  }
  column {
    type: STRING
    name: "Name"
    address { part { name: "name" } }
    width: 170
  }
)";

TableColumnList parseDefaultColumns() {
  TableColumnList columns;
  if (!google::protobuf::TextFormat::ParseFromString(DEFAULT_COLUMNS, &columns))
    LOG(ERROR) << "Couldn't parse the default loop-point columns";
  return columns;
}

const TableColumnList defaultColumnList = parseDefaultColumns();

}  // namespace

const TableColumnList& Loops::defaultColumns() { return defaultColumnList; }

Loops::Loops(PlayHook play)
    : base_("orv.widget.waveform.Viewport:loop_points.loop_point"),
      play_(std::move(play)),
      cuttable_(std::make_unique<LoopsCuttable>(this)) {
  setMultipleSelectionEnabled(true);
  {
    const juce::ScopedLock sl(tableLock_);
    columns_ = defaultColumns();
    columns_.mutable_column(0)->set_name(t_TIME.toStdString());
    columns_.mutable_column(1)->set_name(t_NAME.toStdString());
  }
  setName("Loops");
  fillHeader(&getHeader());
  setTooltip(t_TABLE_TOOLTIP);
  setTitle(tooltipTitle(t_TABLE_TOOLTIP));
  initialiseLate();
}

// Detaches first, so that no delivery refreshes the table while the edit is being ended, and ends
// the edit in the body, while the members are still alive.
Loops::~Loops() {
  subscription_.detach();
  endEdit();
}

int Loops::getNumRows() {
  const juce::ScopedLock sl(tableLock_);
  return viewport_.loop_points().loop_point_size();
}

bool Loops::selected(int row) const {
  const juce::ScopedLock sl(tableLock_);
  const auto& points = viewport_.loop_points();
  return row >= 0 && row < points.loop_point_size() && points.loop_point(row).selected();
}

// Joins the base, the row index and the column's own parts: row 3 of the Name column gives
// loop_points.loop_point[3].name. A column out of range adds nothing, which leaves the address of
// the whole loop point. The row is not checked here. Callers may already hold tableLock_, as the
// lock can be taken again by the same thread.
data::AddressProto Loops::getAddress(int column, int row) const {
  data::AddressProto address = base_.proto();
  address.add_part()->set_index(static_cast<uint32_t>(row));
  const juce::ScopedLock sl(tableLock_);
  if (column >= 0 && column < columns_.column_size())
    for (const auto& part : columns_.column(column).address().part())
      *address.add_part() = part;
  return address;
}

juce::String Loops::displayText(int column, int row) const {
  const juce::ScopedLock sl(tableLock_);
  if (column < 0 || column >= columns_.column_size())
    return "<unknown>";
  data::ValueProto value;
  const std::string error = data::getMessageField(getAddress(column, row), viewport_, &value);
  if (!error.empty()) {
    LOG(ERROR) << row << "," << column << ": " << error;
    return t_ERROR;
  }
  switch (columns_.column(column).type()) {
    // A name stored before names were bounded is shown as far as a name may go.
    case TableColumn::STRING: return toJuce(util::boundedName(value.string_f()));
    // A time is stored as a plain count, so the track's length and sample rate go to the formatter
    // with it.
    case TableColumn::TIME: {
      TimeFormat format;
      format.leadingZeros = 1;
      const auto& points = viewport_.loop_points();
      return format.format(value.int64_f(), points.length(), points.sample_rate());
    }
    case TableColumn::UINT32: return juce::String(value.uint32_f());
    case TableColumn::DOUBLE: return juce::String(value.double_f());
  }
  return "<unknown>";
}

// Cuts the text to the longest allowed name and writes it into the copy first. When the address
// can't be set, the error is logged and the record is left as it was.
void Loops::setFieldValue(int column, int row, const juce::String& text) {
  Viewport changed;
  {
    const juce::ScopedLock sl(tableLock_);
    const data::AddressProto address = getAddress(column, row);
    const data::Value value(text.substring(0, util::MAX_LOOP_POINT_NAME_LENGTH).toStdString());
    const std::string error = data::setMessageField(address, &viewport_, value);
    if (!error.empty()) {
      LOG(ERROR) << error << ",\n" << address.DebugString();
      return;
    }
    // The snapshot lets setProto() run without the table's lock. A delivery holds the binding lock
    // when it asks for the table's, so storing under the table's lock could take the two in the
    // opposite order.
    changed = viewport_;
  }
  setProto(changed, data::UNDOABLE);
}

juce::String Loops::cellTooltip(int column, int row) const {
  const juce::String hint = t_CELL_TOOLTIP;
  {
    const juce::ScopedLock sl(tableLock_);
    if (column < 0 || column >= columns_.column_size() ||
        columns_.column(column).type() != TableColumn::STRING)
      return hint;
  }
  // The whole name, which the cell may show cut.
  const juce::String name = displayText(column, row);
  return name.isEmpty() ? hint : hint + "\n" + name;
}

int Loops::maximumTextLength(int) const { return util::MAX_LOOP_POINT_NAME_LENGTH; }

// Calls must come in pairs: whatever is stored between true and false falls into one undo group.
void Loops::setEditing(bool editing) {
  data::UndoStack* stack = data::getDC()->undoStack();
  if (editing)
    stack->startGroup();
  else
    stack->stopGroup();
}

// Built from the record's pointer and the point's time, not from the row number, so a point keeps
// its identity when others are added before it: row 2 that becomes row 3 after a paste still has
// the same text. A row out of range gives an empty string.
juce::String Loops::rowIdentity(int row) const {
  const juce::ScopedLock sl(tableLock_);
  const auto& points = viewport_.loop_points();
  if (row < 0 || row >= points.loop_point_size())
    return {};
  return juce::String::toHexString(reinterpret_cast<juce::pointer_sized_int>(source_)) + ":" +
         juce::String(points.loop_point(row).time());
}

// Collects the flagged rows as half-open ranges: flags on rows 1, 2 and 4 become [1, 3) and [4,
// 5). The selection is set without notification, because it comes from the flags and must not be
// handled as a choice of the user in selectedRowsChanged().
void Loops::update() {
  juce::SparseSet<int> rows;
  {
    const juce::ScopedLock sl(tableLock_);
    const auto& points = viewport_.loop_points();
    for (int i = 0; i < points.loop_point_size(); ++i)
      if (points.loop_point(i).selected())
        rows.addRange({i, i + 1});
  }
  if (rows != getSelectedRows())
    setSelectedRows(rows, juce::dontSendNotification);
  TableController::update();
  repaint();
}

// Writes only the flags that differ and reports whether there were any, which lets
// selectedRowsChanged() skip the store, and with it an undo step, when the rows already match.
template <typename Flag>
bool Loops::setFlags(Flag flag) {
  bool changed = false;
  auto* points = viewport_.mutable_loop_points();
  for (int i = 0; i < points->loop_point_size(); ++i) {
    auto* point = points->mutable_loop_point(i);
    const bool value = flag(i);
    if (point->selected() != value) {
      point->set_selected(value);
      changed = true;
    }
  }
  return changed;
}

void Loops::selectedRowsChanged(int) {
  Viewport changed;
  {
    const juce::ScopedLock sl(tableLock_);
    const juce::SparseSet<int> rows = getSelectedRows();
    if (!setFlags([&rows](int i) { return rows.contains(i); }))
      return;
    changed = viewport_;
  }
  setProto(changed, data::UNDOABLE);
}

// The result of setFlags() is ignored on purpose of flow: a double click on the row that is
// already selected alone still stores and plays. With four points, a double click on row 2 leaves
// the flags 0, 0, 1, 0. The store comes before play_, so that playback is asked for with the new
// selection in place.
void Loops::cellDoubleClicked(int row, int, const juce::MouseEvent&) {
  Viewport changed;
  {
    const juce::ScopedLock sl(tableLock_);
    setFlags([row](int i) { return i == row; });
    changed = viewport_;
  }
  setProto(changed, data::UNDOABLE);
  if (play_)
    play_();
}

void Loops::operator()(const Viewport& viewport) {
  // The bound record before the table's lock: a delivery holds the binding lock when it comes
  // here, and a cut calls this directly.
  data::Data* const source = untyped().data();
  {
    // The copy and its source change under one lock, because rowIdentity() reads both together.
    const juce::ScopedLock sl(tableLock_);
    viewport_ = viewport;
    source_ = source;
  }
  update();
  repaint();
}

void Loops::languageChanged() {
  setTooltip(t_TABLE_TOOLTIP);
  setTitle(tooltipTitle(t_TABLE_TOOLTIP));
  // Header column ids start at 1, while columns_ is indexed from 0.
  getHeader().setColumnName(1, t_TIME);
  getHeader().setColumnName(2, t_NAME);
}

util::Cuttable* Loops::cuttable() { return cuttable_.get(); }

namespace {

// The last argument is the flag value to keep: true gives the selected points here, while cut()
// passes false to get those that stay.
util::LoopPointList selection(const Viewport& viewport) {
  return ::orv::audio::getSelected(viewport.loop_points(), true);
}

// The selected loop points of the track, counted in the record itself up to two (the menus ask
// at every refresh and key press, and a copy would cost the whole list each time), and whether
// the first of them has a time.
struct SelectedCount {
  int count = 0;
  bool firstHasTime = false;
};

// Without a bound or readable record the count is 0, so both copy and cut are off. The count stops
// at 2, which therefore means "two or more".
SelectedCount countSelected(Loops* loops) {
  SelectedCount selected;
  data::Data* const record = loops->untyped().data();
  if (!record)
    return selected;
  const data::Reader<Viewport> reader(record);
  if (!reader.get())
    return selected;
  for (const util::LoopPoint& point : reader->loop_points().loop_point()) {
    if (!point.selected())
      continue;
    if (selected.count == 0)
      selected.firstHasTime = point.has_time();
    if (++selected.count == 2)
      break;
  }
  return selected;
}

}  // namespace

bool LoopsCuttable::canCopy() const { return countSelected(loops_).count > 0; }

// Of two selected points at least one is not the track's first, so there is something to remove. A
// single one counts only if it has a time.
bool LoopsCuttable::canCut() const {
  const SelectedCount selected = countSelected(loops_);
  return selected.count >= 2 || (selected.count == 1 && selected.firstHasTime);
}

// Looks at the form of the text alone; paste() can still refuse it, for instance when no point
// lies inside the track.
bool LoopsCuttable::canPaste(const std::string& text) const {
  return yaml::looksLikeLoopPoints(text);
}

// Works on a local Viewport and stores it only after every check has passed, so each early return
// leaves the track as it was.
bool LoopsCuttable::paste(const std::string& text) {
  util::LoopPointList pasted;
  if (!yaml::readLoopPoints(text, &pasted))
    return false;
  Viewport viewport = loops_->getDataValue();
  const util::LoopPointList& current = viewport.loop_points();

  // The times of another track's points are kept as they are, but only those inside this
  // track, and counted at this track's rate.
  util::LoopPointList inside;
  // The end is exclusive: in a track of length 1000, points at 0 and 999 are kept and one at 1000
  // is dropped.
  inside.set_length(current.length());
  inside.set_sample_rate(current.sample_rate());
  for (const auto& point : pasted.loop_point())
    if (point.time() >= 0 && point.time() < current.length())
      *inside.add_loop_point() = point;
  if (inside.loop_point_size() == 0)
    return false;

  // The limit is tested on the merged list, since that is what the track would keep.
  util::LoopPointList merged = ::orv::audio::addLoopPoints(inside, current);
  if (!loopPointsFit(merged.loop_point_size()))
    return false;
  // `current` refers into `viewport`, so its length and rate must be read before the merged list
  // replaces it below.
  merged.set_length(current.length());
  merged.set_sample_rate(current.sample_rate());
  *viewport.mutable_loop_points() = std::move(merged);
  loops_->setProto(viewport, data::UNDOABLE);
  return true;
}

std::string LoopsCuttable::copy() const { return yaml::write(selection(loops_->getDataValue())); }

// The first point's flag is cleared for the filtering, so that the point survives it, and is then
// put back. Flags 1, 0, 1, 0 become 0, 0, 1, 0; points 0, 1 and 3 remain, with flags 1, 0, 0. An
// empty list skips this, as it has no point 0 to touch.
void LoopsCuttable::cut() {
  Viewport viewport = loops_->getDataValue();
  util::LoopPointList points = viewport.loop_points();
  if (points.loop_point_size() > 0) {
    const bool firstSelected = points.loop_point(0).selected();
    points.mutable_loop_point(0)->set_selected(false);
    points = ::orv::audio::getSelected(points, false);
    points.mutable_loop_point(0)->set_selected(firstSelected);
  }
  *viewport.mutable_loop_points() = std::move(points);
  (*loops_)(viewport);
  // The table's copy already holds the shortened list, so the rows are counted anew from it before
  // the record is stored.
  loops_->updateContent();
  loops_->setProto(viewport, data::UNDOABLE);
}

}  // namespace audio
}  // namespace gui
}  // namespace orv
