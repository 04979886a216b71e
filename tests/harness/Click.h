#pragma once

// A real click for tests: a press and release of the left mouse button, delivered through the
// peer of the component's window as the windowing system would deliver it.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace orv {
namespace test {

// Clicks `target` at `point` (its centre by default), which must be on a window that is on the
// screen.
inline void clickThroughPeer(juce::Component* target,
                             std::optional<juce::Point<int>> point = std::nullopt) {
  ASSERT_NE(target, nullptr);
  juce::ComponentPeer* peer = target->getPeer();
  ASSERT_NE(peer, nullptr);
  const auto at = peer->getComponent()
                      .getLocalPoint(target, point.value_or(target->getLocalBounds().getCentre()))
                      .toFloat();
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
