#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orv {
namespace app {

// The program's main window as the application object sees it. It is made off the desktop:
// JUCE makes a new native window each time the title bar or the resizing of one on the desktop
// changes, so initialise() sets the window up first and then puts it on the desktop, and only
// one native window ever appears.
class Window : public juce::DocumentWindow {
 public:
  Window(const juce::String& title, juce::Colour background, int buttons)
      : juce::DocumentWindow(title, background, buttons, false) {}

  virtual void initialise() {}
  virtual void shutdown() {}
  virtual void systemRequestedQuit() { juce::JUCEApplication::quit(); }
  virtual void anotherInstanceStarted(const juce::String& commandLine) {}

  // The close button asks for the same orderly quit as the Quit command.
  void closeButtonPressed() override { systemRequestedQuit(); }
};

// The application-independent part of the application object: it creates the main window,
// forwards quit requests and files handed over to it, and tears the window down at the end.
class GenericApplication : public juce::JUCEApplication {
 public:
  using Hook = void (*)(GenericApplication*);

  GenericApplication(Hook initializer, Hook shutdowner);
  ~GenericApplication() override;

  void initialise(const juce::String& commandLine) override;
  void shutdown() override;
  virtual Window* createWindow() = 0;
  const juce::String getApplicationName() override;
  const juce::String getApplicationVersion() override;
  bool moreThanOneInstanceAllowed() override;
  void anotherInstanceStarted(const juce::String& commandLine) override;
  void systemRequestedQuit() override;

 private:
  Hook initializer_;
  Hook shutdowner_;
  std::unique_ptr<Window> window_;
};

// A GenericApplication whose main window is a W.
template <typename W>
class Application : public GenericApplication {
 public:
  using GenericApplication::GenericApplication;
  Window* createWindow() override { return new W; }
};

// The program's name, empty until the application object is initialised.
const juce::String& getApplicationName();

}  // namespace app
}  // namespace orv
