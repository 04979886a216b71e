#pragma once

// Command callbacks made of functions without arguments.

#include <memory>

#include "orv/program/Program.h"

namespace orv {
namespace drav {
namespace callbacks {

// Runs the function and returns true.
class Plain : public program::Callback {
 public:
  explicit Plain(void (*function)()) : function_(function) {}
  bool operator()() override {
    function_();
    return true;
  }

 private:
  void (*const function_)();
};

inline void addPlain(program::Program* program, int id, void (*function)()) {
  program->addCallback(id, std::make_unique<Plain>(function));
}

inline void nothing() {}

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
