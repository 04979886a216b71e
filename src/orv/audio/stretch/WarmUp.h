#pragma once

#include <cstddef>

namespace RubberBand {
class RubberBandStretcher;
}

namespace orv {
namespace audio {
namespace stretch {

// Rubber Band grows its buffers when it first meets a ratio that needs more (its output
// buffer, its resampler's filters and phase tables, the buffer for resampled input), and this
// would happen on the audio thread, after a retune or after a reset. It never shrinks them,
// not even in reset(). So a new stretcher is run here on silence at the ends of what the
// controls allow, speeds of 5 % and 200 % and 24 semitones either way at the given ratio of
// input to output rate, each pitch twice since its resampler alternates between two filter
// states; then it is reset and set to its real ratios.
// Inputs of up to `largestInput` samples, and a start pad fed at most `largestPad` at once.
// The thread building it, which may allocate.
void warmUp(::RubberBand::RubberBandStretcher& stretcher, double rateRatio, double timeRatio,
            double pitchScale, size_t largestInput, size_t largestPad);

}  // namespace stretch
}  // namespace audio
}  // namespace orv
