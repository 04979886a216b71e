/*
 * Turns changed settings and viewport records into GUI state: a tooltip window, a help-pane flag
 * and a model property about the loop points. The settings callback and the two focus and
 * help-pane methods share one lock. The free functions use none of this state: one splits a
 * tooltip for the help pane, the other asks for a file.
 */
#include "orv/drav/GuiListener.h"

#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/gui/Dialog.h"
#include "orv/util/ModelProperties.h"

namespace orv {
namespace drav {

GuiListener::GuiListener() = default;

GuiListener::~GuiListener() = default;

void GuiListener::operator()(const GuiSettings& settings) {
  // A window that already exists is kept, so a change to another setting does not rebuild it.
  if (!settings.show_tooltips())
    tooltipWindow_.reset();
  else if (!tooltipWindow_)
    tooltipWindow_ = std::make_unique<juce::TooltipWindow>(nullptr, TOOLTIP_DELAY_MS);
  const juce::ScopedLock sl(lock_);
  showHelpPane_ = settings.show_help_pane();
}

void GuiListener::operator()(const widget::waveform::Viewport& viewport) {
  // Zero or one loop point gives true; two already give false.
  util::setModelProperty(util::property::ONE_OR_FEWER_SEGMENTS,
                         viewport.loop_points().loop_point_size() < 2);
}

bool GuiListener::showHelpPane() const {
  const juce::ScopedLock sl(lock_);
  return showHelpPane_;
}

bool GuiListener::setLastFocus(juce::Component* focus) {
  // Comparing and storing under one lock lets only one of two racing callers see the same change
  // as new.
  const juce::ScopedLock sl(lock_);
  if (focus == lastFocus_)
    return false;
  lastFocus_ = focus;
  return true;
}

std::pair<juce::String, juce::String> splitHelpText(const juce::String& tooltip) {
  // Only the first colon splits: "Zoom: wheel: up" gives "Zoom" and "wheel: up".
  const int colon = tooltip.indexOfChar(':');
  if (colon < 0)
    return {juce::String(), tooltip.trim()};
  return {tooltip.substring(0, colon).trim(), tooltip.substring(colon + 1).trim()};
}

juce::File browseForFile(const juce::String& title, const juce::File& file, SaveOrOpen kind,
                         const juce::String& patterns) {
  const auto settings = data::getProto<GuiSettings>(data::global());
  if (!settings.use_tree_view_in_file_dialogs()) {
    // The path is returned as chosen: every byte but "/" and NUL is legal in a Linux name.
    return gui::dialog::dialogs().chooseFile(
        {kind == SAVE ? gui::dialog::SAVE_FILE : gui::dialog::OPEN_FILE, title, file, patterns});
  }
  juce::WildcardFileFilter filter(patterns, juce::String(), juce::String());
  const int flags =
      juce::FileBrowserComponent::useTreeView | juce::FileBrowserComponent::canSelectFiles |
      (kind == SAVE ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode);
  // The browser keeps a pointer to the filter, and the box refers to the browser, so each is
  // declared before its user and outlives it.
  juce::FileBrowserComponent browser(flags, file, &filter, nullptr);
  juce::FileChooserDialogBox box(title, juce::String(), browser, true, juce::Colours::white);
  if (!gui::dialog::runFileChooserBox(box))
    return juce::File();
  return browser.getSelectedFile(0);
}

}  // namespace drav
}  // namespace orv
