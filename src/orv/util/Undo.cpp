#include "orv/util/Undo.h"

#include <glog/logging.h>

#include "orv/data/DataCenter.h"
#include "orv/data/UndoStack.h"

namespace orv {
namespace util {

void undo() {
  data::UndoStack* stack = data::getDC()->undoStack();
  if (!stack->canUndo()) {
    LOG(ERROR) << "Tried to undo when nothing was undoable";
    return;
  }
  stack->undoOrRedo(true);
}

void redo() {
  data::UndoStack* stack = data::getDC()->undoStack();
  if (!stack->canRedo()) {
    LOG(ERROR) << "Tried to redo when nothing was redoable";
    return;
  }
  stack->undoOrRedo(false);
}

}  // namespace util
}  // namespace orv
