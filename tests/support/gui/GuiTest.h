#pragma once

// Real windows for the GUI tests (under Xvfb) and mouse and key events sent through the
// window's peer, the way the windowing system's events reach a component.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "Harness.h"

namespace orv {
namespace test {

// Puts a component on the desktop as a window of its own, at (20, 20) with the given size,
// and waits until the window is mapped and has painted once. Takes it off on destruction,
// which must come before the content's.
class TestWindow {
 public:
  TestWindow(juce::Component* content, int width, int height) : content_(content) {
    EXPECT_TRUE(prepareXDisplay()) << "no X display: run the tests under xvfb-run";
    content_->setBounds(20, 20, width, height);
    content_->addToDesktop(0);
    content_->setVisible(true);
    watcher_ = std::make_unique<PaintWatcher>();
    content_->addAndMakeVisible(watcher_.get());
    watcher_->setBounds(0, 0, 1, 1);
    watcher_->setInterceptsMouseClicks(false, false);
    EXPECT_TRUE(pumpUntil([this] { return watcher_->painted > 0; }, 10000))
        << "the window never painted";
  }

  ~TestWindow() {
    content_->removeChildComponent(watcher_.get());
    content_->removeFromDesktop();
  }

  juce::ComponentPeer* peer() const { return content_->getPeer(); }

  // Gives `component` the keyboard focus, as a click into its window would.
  ::testing::AssertionResult focus(juce::Component* component) {
    const bool focused = pumpUntil(
        [component] {
          component->grabKeyboardFocus();
          return component->hasKeyboardFocus(true);
        },
        10000);
    if (focused)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << component->getName() << " never got the focus";
  }

  // Mouse events at a point of `target`, in its own coordinates.
  void mouseDown(juce::Component* target, juce::Point<float> point) {
    send(target, point, juce::ModifierKeys::leftButtonModifier);
  }
  void mouseDrag(juce::Component* target, juce::Point<float> point) {
    send(target, point, juce::ModifierKeys::leftButtonModifier);
  }
  void mouseUp(juce::Component* target, juce::Point<float> point) {
    send(target, point, juce::ModifierKeys());
  }
  void click(juce::Component* target, juce::Point<float> point) {
    mouseDown(target, point);
    mouseUp(target, point);
  }

  // Types the characters of `text` to the component that has the keyboard focus.
  void type(const juce::String& text) {
    for (const auto c : text)
      peer()->handleKeyPress(juce::KeyPress(static_cast<int>(c), juce::ModifierKeys(), c));
  }
  void press(const juce::KeyPress& key) { peer()->handleKeyPress(key); }

 private:
  // Counts its paints: the window has painted once this one has.
  struct PaintWatcher : juce::Component {
    void paint(juce::Graphics&) override { ++painted; }
    int painted = 0;
  };

  void send(juce::Component* target, juce::Point<float> point, juce::ModifierKeys buttons) {
    const auto inPeer = content_->getLocalPoint(target, point);
    time_ += 20;
    peer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, inPeer, buttons,
                             juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, time_);
  }

  juce::Component* const content_;
  std::unique_ptr<PaintWatcher> watcher_;
  juce::int64 time_ = juce::Time::currentTimeMillis();
};

}  // namespace test
}  // namespace orv
