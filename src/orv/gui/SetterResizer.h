#pragma once

// A draggable divider between two items of a panel whose position, in pixels from the panel's
// edge, is kept in a uint32 field of a record, so that pane sizes survive restarts. A drag asks
// for a delayed GUI write at every move and so writes the field once, after it has rested.
// Only a drag writes: the panel keeps the bar at the stored position through every layout
// (Panel::layout), and no layout, at whatever size the window has, writes a position back.

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

#include "orv/app/LanguageListener.h"
#include "orv/data/AddressListener.h"
#include "orv/gui/GuiWriteable.h"
#include "orv/util/Disableable.h"
#include "orv/util/Subscription.h"

namespace orv {
namespace gui {

class Panel;

class SetterResizer : public data::AddressListener,
                      public app::LanguageListener,
                      public util::Disableable,
                      public juce::StretchableLayoutResizerBar,
                      public juce::SettableTooltipClient,
                      public GuiWriteable {
 public:
  // The bar of item `itemIndex` of `panel`'s layout, moving across the panel's direction;
  // positions below `minimum` are never applied nor written.
  SetterResizer(const data::Address& address, Panel* panel, int itemIndex, int minimum);
  ~SetterResizer() override;

  // The stored position: kept unless it is 0 (a field never stored) or below the minimum, and
  // applied by laying the panel out again when it differs from the one kept so far.
  void operator()(const data::Value& value) override;

  // A drag moved the bar: its new position is kept, and written once it has rested.
  void hasBeenMoved() override;
  void paint(juce::Graphics& g) override;
  // The translation of `text`; an empty text (what layout records give) keeps the resizer's
  // own tooltip.
  void setTooltip(const juce::String& text) override;
  void languageChanged() override;

  // The x position in a horizontal panel, the y position in a vertical one.
  int position() const;
  // Where the panel keeps the bar: the stored or dragged position, or -1 while there is none
  // and the layout's proportions place it.
  int wantedPosition() const;

 protected:
  // Stores the position when it differs from the last one written and is not below the
  // minimum; not undoable.
  void doWriteGui() override;

 private:
  Panel* const panel_;
  const int itemIndex_;
  const int minimum_;
  const bool horizontalPanel_;
  // Empty: the resizer's own text. Message thread.
  std::string tooltip_;
  // Guarded by lock_.
  int lastWritten_ = -1;
  int wanted_ = -1;
  juce::CriticalSection lock_;
  // Last: detaches the listener parts before the members above go.
  util::Subscription<data::AddressListener> subscription_{this};

  JUCE_DECLARE_NON_COPYABLE(SetterResizer)
};

}  // namespace gui
}  // namespace orv
