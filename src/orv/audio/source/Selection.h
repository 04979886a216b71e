#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

#include "orv/audio/source/Discontinuity.h"
#include "orv/audio/source/Wrappy.h"
#include "orv/base/SampleTime.h"
#include "orv/util/Broadcaster.h"
#include "orv/util/range/Range.h"

namespace orv {
namespace audio {
namespace source {

// The chain element that plays only the selected time ranges, in track samples: at the end of
// one range it goes on at the beginning of the next, and after the last it wraps to the first,
// so the selection loops for ever. A position in a gap moves on to the next range at the next
// block.
//
// Ranges that are empty or lie before 0 are never played. A selection given only such ranges
// plays the whole track; a selection with no ranges at all plays silence.
//
// Every break in the samples it gives (a seek, a gap skipped, a wrap to the first range) is
// broadcast as a Discontinuity, so that the stretcher above can start afresh.
class Selection : public Wrappy {
 public:
  using Ranges = orv::util::Range<SampleTime>::Vector;

  explicit Selection(juce::PositionableAudioSource* source);
  ~Selection() override;

  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
  // The wrapper's seek, then a Discontinuity at offset 0.
  void setNextReadPosition(juce::int64 position) override;
  // The wrapped source's length: the whole track, not the selection.
  juce::int64 getTotalLength() const override;
  // The selection always loops; setting it changes nothing.
  bool isLooping() const override;
  void setLooping(bool looping) override;

  // A sorted, non-overlapping list of track-sample ranges. It takes effect at the next block.
  virtual void setSelection(const Ranges& ranges);
  // From the beginning of the first range played to the end of the last, gaps included; the
  // track's length when the whole track plays, 0 for an empty selection.
  virtual SampleTime getCorrectTotalLength() const;

  // A copy of the ranges as they were given.
  Ranges selection() const;

  // The track position played `frames` samples before the one a read from `position` plays
  // first: back through the ranges in the order they play, round from the first to the last.
  // `position` itself when nothing plays.
  SampleTime before(SampleTime position, SampleTime frames) const;

  // Frames read through this source since it began, and that count at its last seek: a count
  // taken at any moment, minus one of these, is how far back before() may go from the read
  // position and stay among the samples read since. Any thread.
  SampleTime framesRead() const { return framesRead_.load(std::memory_order_acquire); }
  SampleTime framesReadAtSeek() const { return framesAtSeek_.load(std::memory_order_acquire); }

  // The breaks in this source's samples. Broadcast under this source's lock: on the audio
  // thread while a block is read (with the offset into that block), and on the seeking thread
  // for a seek. A listener should only take note and return.
  orv::util::Broadcaster<Discontinuity>* discontinuities() { return &discontinuities_; }

 private:
  Ranges selection_;
  // The ranges played: selection_ without empty ranges or negative times, touching ones joined.
  Ranges playing_;
  // Ranges were given but none can be played.
  bool wholeTrack_ = false;
  // The track position that follows on from the last sample read.
  SampleTime following_ = 0;
  // Written under the lock, read without it.
  std::atomic<SampleTime> framesRead_{0};
  std::atomic<SampleTime> framesAtSeek_{0};
  orv::util::Broadcaster<Discontinuity> discontinuities_;
};

}  // namespace source
}  // namespace audio
}  // namespace orv
