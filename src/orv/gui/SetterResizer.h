#pragma once

// A draggable divider between two items of a panel whose position, in pixels from the panel's
// edge, is kept in a uint32 field of a record, so that pane sizes survive restarts. A drag asks
// for a delayed GUI write at every move and so writes the field once, after it has rested.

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
                      public GuiWriteable,
                      private juce::AsyncUpdater {
 public:
  // The bar of item `itemIndex` of `panel`'s layout, moving across the panel's direction;
  // positions below `minimum` are never applied nor written.
  SetterResizer(const data::Address& address, Panel* panel, int itemIndex, int minimum);
  ~SetterResizer() override;

  // The stored position: applied unless it is 0 (a field never stored), below the minimum or
  // where the bar is already. One that arrives before the panel has been laid out is applied
  // right after its first layout.
  void operator()(const data::Value& value) override;

  // Any move, by a drag or a layout, asks for a write.
  void moved() override;
  void paint(juce::Graphics& g) override;
  // The translation of `text`; an empty text (what layout records give) keeps the resizer's
  // own tooltip.
  void setTooltip(const juce::String& text) override;
  void languageChanged() override;

  // The x position in a horizontal panel, the y position in a vertical one.
  int position() const;

 protected:
  // Stores the position when it differs from the last one written and is not below the
  // minimum; not undoable.
  void doWriteGui() override;

 private:
  void handleAsyncUpdate() override;
  // Moves the bar to `position` and lays the panel out again.
  void apply(int position);
  bool panelLaidOut() const;

  Panel* const panel_;
  const int itemIndex_;
  const int minimum_;
  const bool horizontalPanel_;
  // Empty: the resizer's own text. Message thread.
  std::string tooltip_;
  // Guarded by lock_.
  int lastWritten_ = -1;
  // A stored position waiting for the panel's first layout, or -1. Message thread.
  int pending_ = -1;
  juce::CriticalSection lock_;
  // Last: detaches the listener parts before the members above go.
  util::Subscription<data::AddressListener> subscription_{this};

  JUCE_DECLARE_NON_COPYABLE(SetterResizer)
};

}  // namespace gui
}  // namespace orv
