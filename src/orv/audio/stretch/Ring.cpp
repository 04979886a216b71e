/*
 * Positions are running counts, reduced modulo the size only to find a slot, so a full ring and an
 * empty one stay distinct; push and pop work through write and copy.
 */
#include "orv/audio/stretch/Ring.h"

#include <algorithm>

namespace orv {
namespace audio {
namespace stretch {

Ring::Ring(int size) : size_(size), samples_(CHANNELS, size) { samples_.clear(); }

void Ring::write(const float* const* in, int count) {
  for (int i = 0; i < count;) {
    const int slot = int((end_ + i) % size_);
    // Stops at the end of the storage: with size 8, end_ 6 and count 5, 2 samples go to slot 6,
    // then 3 to slot 0.
    const int k = std::min(count - i, size_ - slot);
    for (int c = 0; c < CHANNELS; ++c)
      samples_.copyFrom(c, slot, in[c] + i, k);
    i += k;
  }
  end_ += count;
  // Keeps ready() within size_, so that the upper bound of the clamp in push() is never negative.
  start_ = std::max(start_, end_ - size_);
}

void Ring::copy(juce::int64 at, int count, float* const* out) const {
  for (int i = 0; i < count;) {
    const int slot = int((at + i) % size_);
    const int k = std::min(count - i, size_ - slot);
    for (int c = 0; c < CHANNELS; ++c)
      juce::FloatVectorOperations::copy(out[c] + i, samples_.getReadPointer(c, slot), k);
    i += k;
  }
}

int Ring::push(const juce::AudioBuffer<float>& frames, int from, int count) {
  // Clamped to the free room, so the write below never overwrites samples still waiting.
  const int k = std::clamp(count, 0, size_ - ready());
  if (k == 0)
    return 0;
  const float* in[CHANNELS] = {frames.getReadPointer(0, from), frames.getReadPointer(1, from)};
  write(in, k);
  return k;
}

int Ring::pop(float* const* out, int count) {
  const int k = std::clamp(count, 0, ready());
  copy(start_, k, out);
  start_ += k;
  return k;
}

}  // namespace stretch
}  // namespace audio
}  // namespace orv
