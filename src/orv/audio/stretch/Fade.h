#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace orv {
namespace audio {
namespace stretch {

// The gain of the incoming sound at `position` of a fade `length` samples long: a raised cosine
// from 0 to 1, with the outgoing one at 1 minus it, so that two copies of one signal add up to
// it unchanged and the mix never exceeds the louder of the two.
inline float fadeIn(int position, int length) {
  return float(0.5 - 0.5 * std::cos(juce::MathConstants<double>::pi * (position + 0.5) / length));
}

}  // namespace stretch
}  // namespace audio
}  // namespace orv
