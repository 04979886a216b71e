/*
 * Chooses a widget's palette once, when a Painter is built, and keeps a pointer to it, so the
 * widget and the table must outlive the Painter. A Painter puts back the font alone; Restorer
 * brings back the whole graphics state.
 */
#include "orv/widget/Painter.h"

#include "orv/gui/Color.h"
#include "orv/gui/Font.h"

namespace orv {
namespace widget {
namespace {

const gui::Colors* choosePalette(const Widget& widget, const Painter::Table* table) {
  if (table) {
    const int mouse = static_cast<int>(widget.state().mouse());
    const int selected = widget.state().selected() ? 1 : 0;
    // A selected, hovering widget (m = 2, s = 1) tries [2][1], [2][0], [1][1], [1][0], then its
    // own colours; row 0 serves mouse state NONE alone.
    const int lowest = mouse == State::NONE ? 0 : 1;
    for (int m = mouse; m >= lowest; --m) {
      const auto& row = (*table)[m];
      if (row[selected].color_size() > 0)
        return &row[selected];
      if (selected == 1 && row[0].color_size() > 0)
        return &row[0];
    }
  }
  return &widget.colors();
}

}  // namespace

Painter::Painter(const Widget& widget, juce::Graphics* g, const Table* table)
    : widget_(widget),
      g_(g),
      font_(g->getCurrentFont()),
      margin_(widget.margin()),
      colors_(choosePalette(widget, table)) {
  if (!widget.transparent())
    g_->fillAll(gui::color::get(*colors_, 0));
  setColor(1);
  g_->setFont(gui::getFont(widget.font()));
}

Painter::~Painter() { g_->setFont(font_); }

void Painter::setColor(int index) const { g_->setColour(gui::color::get(*colors_, index)); }

Restorer::Restorer(juce::Graphics* g) : g_(g) { g_->saveState(); }

Restorer::~Restorer() { restore(); }

void Restorer::restore() {
  if (restored_)
    return;
  restored_ = true;
  g_->restoreState();
}

}  // namespace widget
}  // namespace orv
