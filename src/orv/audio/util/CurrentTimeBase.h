#pragma once

#include "orv/base/SampleTime.h"
#include "orv/util/range/Range.h"

namespace orv {
namespace audio {
namespace util {

// Playback time as the fill thread sees it: where the listener is, where they asked to go and
// what they selected, so that the track is read into memory in the order it will be heard.
// Every operation may be called from the fill thread, which holds none of its own locks then.
class CurrentTimeBase {
 public:
  virtual ~CurrentTimeBase() = default;

  // Moves playback to `time`; while that part of the track is not in memory yet, it may only
  // note the time as a pending jump.
  virtual void jumpToTime(SampleTime time) = 0;

  // The target of the pending jump, negative when no jump is pending.
  virtual SampleTime requestedTime() const = 0;

  // The time ranges of the selected segments, sorted and not overlapping.
  virtual orv::util::Range<SampleTime>::Vector timeSelection() const = 0;

  // The current play position.
  virtual SampleTime time() const = 0;
};

}  // namespace util
}  // namespace audio
}  // namespace orv
