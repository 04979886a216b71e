// The source wrapper and the silent source: what is passed down, how the wrapper's own
// position moves, and who owns the wrapped source.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orv/audio/source/Empty.h"
#include "orv/audio/source/Wrappy.h"
#include "support/audio/Ramp.h"

namespace orv {
namespace audio {
namespace source {
namespace {

using test::Ramp;

struct PositionCase {
  std::string name;
  SampleTime length;  // of the wrapped ramp; -1 for no source at all
  SampleTime start;
  int block;
  SampleTime end;
};

// The end position is start plus block, wrapped at the length: 990 + 20 = 1010 gives 10, and 980 +
// 20 = 1000 gives 0 rather than 1000. With a length of zero, or no source, there is nothing to
// wrap at and the position returns to 0.
TEST(Wrappy, PositionAdvancesByBlockAndWrapsAtTheLength) {
  const std::vector<PositionCase> cases = {
      {"inside", 1000, 10, 20, 30},
      {"across the end", 1000, 990, 20, 10},
      {"exactly to the end", 1000, 980, 20, 0},
      {"no source", -1, 50, 20, 0},
      {"empty source", 0, 50, 20, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Wrappy wrapper(c.length < 0 ? nullptr : new Ramp(c.length));
    wrapper.setNextReadPosition(c.start);
    // A seek is taken as given, even to 50 where the length is 0; only the following block brings
    // it back into range.
    EXPECT_EQ(wrapper.getNextReadPosition(), c.start);
    auto buffer = test::filled(2, c.block, 7.0f);
    wrapper.getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
    EXPECT_EQ(wrapper.getNextReadPosition(), c.end);
    // The -1 that stands for no source in the table is reported as length 0.
    EXPECT_EQ(wrapper.getTotalLength(), std::max<SampleTime>(c.length, 0));
  }
}

TEST(Wrappy, PassesBlocksAndSeeksDown) {
  auto* ramp = new Ramp(1000);
  Wrappy wrapper(ramp);
  wrapper.setNextReadPosition(500);
  EXPECT_EQ(ramp->getNextReadPosition(), 500);

  auto buffer = test::filled(2, 30, 7.0f);
  // The region covers samples 10 to 19 of a buffer of 30, so both positions must advance by 10,
  // the region's length and not the buffer's. Sample 10 holds the ramp's value at 500 and sample
  // 19 that at 509.
  wrapper.getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 10, 10));
  for (int i = 0; i < 30; ++i) {
    const bool inside = i >= 10 && i < 20;
    EXPECT_EQ(buffer.getSample(0, i), inside ? Ramp::value(500 + i - 10, 0) : 7.0f) << i;
    EXPECT_EQ(buffer.getSample(1, i), inside ? Ramp::value(500 + i - 10, 1) : 7.0f) << i;
  }
  EXPECT_EQ(ramp->getNextReadPosition(), 510);
  EXPECT_EQ(wrapper.getNextReadPosition(), 510);
  EXPECT_FALSE(wrapper.isLooping());
}

TEST(Wrappy, WithoutSourcePlaysSilenceInItsRegionOnly) {
  Wrappy wrapper(nullptr);
  EXPECT_EQ(wrapper.getSource(), nullptr);
  // The two getters differ without a source: getSource() gives null, while source() gives the
  // shared silent instance, so there is still something to play from.
  EXPECT_EQ(wrapper.source(), Empty::instance());
  EXPECT_FALSE(wrapper.isLooping());

  auto buffer = test::filled(2, 30, 7.0f);
  wrapper.getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 5, 20));
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 30; ++i)
      EXPECT_EQ(buffer.getSample(c, i), (i >= 5 && i < 25) ? 0.0f : 7.0f) << c << " " << i;
  EXPECT_EQ(wrapper.getNextReadPosition(), 0);
}

// Follows the flags that the ramps raise when deleted: replacing a source, clearing it and
// destroying the wrapper must each delete the one held, while setting the same pointer again must
// not.
TEST(Wrappy, OwnsItsSource) {
  bool firstDeleted = false;
  bool secondDeleted = false;
  auto* first = new Ramp(1000, &firstDeleted);
  {
    Wrappy wrapper(first);
    wrapper.setSource(first);
    EXPECT_FALSE(firstDeleted) << "setting the current source again must keep it";
    EXPECT_EQ(wrapper.getSource(), first);

    auto* second = new Ramp(2000, &secondDeleted);
    wrapper.setSource(second);
    EXPECT_TRUE(firstDeleted);
    EXPECT_EQ(wrapper.getSource(), second);
    EXPECT_EQ(wrapper.getTotalLength(), 2000);

    wrapper.setSource(nullptr);
    EXPECT_TRUE(secondDeleted);
    EXPECT_EQ(wrapper.source(), Empty::instance());

    // The flag was raised by the ramp just deleted, so it is cleared before it serves the third
    // one.
    secondDeleted = false;
    wrapper.setSource(new Ramp(3000, &secondDeleted));
  }
  EXPECT_TRUE(secondDeleted) << "the wrapper deletes its source with itself";
}

// A seek on the outer wrapper reaches the inner one, and each then counts the block for itself: 90
// + 30 = 120, which wraps to 20 at the length of 100.
TEST(Wrappy, ChainCountsEachElementInItsOwnPosition) {
  // The inner wrapper wraps at its length; the outer one, over it, at the same length.
  auto* inner = new Wrappy(new Ramp(100));
  Wrappy outer(inner);
  outer.setNextReadPosition(90);
  EXPECT_EQ(inner->getNextReadPosition(), 90);
  auto buffer = test::filled(2, 30, 0.0f);
  outer.getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
  EXPECT_EQ(outer.getNextReadPosition(), 20);
  EXPECT_EQ(inner->getNextReadPosition(), 20);
  // The ramp itself is not looping: past its end it gives -1.
  EXPECT_EQ(buffer.getSample(0, 9), 99.0f);
  // The block is passed down whole and not split at the wrap, so sample 9 is the ramp's last
  // value, 99, and those after it lie past its end.
  EXPECT_EQ(buffer.getSample(0, 10), -1.0f);
}

}  // namespace
}  // namespace source
}  // namespace audio
}  // namespace orv
