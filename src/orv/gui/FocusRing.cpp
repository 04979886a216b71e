/*
 * Draws the focus ring as a child component laid over the content, which lets clicks through. Tab
 * and mouse clicks switch `keyboard_`, focus changes set `target_`, and place() turns both into
 * the ring's visibility and bounds. Listeners on the target and its parents call place() again
 * when one of them moves or is shown or hidden.
 */
#include "orv/gui/FocusRing.h"

namespace orv {
namespace gui {
namespace {

const int RING = 2;
const juce::Colour RING_COLOUR(0xff1f6fd6);

}  // namespace

FocusRing::FocusRing(juce::Component* content) : content_(content) {
  setName("FocusRing");
  setInterceptsMouseClicks(false, false);
  setWantsKeyboardFocus(false);
  setAccessible(false);
  setAlwaysOnTop(true);
  content_->addChildComponent(this);
  content_->addKeyListener(this);
  // `true` also reports clicks on nested children, so a click on a control hides the ring too.
  content_->addMouseListener(this, true);
  content_->addComponentListener(this);
  juce::Desktop::getInstance().addFocusChangeListener(this);
}

FocusRing::~FocusRing() {
  juce::Desktop::getInstance().removeFocusChangeListener(this);
  unfollow();
  content_->removeComponentListener(this);
  content_->removeMouseListener(this);
  content_->removeKeyListener(this);
  content_->removeChildComponent(this);
}

void FocusRing::paint(juce::Graphics& g) {
  g.setColour(RING_COLOUR);
  // The stroke is centred on its path; insetting by half of RING keeps its full width inside the
  // bounds.
  g.drawRoundedRectangle(getLocalBounds().toFloat().reduced(RING / 2.0f), 3.0f,
                         static_cast<float>(RING));
}

bool FocusRing::keyPressed(const juce::KeyPress& key, juce::Component*) {
  // Only Tab and Shift+Tab: with Ctrl or Alt the key is the key map's.
  const juce::ModifierKeys modifiers = key.getModifiers();
  if (!key.isKeyCode(juce::KeyPress::tabKey) || modifiers.isCtrlDown() || modifiers.isAltDown())
    return false;
  keyboard_ = true;
  juce::Component* focused = juce::Component::getCurrentlyFocusedComponent();
  if (focused == nullptr || !content_->isParentOf(focused))
    focused = content_;
  focused->moveKeyboardFocusToSibling(!modifiers.isShiftDown());
  // Needed even if the focus stays put, since globalFocusChanged() does nothing for an unchanged
  // target.
  place();
  return true;
}

void FocusRing::mouseDown(const juce::MouseEvent&) {
  keyboard_ = false;
  place();
}

void FocusRing::globalFocusChanged(juce::Component* focused) {
  if (focused == target_.getComponent())
    return;
  unfollow();
  target_ = focused;
  follow(focused);
  place();
}

void FocusRing::componentBeingDeleted(juce::Component& component) {
  if (&component == target_.getComponent() || content_->isParentOf(&component)) {
    unfollow();
    target_ = nullptr;
    setVisible(false);
  }
}

void FocusRing::follow(juce::Component* focused) {
  // Stops below content_, which has had this listener since the constructor; unfollow() would
  // otherwise remove it.
  for (juce::Component* c = focused; c && c != content_; c = c->getParentComponent()) {
    c->addComponentListener(this);
    followed_.emplace_back(c);
  }
}

void FocusRing::unfollow() {
  for (auto& c : followed_)
    if (c)
      c->removeComponentListener(this);
  followed_.clear();
}

void FocusRing::place() {
  juce::Component* target = target_.getComponent();
  if (!keyboard_ || !target || target == content_ || !content_->isParentOf(target) ||
      !target->isShowing()) {
    setVisible(false);
    return;
  }
  const auto area = content_->getLocalArea(target, target->getLocalBounds()).expanded(RING);
  // A target at (0, 10) sized 80x20 expands to (-2, 8) sized 84x24; clipping to a larger content
  // leaves (0, 8) sized 82x24.
  setBounds(area.getIntersection(content_->getLocalBounds()));
  setVisible(true);
  toFront(false);
}

}  // namespace gui
}  // namespace orv
