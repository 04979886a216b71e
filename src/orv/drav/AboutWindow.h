#pragma once

// The About window: a panel over the main window that names the program and its version,
// gives a few hints for first use and lets the user turn its display at start-up off. It
// closes at the first click anywhere in the main window.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "orv/app/Application.h"
#include "orv/app/LanguageListener.h"

namespace orv {
namespace gui {
class SetterToggle;
}

namespace drav {

class AboutPane : public juce::Component,
                  public app::LanguageListener,
                  private juce::Button::Listener {
 public:
  // The pane is this wide, and at least this high: it grows down when its texts need more
  // room (a translation's hints run over more lines).
  static constexpr int WIDTH = 700;
  static constexpr int HEIGHT = 380;

  // `close` runs when the close button is clicked.
  explicit AboutPane(std::function<void()> close);
  ~AboutPane() override;

  void visibilityChanged() override;
  void paint(juce::Graphics& g) override;
  // Shown, it shows its texts again in the new language.
  void languageChanged() override {
    if (isVisible())
      visibilityChanged();
  }

  // Where the title and the hints are drawn, as laid out for the texts shown.
  juce::Rectangle<float> titleArea() const { return titleArea_; }
  juce::Rectangle<float> hintsArea() const { return hintsArea_; }

  const juce::AttributedString& title() const { return title_; }
  const juce::AttributedString& hints() const { return hints_; }
  gui::SetterToggle* displayOnStartup() const { return displayOnStartup_.get(); }
  const juce::TextButton* closeButton() const { return &closeButton_; }

 private:
  void buttonClicked(juce::Button*) override;
  // Places the close button under the title, the hints under it and the box under the hints,
  // each from the measured height of the text above it, and sizes the pane to hold them.
  void layOut();

  const std::function<void()> close_;
  juce::AttributedString title_;
  juce::AttributedString hints_;
  juce::Rectangle<float> titleArea_;
  juce::Rectangle<float> hintsArea_;
  std::unique_ptr<gui::SetterToggle> displayOnStartup_;
  juce::TextButton closeButton_;
};

class AboutWindow : public juce::Component,
                    public juce::ModalComponentManager::Callback,
                    private juce::ComponentListener {
 public:
  // Covers `main` (not owned), the main component of `window`, as its child and listens to its
  // mouse until deleted.
  AboutWindow(app::Window* window, juce::Component* main);
  ~AboutWindow() override;

  void mouseDown(const juce::MouseEvent&) override;
  void modalStateFinished(int) override;
  void paint(juce::Graphics&) override {}
  void resized() override;

  // Asks the window to fade it out; nothing while it is hidden.
  void close();

  AboutPane* pane() { return &pane_; }

 private:
  // The main component's size, and the pane's, which follows its texts.
  void componentMovedOrResized(juce::Component&, bool, bool) override;

  app::Window* const window_;
  const juce::Component::SafePointer<juce::Component> main_;
  AboutPane pane_;
};

}  // namespace drav
}  // namespace orv
