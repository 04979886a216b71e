#pragma once

// Every command callback of the program.

namespace orv {
namespace drav {

class DravProgram;

namespace callbacks {

// Registers the callback of every command that has one, in the order of the command table.
void registerAll(DravProgram* program);

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
