#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace orv {
namespace audio {
namespace stretch {

// Stereo samples in a ring of fixed size, counted from the first ever written. It serves
// both as a queue (push and pop: the samples a cross-fade fades out) and as a history that
// keeps the last size() samples written (write and copy: the input a take-over goes over
// again). Nothing allocates after it is built. One thread at a time: the one holding the
// stretchers' lock.
class Ring {
 public:
  static constexpr int CHANNELS = 2;

  explicit Ring(int size);

  int size() const { return size_; }
  // How many samples were ever written, and how many of them wait to be popped.
  juce::int64 end() const { return end_; }
  int ready() const { return int(end_ - start_); }

  // Appends `count` samples, overwriting the oldest beyond size().
  void write(const float* const* in, int count);
  // Copies `count` samples from number `at` on, which must still be held.
  void copy(juce::int64 at, int count, float* const* out) const;

  // Appends as many of `count` samples of `frames` from `from` on as there is room for beside
  // those waiting; how many.
  int push(const juce::AudioBuffer<float>& frames, int from, int count);
  // Takes up to `count` of the samples waiting; how many.
  int pop(float* const* out, int count);
  // Drops the samples waiting.
  void clear() { start_ = end_; }

 private:
  const int size_;
  juce::AudioBuffer<float> samples_;
  juce::int64 end_ = 0;
  juce::int64 start_ = 0;
};

}  // namespace stretch
}  // namespace audio
}  // namespace orv
