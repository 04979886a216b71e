#pragma once

// The name a control gives JUCE's accessibility (its title): its caption where it has one;
// otherwise the short title that starts its tooltip, before the colon ("Master Tune Slider:
// Master tune is ..." gives "Master Tune Slider"), or the whole tooltip when it has no colon.

#include <juce_core/juce_core.h>

namespace orv {
namespace gui {

inline juce::String tooltipTitle(const juce::String& tooltip) {
  const int colon = tooltip.indexOfChar(':');
  return (colon < 0 ? tooltip : tooltip.substring(0, colon)).trim();
}

}  // namespace gui
}  // namespace orv
