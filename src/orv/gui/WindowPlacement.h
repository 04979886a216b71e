#pragma once

// The arithmetic of a stored window place: reading JUCE's window-state string with every
// number bounded before it is used, and placing the window on a monitor so that its title bar
// stays within reach. Pure functions of their arguments, for the persistent window.

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace orv {
namespace gui {

// A window-state string's parts: JUCE's "fs" and bounds, and the frame JUCE adds on Linux.
struct StoredWindowState {
  bool full = false;
  juce::Rectangle<int> bounds;
  std::optional<juce::BorderSize<int>> frame;
};

// The widest side of a frame a window manager is taken to draw, in pixels.
constexpr int MAX_FRAME_SIDE = 200;

// Reads JUCE's window-state string: an optional "fs", x y width height, and optionally
// "frame top left bottom right". Every number is bounded before any arithmetic: the size to
// [1, the desktop's], the position to at most the desktop's size beyond its edges, each frame
// side to [0, MAX_FRAME_SIDE]. `desktop` is the area all monitors span (an empty one stands for
// a desktop of 32768 pixels each way). Nothing when four numbers are missing or the stored size
// is empty.
std::optional<StoredWindowState> parseWindowState(const juce::String& text,
                                                  juce::Rectangle<int> desktop);

// How a window is kept usable on a monitor.
struct PlacementRules {
  int minimumWidth = 0;
  int minimumHeight = 0;
  // The least distance from the monitor's top to the window's outer top edge.
  int top = 0;
  // How much of the window, at least, stays on the monitor at the left, the right and the
  // bottom: enough of the title bar to grab it.
  int reach = 0;
};

// `bounds` (the client area, inside `frame`) placed on the monitor work area `area`: its size
// at least the minimum and at most the area less the frame; its outer edge no higher than
// `rules.top` below the area's top, and `rules.reach` pixels of it on the area at the left,
// the right and the bottom. The rest may lie off the monitor, where the user left it. Inputs
// within the bounds parseWindowState() keeps give no overflow.
juce::Rectangle<int> placeOnMonitor(juce::Rectangle<int> bounds, const juce::BorderSize<int>& frame,
                                    juce::Rectangle<int> area, const PlacementRules& rules);

}  // namespace gui
}  // namespace orv
