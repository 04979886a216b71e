#include "orv/gui/WindowPlacement.h"

#include <algorithm>
#include <cstdlib>

namespace orv {
namespace gui {
namespace {

// The extent assumed each way when no monitor is known.
constexpr int NO_DESKTOP_EXTENT = 1 << 15;

// `value` within [low, high]; `low` where the range is empty.
long long clamp(long long value, long long low, long long high) {
  return std::max(low, std::min(value, high));
}

// A number of the string, as JUCE's getIntValue reads it (leading digits, else 0), but without
// its overflow: a number beyond a long long is the nearest long long.
long long number(const juce::String& token) {
  const char* text = token.toRawUTF8();
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  return end == text ? 0 : value;
}

}  // namespace

std::optional<StoredWindowState> parseWindowState(const juce::String& text,
                                                  juce::Rectangle<int> desktop) {
  juce::StringArray tokens;
  tokens.addTokens(text, false);
  tokens.removeEmptyStrings();
  tokens.trim();
  const bool full = tokens[0].startsWithIgnoreCase("fs");
  const int first = full ? 1 : 0;
  if (tokens.size() < first + 4)
    return std::nullopt;
  const long long width = number(tokens[first + 2]), height = number(tokens[first + 3]);
  if (width <= 0 || height <= 0)
    return std::nullopt;
  if (desktop.isEmpty())
    desktop = {0, 0, NO_DESKTOP_EXTENT, NO_DESKTOP_EXTENT};
  const long long left = desktop.getX(), top = desktop.getY();
  const long long wide = desktop.getWidth(), high = desktop.getHeight();
  StoredWindowState state;
  state.full = full;
  state.bounds = {static_cast<int>(clamp(number(tokens[first]), left - wide, left + 2 * wide)),
                  static_cast<int>(clamp(number(tokens[first + 1]), top - high, top + 2 * high)),
                  static_cast<int>(clamp(width, 1, wide)),
                  static_cast<int>(clamp(height, 1, high))};
  if (tokens[first + 4] == "frame" && tokens.size() == first + 9) {
    int sides[4];
    for (int i = 0; i < 4; ++i)
      sides[i] = static_cast<int>(clamp(number(tokens[first + 5 + i]), 0, MAX_FRAME_SIDE));
    state.frame = juce::BorderSize<int>(sides[0], sides[1], sides[2], sides[3]);
  }
  return state;
}

juce::Rectangle<int> placeOnMonitor(juce::Rectangle<int> bounds, const juce::BorderSize<int>& frame,
                                    juce::Rectangle<int> area, const PlacementRules& rules) {
  const juce::Rectangle<int> limit = frame.subtractedFrom(area);
  const int width = std::min(std::max(bounds.getWidth(), rules.minimumWidth), limit.getWidth());
  const int height = std::min(std::max(bounds.getHeight(), rules.minimumHeight), limit.getHeight());
  const int outerWidth = width + frame.getLeftAndRight();
  const int outerX = bounds.getX() - frame.getLeft();
  const int outerY = bounds.getY() - frame.getTop();
  // The right edge first: where the area is narrower than the reach, the left one wins.
  const int x = std::max(std::min(outerX, area.getRight() - rules.reach),
                         area.getX() + rules.reach - outerWidth);
  const int y = std::max(std::min(outerY, area.getBottom() - rules.reach), area.getY() + rules.top);
  return {x + frame.getLeft(), y + frame.getTop(), width, height};
}

}  // namespace gui
}  // namespace orv
