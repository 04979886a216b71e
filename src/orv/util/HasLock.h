#pragma once

#include <juce_core/juce_core.h>

namespace orv {
namespace util {

// One recursive lock for the derived object's own use.
class HasLock {
 public:
  juce::CriticalSection& lock() const { return lock_; }

 protected:
  mutable juce::CriticalSection lock_;
};

}  // namespace util
}  // namespace orv
