#pragma once

#include <atomic>
#include <cstdint>

#include "orv/base/SampleTime.h"

namespace orv {
namespace audio {

// One frame of Channels interleaved samples.
template <typename Sample, int Channels>
struct InterleavedFrame {
  Sample sample[Channels];
};

// The track in memory is stored as 16-bit stereo, and these are the only conversions between
// it and the rest of the audio: from the 32-bit integers and the floats that file readers
// deliver, and back to float for playback. All three are defined for every input.

// A full-range 32-bit sample divided by 65536, rounded toward zero.
inline short shortFromInt(int32_t v) { return static_cast<short>(v / 65536); }

// floor((x + 1) * 65535 / 2 - 32768) in single precision, clamped to the 16-bit range, so that
// 1.0 gives 32767 and -1.0 gives -32768. NaN counts as 0.0, which gives -1.
short shortFromFloat(float x);

// ((s + 32768) / 65535) * 2 - 1 in single precision: -32768 gives -1.0 and 32767 gives 1.0.
inline float floatFromShort(short s) {
  return ((static_cast<float>(s) + 32768.0f) / 65535.0f) * 2.0f - 1.0f;
}

// A growable array of frames in one block from the C allocator. The storage only ever grows;
// a shorter length keeps it.
//
// Beside the frames it keeps one bit per frame that says whether the frame holds data yet, so
// that a reader never takes uninitialised memory or an earlier track's frames for audio. The
// bits may be set and read from different threads at once: a writer stores its frames and
// then marks them, a reader looks at the mark before it reads a frame. Changing the length
// must not overlap with any other use.
template <typename Frame>
class Frames {
 public:
  Frames() = default;
  ~Frames();
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;

  // Number of valid frames.
  SampleTime length() const { return length_; }
  // Number of frames the storage holds.
  SampleTime allocated() const { return allocated_; }
  Frame* frames() { return frames_; }
  const Frame* frames() const { return frames_; }

  // Makes the array n frames long, growing the storage when it is too small. Frames beyond
  // the old length come unmarked. Grown from length 0, the storage is new: nothing is copied. A
  // length that is negative, that the allocator refuses, that would take more than half of the
  // machine's memory or more than the memory the system has available now fails with an error
  // logged, and then nothing changes.
  bool setLength(SampleTime n);

  // The largest length setLength accepts on this machine.
  static SampleTime maximumLength();

  // Marks [begin, end) as holding data; the frames must have been written before.
  void markFilled(SampleTime begin, SampleTime end);
  // Unmarks every frame.
  void clearFilled();
  bool isFilled(SampleTime i) const { return (filledWord(i / 64) >> (i % 64)) & 1; }
  // The marks of frames [64 * word, 64 * word + 64), frame 64 * word in the lowest bit.
  uint64_t filledWord(SampleTime word) const {
    return filled_[word].load(std::memory_order_acquire);
  }

 private:
  static SampleTime words(SampleTime frames) { return (frames + 63) / 64; }
  void clearFilled(SampleTime begin, SampleTime end);

  SampleTime length_ = 0;
  SampleTime allocated_ = 0;
  Frame* frames_ = nullptr;
  // One bit per allocated frame; the bits of frames past the length are always clear.
  std::atomic<uint64_t>* filled_ = nullptr;
};

static_assert(sizeof(InterleavedFrame<short, 2>) == 4, "a stereo frame is two 16-bit samples");

extern template class Frames<InterleavedFrame<short, 2>>;

}  // namespace audio
}  // namespace orv
