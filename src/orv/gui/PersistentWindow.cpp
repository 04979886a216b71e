#include "orv/gui/PersistentWindow.h"

#include <algorithm>

#include "orv/base/Text.h"
#include "orv/gui/DialogLocker.h"
#include "orv/gui/WindowTitle.h"
#include "orv/util/thread/CallbackMessage.h"

namespace orv {
namespace gui {
namespace {

using SafeWindow = juce::Component::SafePointer<PersistentWindow>;

// Runs on the message thread; the window may be gone by then.
void restore(SafeWindow window, juce::String state) {
  if (window)
    window->setWindowState(state);
}

}  // namespace

PersistentWindow::PersistentWindow(const juce::String& name, const juce::Colour& background,
                                   int titleBarButtons, bool addToDesktop)
    : juce::DocumentWindow(name, background, titleBarButtons, addToDesktop) {
  setResizable(true, false);
  updateScreenLimit();
  const juce::Rectangle<int> work = getParentMonitorArea();
  setBounds((work.getWidth() - INITIAL_WIDTH) / 2, (work.getHeight() - INITIAL_HEIGHT) / 2,
            INITIAL_WIDTH, INITIAL_HEIGHT);
}

PersistentWindow::~PersistentWindow() = default;

void PersistentWindow::setName(const juce::String& name) {
  juce::DocumentWindow::setName(name);
  writeWindowTitle(getPeer(), getName());
}

void PersistentWindow::parentHierarchyChanged() {
  juce::DocumentWindow::parentHierarchyChanged();
  writeWindowTitle(getPeer(), getName());
}

void PersistentWindow::updateScreenLimit() {
  juce::BorderSize<int> frame;
  if (auto* peer = isOnDesktop() ? getPeer() : nullptr) {
    if (const auto size = peer->getFrameSizeIfPresent())
      frame = *size;
  }
  screenLimit_ = frame.subtractedFrom(getParentMonitorArea());
  setResizeLimits(MINIMUM_WIDTH, MINIMUM_HEIGHT, std::max(MINIMUM_WIDTH, screenLimit_.getWidth()),
                  std::max(MINIMUM_HEIGHT, screenLimit_.getHeight()));
}

void PersistentWindow::setWindowState(const juce::String& state) {
  // The frame is known only once the window is on the desktop, and the window may have been
  // restored onto another monitor.
  updateScreenLimit();
  if (state.isNotEmpty())
    restoreWindowStateFromString(state);
  updateScreenLimit();
  // A full-screen window covers its monitor: moving it below the margin would end full screen.
  if (isFullScreen())
    return;

  const juce::Rectangle<int> bounds = getBounds();
  const int width = std::min(std::max(bounds.getWidth(), MINIMUM_WIDTH), screenLimit_.getWidth());
  const int height =
      std::min(std::max(bounds.getHeight(), MINIMUM_HEIGHT), screenLimit_.getHeight());
  // JUCE's own title bar, min(height - 4, its height), stays below the margin too; a native
  // one counts as 0.
  const int top = getTitleBarHeight() + TOP_MARGIN;
  setBounds(std::max(bounds.getX(), LEFT_MARGIN - width), std::max(bounds.getY(), top), width,
            height);
}

void PersistentWindow::writeData() {
  // JUCE's modal loops block the other windows' input without disabling them: the dialog slot
  // tells whether a dialog is up. A window not on the screen has only JUCE's made-up state.
  if (!isShowing() || !isEnabled() || DialogLocker::isSlotHeld())
    return;
  const std::string state = getWindowStateAsString().toStdString();
  {
    const juce::ScopedLock lock(positionLock_);
    position_.set_juce_position(state);
  }
  requestWrite();
}

void PersistentWindow::resized() {
  juce::DocumentWindow::resized();
  writeData();
}

void PersistentWindow::moved() {
  // JUCE records the last position that was not full screen.
  juce::DocumentWindow::moved();
  writeData();
}

void PersistentWindow::closeButtonPressed() {
  if (auto* application = juce::JUCEApplicationBase::getInstance())
    application->systemRequestedQuit();
}

void PersistentWindow::operator()(const WindowPosition& position) {
  {
    const juce::ScopedLock lock(positionLock_);
    if (written_ && *written_ == position.juce_position())
      return;
    position_ = position;
  }
  util::thread::callback::post(
      util::thread::callback::make(&restore, self_, toJuce(position.juce_position())));
}

void PersistentWindow::doWriteGui() {
  WindowPosition position;
  {
    const juce::ScopedLock lock(positionLock_);
    position = position_;
    written_ = position.juce_position();
  }
  setProto(position, data::NOT_UNDOABLE);
}

}  // namespace gui
}  // namespace orv
