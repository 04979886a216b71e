#pragma once

// Test programs may share one display (ORV_TEST_SHARED_DISPLAY), and a window of another one may
// take the keyboard focus at any time. A label's editor that loses the focus closes, keeping its
// text: a test that types several keys into one edit notes whether that happened and then runs
// again.

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv {
namespace test {

// Notes whether the keyboard focus left `component` while it existed.
class FocusWatch : public juce::FocusChangeListener {
 public:
  explicit FocusWatch(juce::Component* component) : component_(component) {
    juce::Desktop::getInstance().addFocusChangeListener(this);
  }
  ~FocusWatch() override { juce::Desktop::getInstance().removeFocusChangeListener(this); }

  void globalFocusChanged(juce::Component* focused) override {
    if (focused != component_)
      lost_ = true;
  }

  // Also asks the component itself: the desktop tells of changes asynchronously.
  bool lost() const { return lost_ || !component_ || !component_->hasKeyboardFocus(false); }

 private:
  juce::Component::SafePointer<juce::Component> component_;
  bool lost_ = false;
};

// How often a test runs again after another window took the focus.
constexpr int FOCUS_ATTEMPTS = 5;

}  // namespace test
}  // namespace orv
