#include "orv/gui/audio/SetupPage.h"

#include "orv/base/Trans.h"

namespace orv {
namespace gui {
namespace audio {
namespace {

const Trans t_TITLE("Set Audio Preferences", __FILE__, __LINE__);

}  // namespace

SetupPage::SetupPage(juce::AudioDeviceManager& manager, orv::audio::Device& device)
    : selector_(manager, 0, 0, 2, 2, true, false, true, true), device_(device) {
  juce::ignoreUnused(device_);
  addAndMakeVisible(selector_);
  selector_.addComponentListener(this);
  setSize(400, 300);
}

SetupPage::~SetupPage() { selector_.removeComponentListener(this); }

void SetupPage::paint(juce::Graphics& g) { g.fillAll(juce::Colours::lightgrey); }

void SetupPage::resized() {
  selector_.setBounds(MARGIN, MARGIN, getWidth() - 2 * MARGIN, getHeight() - 2 * MARGIN);
}

juce::String SetupPage::title() { return t_TITLE; }

// The selector gives itself the height its controls need whenever it lays them out (on
// every resize, and when the device or the advanced settings change): the page takes that
// height plus its margins.
void SetupPage::componentMovedOrResized(juce::Component&, bool, bool wasResized) {
  const int height = selector_.getHeight() + 2 * MARGIN;
  if (wasResized && height != getHeight())
    setSize(getWidth(), height);
}

void SetupPage::Selector::childBoundsChanged(juce::Component*) {
  // Its own layout moves its parts too.
  if (layingOut_)
    return;
  const juce::ScopedValueSetter<bool> guard(layingOut_, true);
  resized();
}

}  // namespace audio
}  // namespace gui
}  // namespace orv
