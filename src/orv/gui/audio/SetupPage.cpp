#include "orv/gui/audio/SetupPage.h"

#include <algorithm>
#include <cmath>

#include "orv/base/Trans.h"

namespace orv {
namespace gui {
namespace audio {
namespace {

const Trans t_TITLE("Set Audio Preferences", __FILE__, __LINE__);

// JUCE's button, named anew in English at each click.
void translateAdvancedButton(juce::Component& parent) {
  for (juce::Component* child : parent.getChildren()) {
    if (auto* button = dynamic_cast<juce::TextButton*>(child)) {
      const juce::String text = button->getButtonText();
      if (text == "Show advanced settings..." || text == "Hide advanced settings...") {
        button->setButtonText(TRANS(text));
        button->changeWidthToFitText();
      }
    }
    translateAdvancedButton(*child);
  }
}

// The captions JUCE's selector draws left of its controls.
const char* const CAPTIONS[] = {
    "Audio device type:",
    "Output:",
    "Input:",
    "Device:",
    "Sample rate:",
    "Audio buffer size:",
    "Active output channels:",
    "Active input channels:",
    "Active MIDI inputs:",
    "MIDI Output:",
};

// The selector puts its controls at 35 % of its width and their captions left of them, in
// JUCE's label font within the label's borders.
int widthForCaptions() {
  const juce::Font font(15.0f);
  float widest = 0.0f;
  for (const char* caption : CAPTIONS)
    widest = std::max(widest, font.getStringWidthFloat(TRANS(caption)));
  return static_cast<int>(std::ceil((widest + 14.0f) / 0.35f));
}

}  // namespace

SetupPage::SetupPage(juce::AudioDeviceManager& manager, orv::audio::Device& device)
    : manager_(manager), device_(device) {
  juce::ignoreUnused(device_);
  setSize(WIDTH, 300);
  makeSelector();
}

SetupPage::~SetupPage() { selector_->removeComponentListener(this); }

void SetupPage::makeSelector() {
  if (selector_)
    selector_->removeComponentListener(this);
  selector_ = std::make_unique<Selector>(manager_, 0, 0, 2, 2, true, false, true, true);
  addAndMakeVisible(*selector_);
  selector_->addComponentListener(this);
  // As wide as its captions need in the language, at least as wide as it was made.
  setSize(std::max(WIDTH, widthForCaptions() + 2 * MARGIN), getHeight());
  resized();
}

void SetupPage::languageChanged() { makeSelector(); }

void SetupPage::paint(juce::Graphics& g) { g.fillAll(juce::Colours::lightgrey); }

void SetupPage::resized() {
  if (selector_)
    selector_->setBounds(MARGIN, MARGIN, getWidth() - 2 * MARGIN, getHeight() - 2 * MARGIN);
}

juce::String SetupPage::title() { return t_TITLE; }

// The selector gives itself the height its controls need whenever it lays them out (on
// every resize, and when the device or the advanced settings change): the page takes that
// height plus its margins.
void SetupPage::componentMovedOrResized(juce::Component&, bool, bool wasResized) {
  const int height = selector_->getHeight() + 2 * MARGIN;
  if (wasResized && height != getHeight())
    setSize(getWidth(), height);
}

void SetupPage::Selector::childBoundsChanged(juce::Component*) {
  // Its own layout moves its parts too.
  if (layingOut_)
    return;
  const juce::ScopedValueSetter<bool> guard(layingOut_, true);
  resized();
  translateAdvancedButton(*this);
}

}  // namespace audio
}  // namespace gui
}  // namespace orv
