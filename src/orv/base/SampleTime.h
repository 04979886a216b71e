#pragma once

#include <cstdint>

namespace orv {

// A position or a length in samples, counted from the start of a track.
using SampleTime = int64_t;

// Samples per second.
using SampleRate = double;

}  // namespace orv
