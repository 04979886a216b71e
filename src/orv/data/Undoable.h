#pragma once

namespace orv {
namespace data {

// Whether a change to a record leaves a step on the undo stack.
enum Undoable { NOT_UNDOABLE = 0, UNDOABLE = 1 };

}  // namespace data
}  // namespace orv
