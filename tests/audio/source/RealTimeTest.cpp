// What the audio thread does in the chain's elements: no allocation and no logging in any
// block, whether it wraps, skips gaps, repeats a short selection, reports breaks or mixes a
// mono output. The allocations of this program are counted per thread.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "Harness.h"
#include "Ramp.h"
#include "orv/audio/source/Level.h"
#include "orv/audio/source/Selection.h"
#include "orv/audio/source/Timer.h"

namespace {

thread_local bool countAllocations = false;
thread_local long allocations = 0;

void* allocate(std::size_t size) {
  if (countAllocations)
    ++allocations;
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace orv {
namespace audio {
namespace source {
namespace {

struct RealTimeCase {
  std::string name;
  Selection::Ranges selection;
  int channels;
  int block;
};

TEST(RealTime, BlocksAllocateNothingAndLogNothing) {
  const std::vector<RealTimeCase> cases = {
      {"whole track, wrapping at its end", {{0, 5000}}, 2, 512},
      {"segments with gaps", {{100, 900}, {1500, 1700}, {4000, 4600}}, 2, 256},
      {"a selection shorter than a block", {{300, 310}}, 2, 512},
      {"only empty ranges", {{10, 10}, {40, 40}}, 2, 512},
      {"a mono device", {{100, 900}, {1500, 1700}}, 1, 1000},
      {"a block larger than the mono mix buffer", {{0, 3000}}, 1, 9000},
  };
  test::LogCapture capture;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* selection = new Selection(new Timer(new test::Ramp(5000)));
    Level level(selection);
    test::DiscontinuityLog breaks;
    breaks.seen.reserve(100000);
    selection->discontinuities()->addListener(&breaks);
    selection->setSelection(c.selection);
    juce::AudioBuffer<float> buffer(c.channels, c.block);

    allocations = 0;
    countAllocations = true;
    for (int i = 0; i < 100; ++i)
      level.getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
    countAllocations = false;

    EXPECT_EQ(allocations, 0);
    EXPECT_FALSE(breaks.seen.empty());
  }
  EXPECT_TRUE(capture.lines().empty()) << capture.lines().front().message;
}

}  // namespace
}  // namespace source
}  // namespace audio
}  // namespace orv
