#pragma once

// The history of undoable record changes: one entry per change with the record's value before
// and after it. Undo puts back the "before" value of the newest entry not yet undone, redo the
// "after" value of the oldest undone one; a new change drops whatever was undone. While a group
// is open, successive changes to the same record merge into one entry; the first change after
// the group opens always starts an entry of its own.
//
// Lock order: a record's lock may be held while the stack's lock is taken (a push); the stack's
// lock is never held while a record is opened.

#include <google/protobuf/message.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace orv {
namespace data {

class Data;

class UndoStack {
 public:
  struct Entry {
    Data* data;  // not owned; never followed once the store is gone
    std::unique_ptr<google::protobuf::Message> before;
    std::unique_ptr<google::protobuf::Message> after;
    int64_t time;  // milliseconds since 1970
  };

  UndoStack() = default;
  UndoStack(const UndoStack&) = delete;
  UndoStack& operator=(const UndoStack&) = delete;
  ~UndoStack();

  // Records that `data` changed from `before` to its current value. Called by an undoable
  // opener as it closes, with the record's lock held; the caller updates the menu properties
  // (updateMenusAndUndo) once it has released that lock. Returns whether anything was
  // recorded, that is whether the stack is enabled.
  bool push(Data* data, const google::protobuf::Message& before);

  // Undoes (true) or redoes (false) one entry; nothing when there is nothing to do.
  void undoOrRedo(bool undo);

  // Sets the model properties "cant_undo" and "cant_redo" from the stack.
  void updateMenusAndUndo();

  // From now on changes are recorded and undo and redo act.
  void enable();

  // Forgets every entry (only once enabled).
  void clear();

  void startGroup();
  void stopGroup();

  bool canUndo() const;
  bool canRedo() const;

 private:
  mutable juce::CriticalSection lock_;
  std::vector<std::unique_ptr<Entry>> entries_;  // oldest first
  uint32_t undone_ = 0;                          // entries at the end that are currently undone
  bool enabled_ = false;
  bool group_ = false;
  bool groupHasEntry_ = false;  // the top entry was pushed while the open group was open
};

}  // namespace data
}  // namespace orv
