// A looper below normal priority yields the processor to the other threads: on Linux its
// thread's nice value carries the priority that JUCE leaves unused.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "Harness.h"
#include "orv/util/thread/Looper.h"

namespace orv {
namespace util {
namespace thread {
namespace {

std::atomic<int> seen{-100};

int recordNice(juce::Thread*) {
  seen = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  return STOP_LOOPING;
}

TEST(LooperPriority, ThreadsBelowNormalRunNicer) {
  const int base = ::getpriority(PRIO_PROCESS, 0);
  const struct {
    int priority;
    int nice;
  } cases[] = {{0, 19}, {1, 19}, {2, 10}, {3, 10}, {4, base}, {5, base}, {9, base}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.priority);
    seen = -100;
    Looper looper("nice", &recordNice, 10, c.priority);
    ASSERT_TRUE(looper.start());
    ASSERT_TRUE(test::pumpUntil([] { return seen != -100; }));
    EXPECT_EQ(seen, std::max(base, c.nice));
    looper.stop();
  }
}

}  // namespace
}  // namespace thread
}  // namespace util
}  // namespace orv
