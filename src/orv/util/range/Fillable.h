#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

#include "orv/base/SampleTime.h"
#include "orv/util/range/Difference.h"
#include "orv/util/range/Range.h"

namespace orv {
namespace util {

// The first non-empty range of [0, length) that `filled` does not cover, searched from `time`
// on and then from 0; the empty range [time, time) when everything is filled. `time` is
// clamped to [0, length] first, so the result never leaves [0, length).
Range<SampleTime> firstEmptyRangeAfter(const Range<SampleTime>::Vector& filled, SampleTime time,
                                       SampleTime length);

// A buffer of length_ samples that is filled block by block in the background, and can say
// which of its ranges are already filled.
//
// Every member is guarded by lock_, which any thread may take through lock(). The slow part of
// filling, doFillNextBlock, runs without lock_, so other threads can ask hasFilled() while a
// block is being read: fillNextBlock claims the block under the lock, reads it outside, and
// merges it under the lock again. Only one fillNextBlock runs at a time. Do not call
// fillNextBlock while holding lock().
class Fillable {
 public:
  Fillable() = default;
  virtual ~Fillable() = default;

  // Forgets everything filled and moves the fill position to 0; the length stays. A block
  // being read while this happens is dropped when its read returns.
  virtual void reset();

  // Whether every sample of r is filled. A range running past the length wraps to the start.
  bool hasFilled(const Range<SampleTime>& r) const;

  // Whether [0, length) is filled; a buffer of length 0 is full.
  bool isFull() const;

  // Fills the first unfilled block at or after the fill position (wrapping to the start) and
  // returns how many samples were filled, 0 when nothing was. A fill position inside an
  // unfilled stretch is first moved back to the multiple of alignment_ before it, or to the
  // start of the stretch when that is nearer. When samples were filled and `begin` is given,
  // *begin receives where the filled block begins, which is the fill position only when that
  // lay at the start of an unfilled stretch or at a multiple of alignment_.
  SampleTime fillNextBlock(SampleTime* begin = nullptr);

  juce::CriticalSection& lock() const { return lock_; }
  SampleTime length() const;
  SampleTime position() const;
  // Moves the fill position: the next block is searched from here.
  void setPosition(SampleTime position);
  Range<SampleTime>::Vector filled() const;

 protected:
  // Fills the block, or a leading part of it, and returns how many samples were filled.
  // Called without lock_ held, from one thread at a time.
  virtual SampleTime doFillNextBlock(const Range<SampleTime>& block) = 0;

  // Called once the buffer has become full, with lock_ held: it must not wait for another
  // thread that needs the lock.
  virtual void onFilled() {}

  mutable juce::CriticalSection lock_;
  Range<SampleTime>::Vector filled_;
  // Written by the subclass, under lock_, when it learns the length of its source.
  SampleTime length_ = 0;
  SampleTime position_ = 0;
  // Set by the subclass: blocks begin at multiples of it where they can (see fillNextBlock).
  SampleTime alignment_ = 1;

 private:
  // Held across a whole fillNextBlock, so that blocks are read one at a time; taken before
  // lock_, never while holding it.
  juce::CriticalSection fillLock_;
  // Counts resets, so that a read that straddles one is not merged into the new contents.
  uint64_t generation_ = 0;
};

}  // namespace util
}  // namespace orv
