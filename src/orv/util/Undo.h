#pragma once

namespace orv {
namespace util {

// The Undo and Redo commands: one step of the record store's undo stack. With nothing to do
// they log an error and change nothing. Message thread.
void undo();
void redo();

}  // namespace util
}  // namespace orv
