#pragma once

// The keyboard focus drawn: a ring around whichever control inside a window's content has the
// focus, shown once the focus is moved with Tab or Shift+Tab and gone at the next click, as
// desktop programs draw it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orv {
namespace gui {

class FocusRing : public juce::Component,
                  public juce::KeyListener,
                  private juce::FocusChangeListener,
                  private juce::ComponentListener {
 public:
  // Over `content` (not owned, outliving this) as its child: moves the focus at Tab and
  // Shift+Tab pressed in it, and follows the focus inside it.
  explicit FocusRing(juce::Component* content);
  ~FocusRing() override;

  // The control the ring is drawn around; null while none is shown.
  juce::Component* target() const { return isVisible() ? target_.getComponent() : nullptr; }

  void paint(juce::Graphics& g) override;
  bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;
  using juce::Component::keyPressed;
  void mouseDown(const juce::MouseEvent& event) override;

 private:
  void globalFocusChanged(juce::Component* focused) override;
  void componentMovedOrResized(juce::Component&, bool, bool) override { place(); }
  void componentVisibilityChanged(juce::Component&) override { place(); }
  void componentBeingDeleted(juce::Component& component) override;

  // Listens to `focused` and its parents up to the content, whose moves move the ring.
  void follow(juce::Component* focused);
  void unfollow();
  void place();

  juce::Component* const content_;
  juce::Component::SafePointer<juce::Component> target_;
  std::vector<juce::Component::SafePointer<juce::Component>> followed_;
  // Set by Tab and Shift+Tab, cleared by a click: whether the focus is to be seen.
  bool keyboard_ = false;
};

}  // namespace gui
}  // namespace orv
