#pragma once

// The program's look-and-feel: JUCE's version-3 look, with the navigator's own open and
// closed boxes and an alert that is heard on the desktop.

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

struct _XDisplay;

namespace orv {
namespace gui {

class LookAndFeel : public juce::LookAndFeel_V3 {
 public:
  // Makes the box images from the built-in resources "TreeViewOpen_svg" and
  // "TreeViewClosed_svg"; a missing image leaves its box undrawn.
  LookAndFeel();
  ~LookAndFeel() override;

  // Draws the open or the closed image stretched into `area` less 5 pixels on every side.
  void drawTreeviewPlusMinusBox(juce::Graphics& g, const juce::Rectangle<float>& area,
                                juce::Colour backgroundColour, bool isOpen,
                                bool isMouseOver) override;

  // JUCE's box, whose editor ends at Return and Escape before the next key arrives.
  juce::Label* createSliderTextBox(juce::Slider& slider) override;

  // Rings the X display's bell. JUCE's own alert on Linux writes BEL to the standard output,
  // which nobody hears; without a display this falls back to it. Any thread may call.
  void playAlertSound() override;

  // JUCE's alert, owned by the window it comes from (see DialogOwner.h): every alert JUCE
  // shows, its own included, is made here.
  juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
                                       const juce::String& button1, const juce::String& button2,
                                       const juce::String& button3,
                                       juce::MessageBoxIconType iconType, int numButtons,
                                       juce::Component* associatedComponent) override;

  // JUCE's row of a file chooser, its size and date in the language: JUCE writes their words
  // in English.
  void drawFileBrowserRow(juce::Graphics& g, int width, int height, const juce::File& file,
                          const juce::String& filename, juce::Image* icon,
                          const juce::String& fileSizeDescription,
                          const juce::String& fileTimeDescription, bool isDirectory,
                          bool isItemSelected, int itemIndex,
                          juce::DirectoryContentsDisplayComponent& component) override;

  // JUCE's layout of its file browser, with room for the file name box's translated caption.
  void layoutFileBrowserComponent(juce::FileBrowserComponent& browser,
                                  juce::DirectoryContentsDisplayComponent* list,
                                  juce::FilePreviewComponent* preview, juce::ComboBox* pathBox,
                                  juce::TextEditor* filenameBox, juce::Button* goUpButton) override;

  // JUCE's flags and the window manager's frame.
  int getAlertBoxWindowFlags() override;

  // How many alerts were played since construction.
  int getAlertCount() const { return alerts_.load(); }

 private:
  std::unique_ptr<juce::Drawable> open_;
  std::unique_ptr<juce::Drawable> closed_;

  std::atomic<int> alerts_{0};
  // The display connection for the bell, opened at the first alert; guarded by bellLock_.
  juce::CriticalSection bellLock_;
  _XDisplay* display_ = nullptr;
  bool displayTried_ = false;
};

}  // namespace gui
}  // namespace orv
