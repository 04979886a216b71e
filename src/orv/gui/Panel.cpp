/*
 * Collects children with their size hints and hands both to JUCE's layout manager, in which a
 * child's item number is its index in the child list. A layout runs the manager once, then
 * compares the resizer bars with the positions they want. If one is elsewhere, new pixel sizes are
 * worked out for the items, stored as their preferred sizes, and the manager runs again.
 */
#include "orv/gui/Panel.h"

#include <algorithm>
#include <utility>

#include "orv/gui/SetterResizer.h"
#include "orv/gui/proto/Constants.h"
#include "orv/gui/proto/Size.pb.h"

namespace orv {
namespace gui {

namespace {

// A hint as the layout manager is given it: the resolved value at single precision.
double hint(const Constants& constants, const std::string& text) {
  return static_cast<float>(constants.getDouble(text));
}

}  // namespace

Panel::Panel(const juce::String& name, Orientation orientation, bool resizeOtherDimension,
             bool isMain)
    : juce::Component(name),
      SizeHintAccumulator(orientation),
      resizeOtherDimension_(resizeOtherDimension),
      isMain_(isMain) {
  setOpaque(false);
}

Panel::~Panel() { deleteAllChildren(); }

void Panel::addToPanel(juce::Component* child, double min, double max, double preferred) {
  accumulate(MINIMUM, min);
  accumulate(MAXIMUM, max);
  accumulate(PREFERRED, preferred);
  // The item number is the list's size before the child is appended, so this must come before
  // push_back.
  layoutManager_.setItemLayout(static_cast<int>(children_.size()), min, max, preferred);
  children_.push_back(child);
  if (child)
    addAndMakeVisible(child);
}

void Panel::addToPanel(juce::Component* child, const Constants& constants, const Size& size) {
  if (size.has_fixed()) {
    const double fixed = hint(constants, size.fixed());
    addToPanel(child, fixed, fixed, fixed);
  } else {
    addToPanel(child, hint(constants, size.min()), hint(constants, size.max()),
               hint(constants, size.preferred()));
  }
}

void Panel::addToPanel(juce::Component* child) {
  // The cast also gives null for a null child, which then takes the default hints.
  if (auto* hints = dynamic_cast<HasSizeHints*>(child))
    addToPanel(child, hints->size(MINIMUM), hints->size(MAXIMUM), hints->size(PREFERRED));
  else
    addToPanel(child, 12, -1, -1);
}

void Panel::layout() {
  if (children_.empty() || getWidth() == 0 || getHeight() == 0)
    return;
  layOut();
  // The first pass must come before this, since pinning reads the positions and sizes it produced.
  if (pinResizers())
    layOut();
  repaint();
}

void Panel::layOut() {
  layoutManager_.layOutComponents(
      children_.data(), static_cast<int>(children_.size()), 0, 0, getWidth(), getHeight(),
      orientation() == OrientationProto::VERTICAL, resizeOtherDimension_);
}

bool Panel::pinResizers() {
  const int n = static_cast<int>(children_.size());
  const int total = orientation() == OrientationProto::VERTICAL ? getHeight() : getWidth();
  // The bars with a position of their own, by item, and whether one is elsewhere.
  std::vector<std::pair<int, int>> pins;
  bool off = false;
  for (int i = 0; i < n; ++i) {
    if (auto* bar = dynamic_cast<SetterResizer*>(children_[static_cast<size_t>(i)])) {
      const int wanted = bar->wantedPosition();
      // A negative value means the bar has no position of its own; it is then shared out like an
      // ordinary item.
      if (wanted >= 0) {
        pins.emplace_back(i, wanted);
        off = off || layoutManager_.getItemCurrentPosition(i) != wanted;
      }
    }
  }
  if (!off)
    return false;

  struct Item {
    double min, max, preferred;
    int size;
  };
  // Turns a hint into pixels: with a total of 400, -0.25 gives 100 and 12 stays 12.
  const auto pixels = [total](double size) {
    return size < 0 ? juce::roundToInt(-size * total) : juce::roundToInt(size);
  };
  std::vector<Item> items(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    Item& item = items[static_cast<size_t>(i)];
    layoutManager_.getItemLayout(i, item.min, item.max, item.preferred);
    item.size = layoutManager_.getItemCurrentAbsoluteSize(i);
  }
  const auto minimum = [&](int from, int to) {
    int sum = 0;
    for (int i = from; i < to; ++i)
      sum += pixels(items[static_cast<size_t>(i)].min);
    return sum;
  };
  // Shares `room` between items [from, to) in the proportions of their present sizes.
  const auto share = [&](int from, int to, int room) {
    // A weight of at least 1 lets an item now at size 0 grow again and keeps the divisor above
    // zero.
    double weights = 0;
    for (int i = from; i < to; ++i)
      weights += std::max(1, items[static_cast<size_t>(i)].size);
    int left = room;
    for (int i = from; i < to; ++i) {
      Item& item = items[static_cast<size_t>(i)];
      // The last item takes what is left, so rounding loses no pixel: 100 shared between sizes 30
      // and 60 gives 33 and 67.
      const int size = i + 1 == to
                           ? left
                           : std::max(pixels(item.min),
                                      juce::roundToInt(room * std::max(1, item.size) / weights));
      item.size = std::max(0, std::min(size, left));
      left -= item.size;
    }
  };

  int from = 0;
  int begin = 0;
  // Pins run in item order, each fixing the room before its bar. With a total of 400, an 8-pixel
  // bar between two items of minimum 50 and a wanted position of 380, highest is 400 - 58 = 342;
  // the first item gets 342 and the last 50.
  for (const auto& pin : pins) {
    const int bar = pin.first;
    const int lowest = begin + minimum(from, bar);
    // Minimums too large for the panel could put highest below lowest, and std::clamp requires
    // ordered limits.
    const int highest = std::max(lowest, total - minimum(bar, n));
    const int at = std::clamp(pin.second, lowest, highest);
    share(from, bar, at - begin);
    begin = at + items[static_cast<size_t>(bar)].size;
    from = bar + 1;
  }
  share(from, n, std::max(0, total - begin));
  for (int i = 0; i < n; ++i) {
    const Item& item = items[static_cast<size_t>(i)];
    // Only the preferred size changes, now in pixels; the limits keep their original form, so
    // proportions still follow the panel's length.
    layoutManager_.setItemLayout(i, item.min, item.max, item.size);
  }
  return true;
}

}  // namespace gui
}  // namespace orv
