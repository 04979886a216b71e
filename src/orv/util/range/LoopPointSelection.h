#pragma once

// The selection that a track's loop points describe. Loop point k starts the segment that runs
// to loop point k + 1, or to the list's length for the last one, and its `selected` flag says
// whether that segment is selected.

#include "orv/base/SampleTime.h"
#include "orv/util/LoopPoint.pb.h"
#include "orv/util/range/Range.h"

namespace orv {
namespace audio {

// The time ranges of the segments whose `selected` flag equals `selected`, consecutive ones
// joined, as a normalised list inside [0, length). When nothing matches and `allowEmpty` is
// false, the whole track [0, length) counts as selected. Points out of time order are taken in
// time order; times outside [0, length) are clamped to it.
orv::util::Range<SampleTime>::Vector getTimeSelection(const orv::util::LoopPointList& list,
                                                      bool selected, bool allowEmpty);

// The segment that holds `time`: i - 1 for the first loop point i >= 1 whose time is greater
// than `time`, else the last loop point's; 0 for a list of at most one loop point. The points
// are taken in the order of the list, which keeps them in ascending order of time.
int segmentAt(const orv::util::LoopPointList& list, SampleTime time);

// The time range of segment `index` (0 .. size - 1): from its loop point's time to the next
// one's, or to the list's length for the last segment.
orv::util::Range<SampleTime> segmentRange(const orv::util::LoopPointList& list, int index);

// A copy of `list`, with its length and sample rate, that keeps only the loop points whose
// `selected` flag equals `selected`, in their order.
orv::util::LoopPointList getSelected(const orv::util::LoopPointList& list, bool selected);

// The two lists merged in time order, with first's sample rate and the larger length. A point
// of `second` within 0.05 seconds (at first's sample rate) of a point of `first` counts as the
// same point, and first's wins.
orv::util::LoopPointList addLoopPoints(const orv::util::LoopPointList& first,
                                       const orv::util::LoopPointList& second);

}  // namespace audio
}  // namespace orv
