#pragma once

#include <cstdint>

namespace orv {

// The narrowest time range the waveform shows, and the earliest time a loop point can be
// dragged to, in samples.
constexpr int64_t SMALLEST_TIME_SAMPLES = 10000;

}  // namespace orv
