#include "orv/gui/PersistentWindow.h"

#include <algorithm>

#include "orv/base/Text.h"
#include "orv/gui/DialogLocker.h"
#include "orv/gui/WindowManager.h"
#include "orv/gui/WindowTitle.h"
#include "orv/util/thread/CallbackMessage.h"

namespace orv {
namespace gui {
namespace {

using SafeWindow = juce::Component::SafePointer<PersistentWindow>;

bool sameSize(const juce::Rectangle<int>& a, const juce::Rectangle<int>& b) {
  return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight();
}

// Runs on the message thread; the window may be gone by then.
void restore(SafeWindow window, juce::String state) {
  if (window)
    window->setWindowState(state);
}

// The work area of the monitor that shows most of the window; empty with no display at all,
// where JUCE's getParentMonitorArea() would read through a null display.
juce::Rectangle<int> monitorArea(const juce::Component& window) {
  const juce::Displays::Display* display =
      juce::Desktop::getInstance().getDisplays().getDisplayForRect(window.getScreenBounds());
  return display ? display->userArea : juce::Rectangle<int>();
}

}  // namespace

PersistentWindow::PersistentWindow(const juce::String& name, const juce::Colour& background,
                                   int titleBarButtons, bool addToDesktop)
    : juce::DocumentWindow(name, background, titleBarButtons, addToDesktop) {
  setResizable(true, false);
  updateScreenLimit();
  const juce::Rectangle<int> work = monitorArea(*this);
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
  screenLimit_ = frame().subtractedFrom(monitorArea(*this));
  setResizeLimits(MINIMUM_WIDTH, MINIMUM_HEIGHT, std::max(MINIMUM_WIDTH, screenLimit_.getWidth()),
                  std::max(MINIMUM_HEIGHT, screenLimit_.getHeight()));
}

std::optional<juce::BorderSize<int>> PersistentWindow::knownFrame() const {
  if (auto* peer = isOnDesktop() ? getPeer() : nullptr)
    if (const auto size = peer->getFrameSizeIfPresent())
      return *size;
  return std::nullopt;
}

juce::BorderSize<int> PersistentWindow::frame() const {
  return knownFrame().value_or(juce::BorderSize<int>());
}

juce::Rectangle<int> PersistentWindow::desktopArea() {
  juce::Rectangle<int> desktop;
  for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
    desktop = desktop.isEmpty() ? display.totalArea : desktop.getUnion(display.totalArea);
  return desktop;
}

juce::Rectangle<int> PersistentWindow::onScreen(juce::Rectangle<int> bounds,
                                                const juce::BorderSize<int>& frame) const {
  // The monitor that shows most of the window, else the nearest one: a stored place may lie
  // on a monitor that is gone.
  const juce::Rectangle<int> outer = frame.addedTo(bounds);
  const auto& displays = juce::Desktop::getInstance().getDisplays();
  const juce::Displays::Display* display = nullptr;
  long long most = 0;
  for (const auto& candidate : displays.displays) {
    const auto shown = candidate.totalArea.getIntersection(outer);
    const long long size = static_cast<long long>(shown.getWidth()) * shown.getHeight();
    if (size > most) {
      most = size;
      display = &candidate;
    }
  }
  if (!display)
    display = displays.getDisplayForPoint(outer.getCentre());
  if (!display)
    return bounds;
  // Enough of the window stays on its monitor to grab it by the title bar; JUCE's own title
  // bar, min(height - 4, its height), stays below the top margin (a native one counts as 0).
  PlacementRules rules;
  rules.minimumWidth = MINIMUM_WIDTH;
  rules.minimumHeight = MINIMUM_HEIGHT;
  rules.top = getTitleBarHeight() + TOP_MARGIN;
  rules.reach = LEFT_MARGIN;
  return placeOnMonitor(bounds, frame, display->userArea, rules);
}

void PersistentWindow::setWindowState(const juce::String& state) {
  // The frame is known only once the window manager has framed the window; until then the
  // frame stored with the state stands for it.
  updateScreenLimit();
  juce::Rectangle<int> bounds = getBounds();
  bool full = false;
  std::optional<juce::BorderSize<int>> frameSize = knownFrame();
  const bool frameKnown = frameSize.has_value();
  if (const auto parsed = parseWindowState(state, desktopArea())) {
    bounds = parsed->bounds;
    full = parsed->full;
    if (!frameKnown)
      frameSize = parsed->frame;
  }
  const juce::BorderSize<int> border = frameSize.value_or(juce::BorderSize<int>());
  const juce::Rectangle<int> placed = onScreen(bounds, border);
  if (isFullScreen())
    setFullScreen(false);
  // JUCE takes the frame off the position it asks for only once it knows the frame; before,
  // the window manager puts its frame where the window is asked to be.
  setBounds(frameKnown ? placed
                       : placed.withPosition(placed.getX() - border.getLeft(),
                                             placed.getY() - border.getTop()));
  normalBounds_ = earlierNormalBounds_ = placed;
  maximised_ = awaitingMaximise_ = false;
  if (!full)
    return;
  // Under a window manager, maximised is its state, which JUCE neither reads nor keeps: the
  // window asks for it. JUCE's own full screen covers the monitor.
  if (isUsingNativeTitleBar() && window_manager::isRunning()) {
    window_manager::maximise(getPeer());
    // Until the window manager shows it maximised, it is taken to be.
    maximised_ = awaitingMaximise_ = true;
  } else {
    setFullScreen(true);
    // With no window manager to ask, a native window covers its monitor itself.
    if (auto* peer = isUsingNativeTitleBar() ? getPeer() : nullptr)
      peer->setBounds(monitorArea(*this), true);
  }
}

void PersistentWindow::trackState() {
  if (isUsingNativeTitleBar() && isOnDesktop()) {
    // The window manager may resize the window before it says that it maximised it: a size
    // taken for the normal one meanwhile is the maximised size, and the one before counts.
    const bool shown = window_manager::isMaximised(getPeer());
    if (shown)
      awaitingMaximise_ = false;
    if (!awaitingMaximise_) {
      const bool restored = maximised_ && !shown;
      maximised_ = shown;
      if (shown && sameSize(getBounds(), normalBounds_))
        normalBounds_ = earlierNormalBounds_;
      // Restored, the window takes the place and size it had before, whatever the window
      // manager kept of a window that was maximised from its start.
      if (restored && getBounds() != normalBounds_) {
        setBounds(normalBounds_);
        return;
      }
    }
  }
  if (maximised_ || isFullScreen())
    return;
  if (!sameSize(getBounds(), normalBounds_))
    earlierNormalBounds_ = normalBounds_;
  normalBounds_ = getBounds();
}

juce::String PersistentWindow::getState() {
  if (!maximised_ || isFullScreen())
    return getWindowStateAsString();
  // JUCE's string, with the window manager's maximised state and the place the window had
  // before it.
  juce::String state = "fs " + normalBounds_.toString();
  if (const auto border = knownFrame())
    state << " frame " << border->getTop() << ' ' << border->getLeft() << ' ' << border->getBottom()
          << ' ' << border->getRight();
  return state;
}

void PersistentWindow::writeData() {
  // JUCE's modal loops block the other windows' input without disabling them: the dialog slot
  // tells whether a dialog is up. A window not on the screen has only JUCE's made-up state.
  if (!isShowing() || !isEnabled() || DialogLocker::isSlotHeld())
    return;
  const std::string state = getState().toStdString();
  {
    const juce::ScopedLock lock(positionLock_);
    position_.set_juce_position(state);
  }
  requestWrite();
}

void PersistentWindow::resized() {
  juce::DocumentWindow::resized();
  trackState();
  writeData();
}

void PersistentWindow::moved() {
  // JUCE records the last position that was not full screen.
  juce::DocumentWindow::moved();
  trackState();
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
