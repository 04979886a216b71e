#include "orv/audio/source/Selection.h"

#include <algorithm>
#include <utility>

#include "orv/util/range/Difference.h"

namespace orv {
namespace audio {
namespace source {

namespace {

using TimeRange = util::Range<SampleTime>;

// The ranges that can be played, sorted, with overlapping and touching ones joined.
Selection::Ranges playable(const Selection::Ranges& ranges) {
  Selection::Ranges kept;
  kept.reserve(ranges.size());
  for (TimeRange r : ranges) {
    r.begin = std::max<SampleTime>(r.begin, 0);
    if (r.begin < r.end)
      kept.push_back(r);
  }
  std::sort(kept.begin(), kept.end(),
            [](const TimeRange& a, const TimeRange& b) { return a.begin < b.begin; });
  Selection::Ranges joined;
  joined.reserve(kept.size());
  for (const TimeRange& r : kept)
    util::mergeAtEnd(&joined, r);
  return joined;
}

}  // namespace

Selection::Selection(juce::PositionableAudioSource* source) : Wrappy(source) {}

Selection::~Selection() = default;

void Selection::setSelection(const Ranges& ranges) {
  Ranges given = ranges;
  Ranges playing = playable(ranges);
  const bool wholeTrack = !ranges.empty() && playing.empty();
  {
    const juce::ScopedLock sl(lock_);
    selection_.swap(given);
    playing_.swap(playing);
    wholeTrack_ = wholeTrack;
  }
  // The previous lists are freed here, outside the lock.
}

Selection::Ranges Selection::selection() const {
  const juce::ScopedLock sl(lock_);
  return selection_;
}

SampleTime Selection::getCorrectTotalLength() const {
  const juce::ScopedLock sl(lock_);
  if (!playing_.empty())
    return playing_.back().end - playing_.front().begin;
  return wholeTrack_ ? std::max<SampleTime>(Wrappy::getTotalLength(), 0) : 0;
}

SampleTime Selection::before(SampleTime position, SampleTime frames) const {
  const juce::ScopedLock sl(lock_);
  Ranges whole;
  const Ranges* ranges = &playing_;
  if (playing_.empty() && wholeTrack_ && Wrappy::getTotalLength() > 0) {
    whole.push_back({0, Wrappy::getTotalLength()});
    ranges = &whole;
  }
  if (ranges->empty() || frames <= 0)
    return position;
  // Where a read from the position starts, as getNextAudioBlock finds it.
  const auto& r = *ranges;
  size_t i = static_cast<size_t>(
      std::partition_point(r.begin(), r.end(),
                           [position](const TimeRange& range) { return range.end <= position; }) -
      r.begin());
  if (i == r.size()) {
    i = 0;
    position = r[0].begin;
  } else {
    position = std::max(position, r[i].begin);
  }
  // A selection shorter than `frames` is gone round as often as it takes.
  const SampleTime length = [&] {
    SampleTime total = 0;
    for (const TimeRange& range : r)
      total += range.end - range.begin;
    return total;
  }();
  frames %= length;
  while (frames > position - r[i].begin) {
    frames -= position - r[i].begin;
    i = (i == 0 ? r.size() : i) - 1;
    position = r[i].end;
  }
  return position - frames;
}

juce::int64 Selection::getTotalLength() const { return Wrappy::getTotalLength(); }

bool Selection::isLooping() const { return true; }

void Selection::setLooping(bool) {}

void Selection::setNextReadPosition(juce::int64 position) {
  const juce::ScopedLock sl(lock_);
  Wrappy::setNextReadPosition(position);
  following_ = position;
  framesAtSeek_.store(framesRead_.load(std::memory_order_relaxed), std::memory_order_release);
  discontinuities_.broadcast({0, position});
}

void Selection::getNextAudioBlock(const juce::AudioSourceChannelInfo& info) {
  const juce::ScopedLock sl(lock_);
  if (info.numSamples <= 0)
    return;

  // Works on the lists in place: the lock keeps them still, and a block allocates nothing.
  const TimeRange* ranges = playing_.data();
  size_t count = playing_.size();
  TimeRange whole{0, 0};
  if (count == 0 && wholeTrack_) {
    whole.end = Wrappy::getTotalLength();
    if (whole.end > 0) {
      ranges = &whole;
      count = 1;
    }
  }
  if (count == 0) {
    info.clearActiveBufferRegion();
    return;
  }

  // The range that ends after the position: from the position when it lies inside, from its
  // beginning when the position lies in the gap before it, from the first after the last.
  const SampleTime position = position_;
  size_t i = static_cast<size_t>(
      std::partition_point(ranges, ranges + count,
                           [position](const TimeRange& r) { return r.end <= position; }) -
      ranges);
  SampleTime start;
  if (i == count) {
    i = 0;
    start = ranges[0].begin;
  } else {
    start = std::max(position, ranges[i].begin);
  }

  // Every range holds at least one sample, so every pass reads at least one.
  for (int offset = 0; offset < info.numSamples;) {
    const int n =
        static_cast<int>(std::min<SampleTime>(ranges[i].end - start, info.numSamples - offset));
    if (start != following_)
      discontinuities_.broadcast({offset, start});
    Wrappy::setNextReadPosition(start);
    Wrappy::getNextAudioBlock(
        juce::AudioSourceChannelInfo(info.buffer, info.startSample + offset, n));
    following_ = start + n;
    framesRead_.store(framesRead_.load(std::memory_order_relaxed) + n, std::memory_order_release);
    offset += n;
    if (++i == count)
      i = 0;
    start = ranges[i].begin;
  }
}

}  // namespace source
}  // namespace audio
}  // namespace orv
