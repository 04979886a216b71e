#pragma once

#include <juce_core/juce_core.h>

namespace orv {
namespace util {
namespace thread {

// Thread priorities are written on a scale from 0 (lowest) to 10 (highest), 5 being normal
// (the thread tables use it). This is the one place that turns them into JUCE's priorities.
juce::Thread::Priority toJucePriority(int priority);

// JUCE 7 runs every thread but a realtime one at the normal scheduling on Linux, whatever its
// priority: a thread below normal then takes the processor from the message thread as often
// as it is taken from it. Gives the calling thread the nice value of `priority` instead: 19
// up to 1, 10 up to 3, none (its own) above.
void lowerCurrentThreadTo(int priority);

// Gives the calling thread the real-time scheduling JUCE gives a realtime thread of `priority`
// (0 to 10), where the system allows it; whether it did. For a thread that JUCE started as an
// ordinary one, such as an audio device's.
bool raiseCurrentThreadToRealtime(int priority);

}  // namespace thread
}  // namespace util
}  // namespace orv
