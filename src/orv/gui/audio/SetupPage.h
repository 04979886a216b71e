#pragma once

// The content of the "Set Audio Preferences" dialog: JUCE's device selector over the
// program's audio device manager. The selector sets its own height to fit its controls, and
// the page follows it, so that a dialog sized to the page shows every control.

#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>

#include "orv/app/LanguageListener.h"
#include "orv/audio/Device.h"

namespace orv {
namespace gui {
namespace audio {

class SetupPage : public juce::Component,
                  public app::LanguageListener,
                  private juce::ComponentListener {
 public:
  static constexpr int MARGIN = 8;
  // The least width; the page is as wide as the selector's captions need in the language.
  static constexpr int WIDTH = 400;

  SetupPage(juce::AudioDeviceManager& manager, orv::audio::Device& device);
  ~SetupPage() override;

  void paint(juce::Graphics& g) override;
  void resized() override;

  // The title of the dialog that shows the page.
  static juce::String title();

  juce::AudioDeviceSelectorComponent& selector() { return *selector_; }

  // JUCE's selector is made again, its texts in the new language.
  void languageChanged() override;

 private:
  // JUCE's selector, laid out again whenever one of its parts changes its own height: the
  // device's settings grow when their advanced part is shown, and the parts below them move
  // down instead of being drawn over. The advanced settings' button, which JUCE names anew in
  // English at each click, is named in the language.
  class Selector : public juce::AudioDeviceSelectorComponent {
   public:
    using juce::AudioDeviceSelectorComponent::AudioDeviceSelectorComponent;
    void childBoundsChanged(juce::Component* child) override;

   private:
    bool layingOut_ = false;
  };

  void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

  void makeSelector();

  juce::AudioDeviceManager& manager_;
  std::unique_ptr<Selector> selector_;
  orv::audio::Device& device_;

  JUCE_DECLARE_NON_COPYABLE(SetupPage)
};

}  // namespace audio
}  // namespace gui
}  // namespace orv
