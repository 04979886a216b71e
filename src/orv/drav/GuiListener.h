#pragma once

// Tooltips on and off, the help-pane flag and the last focused component for the GUI pass,
// and "one_or_fewer_segments"; and the one file dialog of the application.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>

#include "orv/data/DataListener.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/util/Subscription.h"
#include "orv/widget/waveform/Viewport.pb.h"

namespace orv {
namespace drav {

class GuiListener : public data::DataListener<GuiSettings>,
                    public data::DataListener<widget::waveform::Viewport> {
 public:
  // The delay before a tooltip shows.
  static constexpr int TOOLTIP_DELAY_MS = 350;

  GuiListener();
  ~GuiListener() override;

  void operator()(const GuiSettings& settings) override;
  void operator()(const widget::waveform::Viewport& viewport) override;

  bool showHelpPane() const;
  // Sets the last focused component; true when it differs from the one before.
  bool setLastFocus(juce::Component* focus);
  juce::TooltipWindow* tooltipWindow() const { return tooltipWindow_.get(); }

 private:
  juce::CriticalSection lock_;
  std::unique_ptr<juce::TooltipWindow> tooltipWindow_;
  bool showHelpPane_ = false;
  juce::Component* lastFocus_ = nullptr;
  // Last: detaches the listener parts before the members above go.
  util::Subscription<data::DataListener<GuiSettings>,
                     data::DataListener<widget::waveform::Viewport>>
      subscription_{this};
};

// The help pane's caption and body for a tooltip: the trimmed text before and after its first
// colon; without a colon the caption is empty and the body is the whole text.
std::pair<juce::String, juce::String> splitHelpText(const juce::String& tooltip);

enum SaveOrOpen { SAVE = 0, OPEN = 1 };

// Asks the user for a file to save or open, starting at `file`; in the system's dialog, or
// with a file tree when GuiSettings.use_tree_view_in_file_dialogs is set. The path chosen, or
// the non-existent file when the user cancelled. Message thread.
juce::File browseForFile(const juce::String& title, const juce::File& file, SaveOrOpen kind,
                         const juce::String& patterns);

}  // namespace drav
}  // namespace orv
