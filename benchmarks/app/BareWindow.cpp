// The reference of the start-up benchmark: a JUCE application that does nothing but show one
// document window of the main window's size, titled "Bare JUCE window". It runs until it is
// asked to quit or killed.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace {

class BareApplication : public juce::JUCEApplication {
 public:
  const juce::String getApplicationName() override { return "Bare JUCE window"; }
  const juce::String getApplicationVersion() override { return "1"; }

  void initialise(const juce::String&) override {
    window_ = std::make_unique<juce::DocumentWindow>(getApplicationName(), juce::Colours::azure,
                                                     juce::DocumentWindow::allButtons);
    window_->setUsingNativeTitleBar(true);
    window_->setBounds(100, 80, 1200, 800);
    window_->setVisible(true);
  }
  void shutdown() override { window_.reset(); }

 private:
  std::unique_ptr<juce::DocumentWindow> window_;
};

}  // namespace

START_JUCE_APPLICATION(BareApplication)
