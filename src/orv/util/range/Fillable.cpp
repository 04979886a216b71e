#include "orv/util/range/Fillable.h"

#include <glog/logging.h>

#include <algorithm>
#include <atomic>

namespace orv {
namespace util {

namespace {

// How many times an empty gap may still be reported, for the whole process.
std::atomic<int> emptyDiffReportsLeft{4};

Range<SampleTime> firstNonEmpty(const Range<SampleTime>::Vector& gaps) {
  for (const Range<SampleTime>& gap : gaps) {
    if (gap.begin != gap.end)
      return gap;
    if (emptyDiffReportsLeft.fetch_sub(1) > 0)
      LOG(ERROR) << "Found an empty diff";
  }
  return {0, 0};
}

}  // namespace

Range<SampleTime> firstEmptyRangeAfter(const Range<SampleTime>::Vector& filled, SampleTime time,
                                       SampleTime length) {
  length = std::max<SampleTime>(length, 0);
  time = std::clamp<SampleTime>(time, 0, length);

  Range<SampleTime> gap = firstNonEmpty(difference(Range<SampleTime>{time, length}, filled));
  if (gap.empty())
    gap = firstNonEmpty(difference(Range<SampleTime>{0, time}, filled));
  return gap.empty() ? Range<SampleTime>{time, time} : gap;
}

void Fillable::reset() {
  const juce::ScopedLock sl(lock_);
  filled_.clear();
  position_ = 0;
  ++generation_;
}

bool Fillable::isFull() const {
  const juce::ScopedLock sl(lock_);
  if (length_ <= 0)
    return true;
  return !filled_.empty() && filled_.front().begin <= 0 && filled_.front().end >= length_;
}

bool Fillable::hasFilled(const Range<SampleTime>& r) const {
  const juce::ScopedLock sl(lock_);
  if (isFull())
    return true;
  if (r.begin >= length_) {
    const SampleTime laps = r.begin / length_;
    return hasFilled({r.begin - laps * length_, r.end - laps * length_});
  }
  if (r.end > length_)
    return hasFilled({r.begin, length_}) && hasFilled({0, r.end - length_});
  return difference(r, filled_).empty();
}

SampleTime Fillable::fillNextBlock(SampleTime* begin) {
  const juce::ScopedLock fill(fillLock_);

  Range<SampleTime> block;
  SampleTime claimedPosition;
  uint64_t generation;
  // How far the block was moved back from where it was found.
  SampleTime shift = 0;
  {
    const juce::ScopedLock sl(lock_);
    if (isFull())
      return 0;
    block = firstEmptyRangeAfter(filled_, position_, length_);
    if (block.end <= block.begin) {
      LOG(ERROR) << "Getting an empty range";
      return 0;
    }
    // Back to the multiple of alignment_ before it, as far as that is unfilled.
    const SampleTime aligned = block.begin - block.begin % alignment_;
    if (aligned < block.begin) {
      SampleTime start = aligned;
      for (const Range<SampleTime>& r : filled_)
        if (r.end <= block.begin)
          start = std::max(start, r.end);
        else
          break;
      shift = block.begin - start;
      block.begin = start;
    }
    claimedPosition = position_;
    generation = generation_;
  }

  SampleTime n = doFillNextBlock(block);

  const juce::ScopedLock sl(lock_);
  if (n <= 0) {
    LOG(ERROR) << "Couldn't fill range";
    return 0;
  }
  if (generation != generation_)
    return 0;  // reset while reading: the samples belong to the previous source

  n = std::min(n, block.size());
  filled_ = merge(filled_, Range<SampleTime>::Vector{{block.begin, block.begin + n}});
  if (isFull())
    onFilled();
  if (begin)
    *begin = block.begin;

  // Someone who moved the fill position while the block was read wants filling to go on
  // from there.
  if (position_ == claimedPosition) {
    position_ += n - shift;
    if (position_ > length_)
      position_ -= length_;
  }
  return n;
}

SampleTime Fillable::length() const {
  const juce::ScopedLock sl(lock_);
  return length_;
}

SampleTime Fillable::position() const {
  const juce::ScopedLock sl(lock_);
  return position_;
}

void Fillable::setPosition(SampleTime position) {
  const juce::ScopedLock sl(lock_);
  position_ = position;
}

Range<SampleTime>::Vector Fillable::filled() const {
  const juce::ScopedLock sl(lock_);
  return filled_;
}

}  // namespace util
}  // namespace orv
