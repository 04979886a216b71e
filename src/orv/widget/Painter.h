#pragma once

// Drawing state for the program's own widgets, made from their Widget record.

#include <juce_graphics/juce_graphics.h>

#include "orv/widget/Widget.pb.h"

namespace orv {
namespace widget {

// Prepares a graphics context for painting one widget: fills the background with colour 0 of
// the widget's palette (unless the widget is transparent), takes colour 1 as the current colour
// and the widget's font as the current font. When it ends, the context has its old font again.
class Painter {
 public:
  // Palettes by mouse state (NONE, DOWN, HOVERING) and selected flag (0, 1).
  using Table = gui::Colors[3][2];

  // With a table, the palette is the first with colours of: [m][s], [m][0] when s is 1, then
  // the same for each lower mouse state down to DOWN, where m and s are the widget's mouse
  // state and selected flag (a widget whose mouse state is NONE looks only in row NONE). None
  // with colours, or no table: the widget's own colours.
  Painter(const Widget& widget, juce::Graphics* g, const Table* table = nullptr);
  ~Painter();

  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // Sets the current colour to colour `index` of the palette (orv::gui::color::get).
  void setColor(int index) const;

  juce::Graphics& graphics() const { return *g_; }
  const Widget& widget() const { return widget_; }
  juce::uint32 margin() const { return margin_; }
  const gui::Colors& colors() const { return *colors_; }

 private:
  const Widget& widget_;
  juce::Graphics* const g_;
  const juce::Font font_;
  const juce::uint32 margin_;
  const gui::Colors* colors_;
};

// Saves a graphics context's state and restores it when it ends, unless restored before.
class Restorer {
 public:
  explicit Restorer(juce::Graphics* g);
  ~Restorer();

  Restorer(const Restorer&) = delete;
  Restorer& operator=(const Restorer&) = delete;

  // Restores the state now; later calls and the end do nothing.
  void restore();

 private:
  juce::Graphics* const g_;
  bool restored_ = false;
};

}  // namespace widget
}  // namespace orv
