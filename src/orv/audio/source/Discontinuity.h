#pragma once

#include "orv/base/SampleTime.h"

namespace orv {
namespace audio {
namespace source {

// A break in the samples a source gives: from here on they no longer follow on from the ones
// before, so whatever keeps state across samples (the time stretcher) should start afresh.
struct Discontinuity {
  // Samples into the block being read at which the new material begins. A seek has 0: the
  // break comes before the next block.
  int offset;
  // The track position the samples go on from.
  SampleTime position;

  bool operator==(const Discontinuity& d) const {
    return offset == d.offset && position == d.position;
  }
};

}  // namespace source
}  // namespace audio
}  // namespace orv
