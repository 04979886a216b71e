#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

#include "orv/gui/DialogOwner.h"
#include "orv/gui/PersistentWindow.h"
#include "orv/gui/QueuedXEvents.h"
#include "orv/util/Broadcaster.h"
#include "orv/util/Enable.h"
#include "orv/util/Subscription.h"

namespace orv {
namespace app {

class GenericApplication;

// The program's name and version, as the application object and the command line give them.
inline constexpr const char* APPLICATION_NAME = "Dravonel";
inline constexpr const char* APPLICATION_VERSION = "8.1.1";

// The program's main window as the application object sees it: it builds the instance,
// carries the model's menu bar, shows the instance's main panel, runs the start-up and the
// shutdown of the GUI writes, and leaves the rest to the application's window. It comes back
// where the user left it (the program-wide WindowPosition record, restored at the start-up's
// first file change, before the window is shown); its close button asks the application to
// quit, which it refuses while a dialog is up.
//
// It comes back where the user left it (a persistent window: the WindowPosition record). It
// is made off the desktop: JUCE makes a new native window each time the title bar or the
// resizing of one on the desktop changes, so initialise() sets the window up first and then
// puts it on the desktop, and only one native window ever appears.
class Window : public gui::PersistentWindow {
 public:
  Window(const juce::String& title, juce::Colour background, int buttons)
      : gui::PersistentWindow(title, background, buttons, false) {}

  // Builds the instance and installs the menu bar and the content; message thread.
  virtual void initialise();
  // The start-up on the "startup thread": doStartup(), then GUI writes are allowed.
  virtual void startup();
  // GUI writes stop, the menu bar goes, doShutdown(); message thread.
  virtual void shutdown();
  virtual void stopAboutWindow() {}
  virtual void startAboutWindow() {}
  // Called by the instance as it is built, before the audio device opens.
  virtual void init() {}
  // A file handed over by the system or by a second launch; empty: come to the front.
  virtual void anotherInstanceStarted(const juce::String&) {}
  // The orderly quit, and whether it has begun.
  virtual void systemRequestedQuit() = 0;
  virtual bool isQuitting() const { return false; }

  void setApplication(GenericApplication* application) { application_ = application; }
  GenericApplication* application() const { return application_; }

 protected:
  virtual void constructInstance() = 0;
  // The instance's main panel; not owned by the window.
  virtual juce::Component* getMainComponent() = 0;
  virtual void doStartup() = 0;
  virtual void doShutdown() = 0;

 private:
  GenericApplication* application_ = nullptr;
  // From initialise() to shutdown(): the keys and clicks that an X call read ahead of JUCE.
  std::unique_ptr<gui::QueuedXEvents> queuedXEvents_;
  // From initialise() to shutdown(): the dialogs JUCE opens by itself belong to a window.
  std::unique_ptr<gui::DialogOwner> dialogOwner_;
};

// The application-independent part of the application object: it creates the main window,
// starts it on the "startup thread", forwards quit requests and files handed over to it, and
// tears the window down at the end. A quit request while a dialog has disabled the program is
// refused where the user sees it: the dialog comes to the front and the bell rings.
class GenericApplication : public util::Listener<util::Enable>, public juce::JUCEApplication {
 public:
  using Hook = void (*)(GenericApplication*);

  // How long shutdown waits for threads that may still use the window or the instance.
  static constexpr int THREAD_WAIT_MS = 1000;

  GenericApplication(Hook initializer, Hook shutdowner);
  ~GenericApplication() override;

  void operator()(util::Enable value) override;

  void initialise(const juce::String& commandLine) override;
  void shutdown() override;
  virtual Window* createWindow() = 0;
  const juce::String getApplicationName() override;
  const juce::String getApplicationVersion() override;
  // JUCE's own single-instance lock is shared by every home of a user: the hand-over to a
  // running instance happens before JUCE starts instead (see HandOver).
  bool moreThanOneInstanceAllowed() override;
  void anotherInstanceStarted(const juce::String& commandLine) override;
  void systemRequestedQuit() override;

  Window* window() const { return window_.get(); }

 private:
  // The display went away: the settings are stored and the program quits with status 1.
  void displayLost();

  Hook initializer_;
  Hook shutdowner_;
  std::unique_ptr<Window> window_;
  std::atomic<util::Enable> enable_{util::ENABLE};
  // Last: detaches the listener parts before the members above go.
  util::Subscription<util::Listener<util::Enable>> subscription_{this};
};

// A GenericApplication whose main window is a W.
template <typename W>
class Application : public GenericApplication {
 public:
  using GenericApplication::GenericApplication;
  Window* createWindow() override { return new W; }
};

// A command-line argument as an absolute path, against the working directory; empty stays
// empty.
juce::String absolutePath(const juce::String& argument);

// The program's name, empty until the application object is initialised.
const juce::String& getApplicationName();

}  // namespace app
}  // namespace orv
