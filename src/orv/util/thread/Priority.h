#pragma once

#include <juce_core/juce_core.h>

namespace orv {
namespace util {
namespace thread {

// Thread priorities are written on a scale from 0 (lowest) to 10 (highest), 5 being normal
// (the thread tables use it). This is the one place that turns them into JUCE's priorities.
juce::Thread::Priority toJucePriority(int priority);

}  // namespace thread
}  // namespace util
}  // namespace orv
