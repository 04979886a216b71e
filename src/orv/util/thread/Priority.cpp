#include "orv/util/thread/Priority.h"

namespace orv {
namespace util {
namespace thread {

juce::Thread::Priority toJucePriority(int priority) {
  if (priority <= 1)
    return juce::Thread::Priority::background;
  if (priority <= 3)
    return juce::Thread::Priority::low;
  if (priority <= 6)
    return juce::Thread::Priority::normal;
  if (priority <= 8)
    return juce::Thread::Priority::high;
  return juce::Thread::Priority::highest;
}

}  // namespace thread
}  // namespace util
}  // namespace orv
