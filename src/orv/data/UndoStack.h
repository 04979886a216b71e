#pragma once

#include <google/protobuf/message.h>

namespace orv {
namespace data {

class Data;

// The history of undoable record changes. It stays disabled and records nothing for now: the
// history, undo and redo come with the command framework that drives them.
class UndoStack {
 public:
  // Records that `data` changed from `before` to its current value; called by an undoable
  // opener as it closes, with the record's lock held.
  void push(Data* data, const google::protobuf::Message& before) {}
};

}  // namespace data
}  // namespace orv
