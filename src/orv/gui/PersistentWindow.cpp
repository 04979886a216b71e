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

std::optional<PersistentWindow::State> PersistentWindow::parseState(const juce::String& text) {
  juce::StringArray tokens;
  tokens.addTokens(text, false);
  tokens.removeEmptyStrings();
  tokens.trim();
  const bool full = tokens[0].startsWithIgnoreCase("fs");
  const int first = full ? 1 : 0;
  if (tokens.size() < first + 4)
    return std::nullopt;
  State state;
  state.full = full;
  state.bounds = {tokens[first].getIntValue(), tokens[first + 1].getIntValue(),
                  tokens[first + 2].getIntValue(), tokens[first + 3].getIntValue()};
  if (state.bounds.isEmpty())
    return std::nullopt;
  if (tokens[first + 4] == "frame" && tokens.size() == first + 9)
    state.frame =
        juce::BorderSize<int>(tokens[first + 5].getIntValue(), tokens[first + 6].getIntValue(),
                              tokens[first + 7].getIntValue(), tokens[first + 8].getIntValue());
  return state;
}

juce::Rectangle<int> PersistentWindow::onScreen(juce::Rectangle<int> bounds,
                                                const juce::BorderSize<int>& frame) const {
  // The monitor that shows most of the window, else the nearest one: a stored place may lie
  // on a monitor that is gone.
  const juce::Rectangle<int> outer = frame.addedTo(bounds);
  const auto& displays = juce::Desktop::getInstance().getDisplays();
  const juce::Displays::Display* display = nullptr;
  int most = 0;
  for (const auto& candidate : displays.displays) {
    const auto shown = candidate.totalArea.getIntersection(outer);
    if (shown.getWidth() * shown.getHeight() > most) {
      most = shown.getWidth() * shown.getHeight();
      display = &candidate;
    }
  }
  if (!display)
    display = displays.getDisplayForPoint(outer.getCentre());
  if (!display)
    return bounds;
  const juce::Rectangle<int> area = display->userArea;
  const juce::Rectangle<int> limit = frame.subtractedFrom(area);

  const int width = std::min(std::max(bounds.getWidth(), MINIMUM_WIDTH), limit.getWidth());
  const int height = std::min(std::max(bounds.getHeight(), MINIMUM_HEIGHT), limit.getHeight());
  const int outerWidth = width + frame.getLeftAndRight();
  const int outerHeight = height + frame.getTopAndBottom();
  // The whole window stays on its monitor. JUCE's own title bar, min(height - 4, its height),
  // stays below the top margin too (a native one counts as 0), as far as the height leaves
  // room for it.
  const int x = std::max(std::min(outer.getX(), area.getRight() - outerWidth), area.getX());
  const int top = area.getY() + getTitleBarHeight() + TOP_MARGIN;
  const int y =
      std::max(std::min(std::max(outer.getY(), top), area.getBottom() - outerHeight), area.getY());
  return {x + frame.getLeft(), y + frame.getTop(), width, height};
}

void PersistentWindow::setWindowState(const juce::String& state) {
  // The frame is known only once the window manager has framed the window; until then the
  // frame stored with the state stands for it.
  updateScreenLimit();
  juce::Rectangle<int> bounds = getBounds();
  bool full = false;
  std::optional<juce::BorderSize<int>> frameSize = knownFrame();
  const bool frameKnown = frameSize.has_value();
  if (const auto parsed = parseState(state)) {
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
  normalBounds_ = placed;
  maximised_ = false;
  if (!full)
    return;
  // Under a window manager, maximised is its state, which JUCE neither reads nor keeps: the
  // window asks for it. JUCE's own full screen covers the monitor.
  if (isUsingNativeTitleBar() && window_manager::isRunning()) {
    window_manager::maximise(getPeer());
    maximised_ = true;
  } else {
    setFullScreen(true);
    // With no window manager to ask, a native window covers its monitor itself.
    if (auto* peer = isUsingNativeTitleBar() ? getPeer() : nullptr)
      peer->setBounds(monitorArea(*this), true);
  }
}

void PersistentWindow::trackState(bool resized) {
  // Maximising and restoring change the size: a move alone leaves the state as it was.
  if (resized && isUsingNativeTitleBar() && isOnDesktop())
    maximised_ = window_manager::isMaximised(getPeer());
  if (!maximised_ && !isFullScreen())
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
  trackState(true);
  writeData();
}

void PersistentWindow::moved() {
  // JUCE records the last position that was not full screen.
  juce::DocumentWindow::moved();
  trackState(false);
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
