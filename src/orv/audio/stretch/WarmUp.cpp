#include "orv/audio/stretch/WarmUp.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>

#include "orv/audio/stretch/Implementation.h"

namespace orv {
namespace audio {
namespace stretch {

namespace {

constexpr int CHANNELS = 2;
// Output scratch space for warming up a stretcher.
constexpr int SCRATCH_SIZE = 8192;
// Two pitch scales that give Rubber Band's resampler its largest phase tables (some 96000
// phases), found by trying many.
constexpr double LARGEST_PHASE_TABLES[] = {0.714285415, 0.290322875};

}  // namespace

void warmUp(::RubberBand::RubberBandStretcher& stretcher, double rateRatio, double timeRatio,
            double pitchScale, size_t largestInput, size_t largestPad) {
  juce::AudioBuffer<float> silence(CHANNELS, int(largestInput));
  juce::AudioBuffer<float> scratch(CHANNELS, SCRATCH_SIZE);
  silence.clear();
  const auto feed = [&](size_t count) {
    stretcher.process(silence.getArrayOfReadPointers(), std::clamp<size_t>(count, 1, largestInput),
                      false);
    for (int a; (a = stretcher.available()) > 0;)
      stretcher.retrieve(scratch.getArrayOfWritePointers(), size_t(std::min(a, SCRATCH_SIZE)));
  };
  for (const double speed : {MAXIMUM_SPEED_PERCENT, MINIMUM_SPEED_PERCENT})
    for (const double factor : {0.25, 4.0})
      for (const double nudge : {1.0, 0.999}) {
        stretcher.setTimeRatio(100.0 / speed / rateRatio);
        stretcher.setPitchScale(factor * nudge * rateRatio);
        for (int i = 0; i < 4; ++i)
          feed(stretcher.getSamplesRequired());
        if (speed == MAXIMUM_SPEED_PERCENT) {
          // The start pad, fed at once after a restart and resampled before stretching.
          // (Rubber Band reads past its resampling buffer when a single call brings more
          // than it has room for.)
          stretcher.setTimeRatio(1.0 / rateRatio);
          feed(std::min(stretcher.getPreferredStartPad(), size_t(largestPad)));
        }
      }
  for (const double scale : LARGEST_PHASE_TABLES) {
    stretcher.setTimeRatio(1.0);
    stretcher.setPitchScale(scale);
    feed(stretcher.getSamplesRequired());
  }
  stretcher.reset();
  stretcher.setTimeRatio(timeRatio);
  stretcher.setPitchScale(pitchScale);
}

}  // namespace stretch
}  // namespace audio
}  // namespace orv
