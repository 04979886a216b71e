#include "orv/audio/util/Lateness.h"

#include <atomic>

namespace orv {
namespace audio {
namespace util {
namespace lateness {

namespace {

std::atomic<juce::uint32> lateCount{0};
// The millisecond counter at the last late block; valid once lateCount is above 0.
std::atomic<juce::uint32> lastLate{0};

static_assert(std::atomic<juce::uint32>::is_always_lock_free, "the audio thread may not wait");

}  // namespace

void reportLateBlock() noexcept {
  lastLate.store(juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
  lateCount.fetch_add(1, std::memory_order_release);
}

bool lateWithin(juce::uint32 milliseconds) noexcept {
  if (lateCount.load(std::memory_order_acquire) == 0)
    return false;
  // Unsigned differences stay right across the counter's wrap.
  return juce::Time::getMillisecondCounter() - lastLate.load(std::memory_order_relaxed) <
         milliseconds;
}

juce::uint32 lateBlocks() noexcept { return lateCount.load(std::memory_order_acquire); }

}  // namespace lateness
}  // namespace util
}  // namespace audio
}  // namespace orv
