#pragma once

#include <atomic>
#include <cstdint>
#include <map>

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
// Beside the frames it keeps one mark per unit of UNIT frames that says whether every frame of
// the unit holds data yet, so that a reader never takes uninitialised memory or an earlier
// track's frames for audio. The last unit ends at the length and may be shorter. A unit is
// marked only once all of its frames have been marked filled, in one call or in several: the
// writer remembers the frames of units it has written only in part.
//
// The marks may be set and read from different threads at once: a writer stores its frames and
// then marks them, a reader looks at the mark before it reads a frame. There is one writer at a
// time: calls of markFilled must not overlap. The length may be read at any time; changing it or
// clearing the marks must not overlap with any other use.
template <typename Frame>
class Frames {
 public:
  // Frames per mark.
  static constexpr SampleTime UNIT = 64;

  Frames() = default;
  ~Frames();
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;

  // Number of valid frames.
  SampleTime length() const { return length_.load(std::memory_order_acquire); }
  // Number of frames the storage holds.
  SampleTime allocated() const { return allocated_; }
  Frame* frames() { return frames_; }
  const Frame* frames() const { return frames_; }

  // Makes the array n frames long, growing the storage when it is too small. Frames beyond
  // the old length come unmarked, and so does the unit they share with frames before it. Grown
  // from length 0, the storage is new: nothing is copied. A length that is negative, that the
  // allocator refuses, that would take more than half of the machine's memory or more than the
  // memory the system has available now fails with an error logged, and then nothing changes.
  bool setLength(SampleTime n);

  // The largest length setLength accepts on this machine.
  static SampleTime maximumLength();

  // Records that [begin, end) holds data; the frames must have been written before. Marks each
  // unit whose frames have all been recorded so.
  void markFilled(SampleTime begin, SampleTime end);
  // Unmarks every frame.
  void clearFilled();
  // Whether frame i's unit is marked, and so frame i holds data; 0 <= i < length().
  bool isFilled(SampleTime i) const {
    const SampleTime unit = i / UNIT;
    return (word(unit / 64) >> (unit % 64)) & 1;
  }
  // Whether every frame of [begin, end) holds data, for 0 <= begin <= end <= length(); an empty
  // range does.
  bool isFilled(SampleTime begin, SampleTime end) const;

 private:
  // Units of `frames` frames, and words of marks for them.
  static SampleTime units(SampleTime frames) { return (frames + UNIT - 1) / UNIT; }
  static SampleTime words(SampleTime frames) { return (units(frames) + 63) / 64; }
  uint64_t word(SampleTime w) const { return filled_[w].load(std::memory_order_acquire); }
  // The bits of the frames of `unit` within the length, frame UNIT * unit in the lowest bit.
  uint64_t framesOf(SampleTime unit) const;
  void mark(SampleTime unit) {
    filled_[unit / 64].fetch_or(uint64_t{1} << (unit % 64), std::memory_order_release);
  }
  void unmark(SampleTime unit) {
    filled_[unit / 64].fetch_and(~(uint64_t{1} << (unit % 64)), std::memory_order_relaxed);
  }
  // Unmarks the frames of [begin, end), and forgets the ones written of units in part.
  void clearFilled(SampleTime begin, SampleTime end);

  // Atomic, as the audio thread asks for the length of a track that a switch may be resizing.
  std::atomic<SampleTime> length_{0};
  SampleTime allocated_ = 0;
  Frame* frames_ = nullptr;
  // One bit per unit of the allocated frames; the bits of units past the length are always
  // clear.
  std::atomic<uint64_t>* filled_ = nullptr;
  // The units written only in part, each with the bits of its frames that hold data: only the
  // writer uses it.
  std::map<SampleTime, uint64_t> partial_;
};

static_assert(sizeof(InterleavedFrame<short, 2>) == 4, "a stereo frame is two 16-bit samples");

extern template class Frames<InterleavedFrame<short, 2>>;

}  // namespace audio
}  // namespace orv
