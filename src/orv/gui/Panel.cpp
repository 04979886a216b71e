#include "orv/gui/Panel.h"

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
  if (auto* hints = dynamic_cast<HasSizeHints*>(child))
    addToPanel(child, hints->size(MINIMUM), hints->size(MAXIMUM), hints->size(PREFERRED));
  else
    addToPanel(child, 12, -1, -1);
}

void Panel::layout() {
  if (children_.empty() || getWidth() == 0 || getHeight() == 0)
    return;
  layoutManager_.layOutComponents(
      children_.data(), static_cast<int>(children_.size()), 0, 0, getWidth(), getHeight(),
      orientation() == OrientationProto::VERTICAL, resizeOtherDimension_);
  repaint();
}

}  // namespace gui
}  // namespace orv
