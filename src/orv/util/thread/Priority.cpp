#include "orv/util/thread/Priority.h"

#include <algorithm>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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

void lowerCurrentThreadTo(int priority) {
  const int nice = priority <= 1 ? 19 : priority <= 3 ? 10 : 0;
  if (nice == 0)
    return;
  // On Linux a nice value is the thread's own, named by its thread id.
  const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
  if (::getpriority(PRIO_PROCESS, thread) < nice)
    ::setpriority(PRIO_PROCESS, thread, nice);
}

bool raiseCurrentThreadToRealtime(int priority) {
  // As juce::Thread maps a realtime priority.
  const int min = std::max(0, sched_get_priority_min(SCHED_RR));
  const int max = std::max(1, sched_get_priority_max(SCHED_RR));
  sched_param param{};
  param.sched_priority = juce::jmap(std::clamp(priority, 0, 10), 0, 10, min, max);
  return pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
}

}  // namespace thread
}  // namespace util
}  // namespace orv
