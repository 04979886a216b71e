#pragma once

// A component that stacks its children in one direction, sized from their hints by a
// juce::StretchableLayoutManager. Every panel of a layout record is one.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include "orv/gui/SizeHints.h"
#include "orv/util/Disableable.h"

namespace orv {
namespace gui {

class Constants;
class Size;

class Panel : public juce::Component,
              public util::Disableable,
              public SizeHintAccumulator,
              public juce::SettableTooltipClient {
 public:
  Panel(const juce::String& name, Orientation orientation, bool resizeOtherDimension, bool isMain);
  // Deletes every child component.
  ~Panel() override;

  void resized() override { layout(); }

  Orientation orientation() const override { return SizeHintAccumulator::orientation(); }

  // Appends a child with its hints (pixels when 0 or more, else minus the proportion of the
  // panel's length). The child takes item number n of the layout manager, n being the number
  // of children added before it; a null child takes its item and shows nothing. The panel
  // owns the child from now on.
  virtual void addToPanel(juce::Component* child, double min, double max, double preferred);
  // With the hints of a size record: `fixed` for all three when set, else min, max and
  // preferred, each resolved by the constants and rounded to single precision.
  void addToPanel(juce::Component* child, const Constants& constants, const Size& size);
  // With the child's own hints when it states them, else a minimum of 12 pixels and all of
  // the panel as maximum and preferred.
  void addToPanel(juce::Component* child);

  // Lays the children out over the whole panel and repaints; nothing while the panel has no
  // children or no area. A resizer bar with a position of its own (SetterResizer) is put
  // exactly there, whatever size the panel has had before, as far as the items' limits allow;
  // the items between the bars share their room in the proportions they had.
  virtual void layout();

  virtual bool isOpaque() const { return false; }

  bool isMain() const { return isMain_; }
  bool resizeOtherDimension() const { return resizeOtherDimension_; }
  juce::StretchableLayoutManager* layoutManager() { return &layoutManager_; }
  // The children in the order added, null ones included.
  const std::vector<juce::Component*>& panelChildren() const { return children_; }

 private:
  juce::StretchableLayoutManager layoutManager_;
  const bool resizeOtherDimension_;
  std::vector<juce::Component*> children_;
  const bool isMain_;

  void layOut();
  // Gives the items the sizes that put every bar at its wanted position; false when the bars
  // are there already or have no position of their own.
  bool pinResizers();

  JUCE_DECLARE_NON_COPYABLE(Panel)
};

}  // namespace gui
}  // namespace orv
