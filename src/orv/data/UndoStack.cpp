#include "orv/data/UndoStack.h"

#include "orv/data/Data.h"
#include "orv/data/Opener.h"
#include "orv/util/ModelProperties.h"

namespace orv {
namespace data {
namespace {

std::unique_ptr<google::protobuf::Message> copyOf(const google::protobuf::Message& m) {
  std::unique_ptr<google::protobuf::Message> copy(m.New());
  copy->CopyFrom(m);
  return copy;
}

}  // namespace

UndoStack::~UndoStack() {
  const juce::ScopedLock sl(lock_);
  entries_.clear();
}

bool UndoStack::push(Data* data, const google::protobuf::Message& before) {
  {
    // The caller holds the record's lock already, so the copy under the stack's lock keeps
    // the order of the two.
    const juce::ScopedLock sl(lock_);
    if (enabled_ && undone_ == 0 && group_ && groupHasEntry_ && entries_.back()->data == data) {
      // A change that merges keeps the entry's value from before the group and overwrites its
      // value after in place: fresh copies of both would only be thrown away (each step of a
      // drag is such a change).
      return data->copyTo(entries_.back()->after.get());
    }
  }
  std::unique_ptr<google::protobuf::Message> after = data->clone();
  if (!after)
    return false;

  const juce::ScopedLock sl(lock_);
  if (!enabled_)
    return false;

  // A change after an undo drops the undone entries and never merges with older ones.
  entries_.resize(entries_.size() - undone_);
  undone_ = 0;
  entries_.push_back(std::make_unique<Entry>(
      Entry{data, copyOf(before), std::move(after), juce::Time::currentTimeMillis()}));
  // The entry on top now belongs to the open group (if any), so the group's later changes of
  // the same record merge into it; never into one from before the group.
  groupHasEntry_ = group_;
  return true;
}

void UndoStack::undoOrRedo(bool undo) {
  Data* data;
  std::unique_ptr<google::protobuf::Message> value;
  {
    const juce::ScopedLock sl(lock_);
    if (!enabled_ || (undo ? !canUndo() : !canRedo()))
      return;
    const size_t index = entries_.size() - undone_ - (undo ? 1 : 0);
    undo ? ++undone_ : --undone_;
    groupHasEntry_ = false;
    const Entry& entry = *entries_[index];
    data = entry.data;
    value = copyOf(undo ? *entry.before : *entry.after);
  }
  {
    Opener<> opener(data, NOT_UNDOABLE);
    if (opener.get())
      opener->CopyFrom(*value);
  }
  updateMenusAndUndo();
}

void UndoStack::updateMenusAndUndo() {
  util::setModelProperty(util::property::CANT_UNDO, !canUndo());
  util::setModelProperty(util::property::CANT_REDO, !canRedo());
}

void UndoStack::enable() {
  {
    const juce::ScopedLock sl(lock_);
    enabled_ = true;
  }
  updateMenusAndUndo();
}

void UndoStack::clear() {
  {
    const juce::ScopedLock sl(lock_);
    if (!enabled_)
      return;
    entries_.clear();
    undone_ = 0;
    groupHasEntry_ = false;
  }
  updateMenusAndUndo();
}

void UndoStack::startGroup() {
  const juce::ScopedLock sl(lock_);
  group_ = true;
  groupHasEntry_ = false;
}

void UndoStack::stopGroup() {
  const juce::ScopedLock sl(lock_);
  group_ = false;
  groupHasEntry_ = false;
}

bool UndoStack::canUndo() const {
  const juce::ScopedLock sl(lock_);
  return entries_.size() > undone_;
}

bool UndoStack::canRedo() const {
  const juce::ScopedLock sl(lock_);
  return undone_ > 0;
}

}  // namespace data
}  // namespace orv
