// The reference of the start-up and CPU benchmarks: a JUCE application that does nothing but
// show one document window of the main window's size, titled "Bare JUCE window". With --audio
// it also opens the ALSA device "Test Output" at 44.1 kHz, as the program's tests and
// benchmarks configure it, and plays silence through it. With --label its window holds one
// text label sized to its text before the window is made and mapped, as a layout sizes its
// labels before its window shows: that first measure loads JUCE's fonts (it reads every font
// file of the system's font directories), as it does in any window laid out around text. It runs
// until it is asked to quit or killed.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace {

class BareApplication : public juce::JUCEApplication {
 public:
  const juce::String getApplicationName() override { return "Bare JUCE window"; }
  const juce::String getApplicationVersion() override { return "1"; }

  void initialise(const juce::String& commandLine) override {
    if (commandLine.contains("--audio")) {
      devices_ = std::make_unique<juce::AudioDeviceManager>();
      devices_->initialise(0, 2, nullptr, false);
      devices_->setCurrentAudioDeviceType("ALSA", true);
      juce::AudioDeviceManager::AudioDeviceSetup setup = devices_->getAudioDeviceSetup();
      setup.outputDeviceName = "Test Output";
      setup.inputDeviceName = {};
      setup.sampleRate = 44100;
      devices_->setAudioDeviceSetup(setup, true);
      devices_->addAudioCallback(&player_);
    }
    // Measured before the window is made: a document window is put on the desktop as it is
    // made, and setUsingNativeTitleBar below maps it at once. Measured after, the font load
    // would come after the map and the start would not wait for it.
    if (commandLine.contains("--label")) {
      label_ = std::make_unique<juce::Label>("label", "Bare JUCE window");
      label_->setSize(label_->getFont().getStringWidth(label_->getText()) + 10, 24);
    }
    window_ = std::make_unique<juce::DocumentWindow>(getApplicationName(), juce::Colours::azure,
                                                     juce::DocumentWindow::allButtons);
    window_->setUsingNativeTitleBar(true);
    if (label_)
      window_->setContentNonOwned(label_.get(), false);
    window_->setBounds(100, 80, 1200, 800);
    window_->setVisible(true);
  }
  void shutdown() override {
    window_.reset();
    label_.reset();
    if (devices_)
      devices_->removeAudioCallback(&player_);
    devices_.reset();
  }

 private:
  std::unique_ptr<juce::DocumentWindow> window_;
  std::unique_ptr<juce::Label> label_;
  std::unique_ptr<juce::AudioDeviceManager> devices_;
  // No source: silence.
  juce::AudioSourcePlayer player_;
};

}  // namespace

START_JUCE_APPLICATION(BareApplication)
