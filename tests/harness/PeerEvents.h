#pragma once

// Input to real windows as their peers receive it from the display.

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv {
namespace test {

// Clicks a component through the peer of its window, as a press and release of the mouse in
// its middle. The component must be on the screen.
inline void clickThroughPeer(juce::Component* target) {
  juce::ComponentPeer* peer = target->getPeer();
  const auto at =
      peer->getComponent().getLocalPoint(target, target->getLocalBounds().getCentre()).toFloat();
  static juce::int64 time = juce::Time::currentTimeMillis();
  for (const auto buttons :
       {juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys()}) {
    time += 20;
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, buttons,
                           juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, time);
  }
}

}  // namespace test
}  // namespace orv
