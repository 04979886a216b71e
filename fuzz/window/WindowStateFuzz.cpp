// Any bytes as the stored window state, on any monitor: the state is read with every number
// bounded, then placed on the monitor as a start-up places the main window. No overflow or
// other undefined behaviour on the way (the sanitizers stop the run), and the window that
// comes out has a size within the monitor and its title bar within reach.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orv/base/Text.h"
#include "orv/gui/WindowPlacement.h"

namespace {

// The next two bytes of the input as a number in [low, high]; zeros past its end.
int take(const std::uint8_t** data, std::size_t* size, int low, int high) {
  std::uint16_t raw = 0;
  const std::size_t n = *size < 2 ? *size : 2;
  std::memcpy(&raw, *data, n);
  *data += n;
  *size -= n;
  return low + static_cast<int>(raw % static_cast<unsigned>(high - low + 1));
}

void check(bool condition) {
  if (!condition)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv::gui;
  // A monitor as X reports one, its work area inside it, and a desktop around it.
  const juce::Rectangle<int> monitor(take(&data, &size, -8192, 8192),
                                     take(&data, &size, -8192, 8192), take(&data, &size, 1, 16384),
                                     take(&data, &size, 1, 16384));
  const juce::Rectangle<int> area = monitor.withTrimmedTop(take(&data, &size, 0, 100));
  const juce::Rectangle<int> desktop = take(&data, &size, 0, 1) ? juce::Rectangle<int>() : monitor;
  PlacementRules rules;
  rules.minimumWidth = 825;
  rules.minimumHeight = 550;
  rules.top = 40 + take(&data, &size, 0, 30);
  rules.reach = 50;

  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto state = parseWindowState(orv::toJuce(text), desktop);
  if (!state)
    return 0;
  const juce::Rectangle<int> span =
      desktop.isEmpty() ? juce::Rectangle<int>(0, 0, 32768, 32768) : desktop;
  check(state->bounds.getWidth() >= 1 && state->bounds.getWidth() <= span.getWidth());
  check(state->bounds.getHeight() >= 1 && state->bounds.getHeight() <= span.getHeight());
  const juce::BorderSize<int> frame = state->frame.value_or(juce::BorderSize<int>());
  for (const int side : {frame.getTop(), frame.getLeft(), frame.getBottom(), frame.getRight()})
    check(side >= 0 && side <= MAX_FRAME_SIDE);

  const juce::Rectangle<int> placed = placeOnMonitor(state->bounds, frame, area, rules);
  const juce::Rectangle<int> limit = frame.subtractedFrom(area);
  check(placed.getWidth() <= std::max(limit.getWidth(), rules.minimumWidth));
  check(placed.getHeight() <= std::max(limit.getHeight(), rules.minimumHeight));
  // Where the monitor has room for the rules, the title bar is within reach.
  const juce::Rectangle<int> outer = frame.addedTo(placed);
  if (area.getWidth() >= 2 * rules.reach && area.getHeight() >= rules.top + rules.reach &&
      limit.getWidth() >= rules.minimumWidth && limit.getHeight() >= rules.minimumHeight) {
    check(outer.getY() >= area.getY() + rules.top);
    check(outer.getY() <= area.getBottom() - rules.reach);
    check(outer.getRight() >= area.getX() + rules.reach);
    check(outer.getX() <= area.getRight() - rules.reach);
    check(placed.getWidth() >= rules.minimumWidth && placed.getHeight() >= rules.minimumHeight);
  }
  return 0;
}
