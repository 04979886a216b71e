#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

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
//
// Threads: blocks are read by the thread that produces the stretcher's input (on a device the
// read-ahead's worker, or the audio thread when the ring runs short); every other method takes
// the wrapper's lock and may be called from any other thread, which then waits for a block
// under way.
class Selection : public Wrappy {
 public:
  using Ranges = orv::util::Range<SampleTime>::Vector;

  // Any thread.
  explicit Selection(juce::PositionableAudioSource* source);
  ~Selection() override;

  // The producing thread.
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
  // The wrapper's seek, then a Discontinuity at offset 0. A control thread.
  void setNextReadPosition(juce::int64 position) override;
  // The wrapped source's length: the whole track, not the selection. Any thread.
  juce::int64 getTotalLength() const override;
  // The selection always loops; setting it changes nothing. Any thread.
  bool isLooping() const override;
  void setLooping(bool looping) override;

  // A sorted, non-overlapping list of track-sample ranges. It takes effect at the next block.
  // A control thread.
  virtual void setSelection(const Ranges& ranges);
  // From the beginning of the first range played to the end of the last, gaps included; the
  // track's length when the whole track plays, 0 for an empty selection. Any thread.
  virtual SampleTime getCorrectTotalLength() const;

  // A copy of the ranges as they were given. Any thread.
  Ranges selection() const;

  // The track position played `frames` samples before the one a read from `position` plays
  // first: back through the ranges in the order they play, round from the first to the last.
  // `position` itself when nothing plays. Any thread.
  SampleTime before(SampleTime position, SampleTime frames) const;

  // The breaks in this source's samples. Broadcast under this source's lock: on the producing
  // thread while a block is read (with the offset into that block), and on the seeking thread
  // for a seek. A listener should only take note and return. Any thread.
  orv::util::Broadcaster<Discontinuity>* discontinuities() { return &discontinuities_; }

 private:
  Ranges selection_;
  // The ranges played: selection_ without empty ranges or negative times, touching ones joined.
  Ranges playing_;
  // Ranges were given but none can be played.
  bool wholeTrack_ = false;
  // The track position that follows on from the last sample read.
  SampleTime following_ = 0;
  orv::util::Broadcaster<Discontinuity> discontinuities_;
};

}  // namespace source
}  // namespace audio
}  // namespace orv
