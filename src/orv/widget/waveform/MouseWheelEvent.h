#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv {
namespace widget {
namespace waveform {

// One movement of the mouse wheel over the waveform: the event and the wheel's deltas as
// juce::MouseWheelDetails gives them.
struct MouseWheelEvent {
  const juce::MouseEvent& event;
  float deltaX;
  float deltaY;
};

}  // namespace waveform
}  // namespace widget
}  // namespace orv
