// The sample ring under the cross-fade and the take-over: the history read back by number
// across its wrap, and the queue's room, order and clearing across its wrap.

#include <gtest/gtest.h>

#include <vector>

#include "orv/audio/stretch/Ring.h"

namespace orv {
namespace audio {
namespace stretch {
namespace {

// Sample number `n` of the test's input: distinct in each channel.
float sample(int channel, juce::int64 n) { return float(channel * 100000 + n); }

// `count` samples numbered from `first` on.
juce::AudioBuffer<float> numbered(juce::int64 first, int count) {
  juce::AudioBuffer<float> buffer(Ring::CHANNELS, count);
  for (int c = 0; c < Ring::CHANNELS; ++c)
    for (int i = 0; i < count; ++i)
      buffer.setSample(c, i, sample(c, first + i));
  return buffer;
}

// Expects `count` samples of `buffer` to be numbered from `first` on.
void expectNumbered(const juce::AudioBuffer<float>& buffer, juce::int64 first, int count) {
  for (int c = 0; c < Ring::CHANNELS; ++c)
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(buffer.getSample(c, i), sample(c, first + i))
          << "channel " << c << ", sample " << i << " of those from " << first;
}

TEST(Ring, TheHistoryGivesBackTheLastSamplesWrittenByTheirNumberAcrossTheWrap) {
  Ring ring(100);
  // Writes of uneven lengths, the last of them longer than the ring, so that the wrap falls
  // inside writes and inside reads.
  juce::int64 written = 0;
  for (const int count : {30, 45, 1, 37, 150, 17}) {
    const juce::AudioBuffer<float> in = numbered(written, count);
    ring.write(in.getArrayOfReadPointers(), count);
    written += count;
    ASSERT_EQ(ring.end(), written);
  }
  juce::AudioBuffer<float> out(Ring::CHANNELS, 100);
  for (const juce::int64 at : {written - 100, written - 83, written - 17, written - 1}) {
    const int count = int(written - at);
    ring.copy(at, count, out.getArrayOfWritePointers());
    expectNumbered(out, at, count);
  }
}

struct QueueStep {
  int push;    // samples offered
  int pushed;  // how many fit
  int pop;     // samples asked for
  int popped;  // how many came
};

TEST(Ring, TheQueueTakesWhatFitsAndGivesItBackInOrderAcrossTheWrap) {
  // A ring of 64: room runs out while samples wait, and the read and write points both pass
  // the wrap several times.
  const std::vector<QueueStep> steps = {
      {50, 50, 20, 20},  // 30 waiting
      {50, 34, 0, 0},    // full at 64: only 34 fit
      {10, 0, 64, 64},   // no room; then all of it, across the wrap
      {40, 40, 50, 40},  // fewer come than asked for
      {63, 63, 1, 1},    // the write point wraps again
      {5, 2, 64, 64},
  };
  Ring ring(64);
  juce::int64 offered = 0, taken = 0;
  juce::AudioBuffer<float> out(Ring::CHANNELS, 64);
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const QueueStep& step = steps[i];
    const juce::AudioBuffer<float> in = numbered(offered, step.push);
    EXPECT_EQ(ring.push(in, 0, step.push), step.pushed);
    offered += step.pushed;
    EXPECT_EQ(ring.pop(out.getArrayOfWritePointers(), step.pop), step.popped);
    expectNumbered(out, taken, step.popped);
    taken += step.popped;
    EXPECT_EQ(ring.ready(), int(offered - taken));
  }
}

TEST(Ring, ClearedTheQueueGivesOnlyWhatIsPushedAfter) {
  Ring ring(64);
  ring.push(numbered(0, 40), 0, 40);
  ring.clear();
  EXPECT_EQ(ring.ready(), 0);
  // The room is whole again, and what comes is what follows the clearing.
  EXPECT_EQ(ring.push(numbered(1000, 64), 0, 64), 64);
  juce::AudioBuffer<float> out(Ring::CHANNELS, 64);
  ASSERT_EQ(ring.pop(out.getArrayOfWritePointers(), 64), 64);
  expectNumbered(out, 1000, 64);
}

}  // namespace
}  // namespace stretch
}  // namespace audio
}  // namespace orv
