#pragma once

// The real program in the test process: the record store with the program's record types, the
// main window with its instance, started as the application starts it, and tracks made by sox.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "Harness.h"
#include "orv/app/Directories.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/drav/CurrentFile.h"
#include "orv/drav/CurrentTime.h"
#include "orv/drav/DravWindow.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/drav/Hooks.h"
#include "orv/drav/Instance.h"
#include "orv/gui/Dialog.h"
#include "orv/program/JuceModel.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/util/thread/Trash.h"
#include "orv/widget/waveform/Viewport.pb.h"
#include "support/audio/TestAudio.h"
#include "support/store/FreshStore.h"

namespace orv {
namespace test {

// Alerts are recorded, never shown; file choosers answer with `chosen`.
class RecordingDialogs : public gui::dialog::Dialogs {
 public:
  void alert(const juce::String& title, const juce::String& message) override {
    alerts.push_back(title + "|" + message);
  }
  bool ask(juce::MessageBoxIconType, const juce::String&, const juce::String&, const juce::String&,
           const juce::String&) override {
    return true;
  }
  juce::File chooseFile(const gui::dialog::FileRequest& request) override {
    requests.push_back(request);
    return chosen;
  }

  std::vector<juce::String> alerts;
  std::vector<gui::dialog::FileRequest> requests;
  juce::File chosen;
};

class InstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(prepareXDisplay());
    orv::test::freshProgramStore();
    gui::dialog::setDialogs(&dialogs_);
  }

  void TearDown() override {
    if (window_) {
      window_->shutdown();
      window_.reset();
    }
    util::thread::trash::waitForAllThreadsToExit(2000);
    gui::dialog::setDialogs(nullptr);
    drav::shutdown(nullptr);
  }

  // Keeps the About window from coming up at the start, where it would take the first click
  // or, holding the keyboard focus on its buttons, the Return key.
  static void startWithoutAboutWindow() {
    drav::GuiSettings settings;
    settings.set_show_about_on_startup(false);
    data::setProto(settings, data::global(), data::NOT_UNDOABLE);
  }

  // Builds the window and its instance, as the application's initialise does.
  void build() {
    window_ = std::make_unique<drav::DravWindow>();
    window_->initialise();
  }

  // build(), then the start-up on a JUCE thread named "startup thread", as the application
  // runs it, while this, the message thread, pumps.
  void start() {
    build();
    struct Startup : juce::Thread {
      explicit Startup(drav::DravWindow& window) : juce::Thread("startup thread"), window(window) {}
      void run() override {
        window.startup();
        done = true;
      }
      drav::DravWindow& window;
      std::atomic<bool> done{false};
    } startup(*window_);
    ASSERT_TRUE(startup.startThread());
    const bool finished = pumpUntil([&] { return startup.done.load(); }, 20000);
    // A start-up past its time still takes the message lock on its way: it can only end while
    // this thread goes on pumping.
    while (!startup.done)
      pumpMessages(10);
    startup.stopThread(-1);
    ASSERT_TRUE(finished) << "the start-up took more than 20 s";
  }

  // Quits as the program quits at the end of a session: the current track's play state stored
  // as the quit's shutdown thread stores it, the window and the instance gone, every record
  // written. Then the record store is dropped, so that the next start() finds only what the
  // files hold, as a new process on the same home does.
  void quit() {
    if (drav::INSTANCE && current())
      current()->saveState();
    window_->shutdown();
    window_.reset();
    util::thread::trash::waitForAllThreadsToExit(2000);
    drav::shutdown(nullptr);
    data::deleteDC();
    drav::initialize(nullptr);
  }

  drav::Instance* instance() const { return drav::INSTANCE; }
  drav::CurrentFile* current() const { return drav::INSTANCE->currentFile_.get(); }

  // Opens the file as the user does, and waits until the records are delivered.
  void open(const juce::File& file) {
    window_->openFile(file);
    settle();
  }

  // Waits for every record change to reach its listeners, and for the posted messages.
  void settle() {
    ASSERT_TRUE(pumpUntil([] { return !data::getDC()->updater()->hasUpdates(); }, 10000));
    pumpMessages(20);
  }

  template <typename T>
  T stored(const juce::File& file) const {
    return data::getProto<T>(util::file::toVirtualFile(file, true));
  }

  // A 16-bit stereo WAV of `seconds` at 44100 Hz.
  static juce::File track(const juce::String& name, double seconds = 2.0) {
    return makeAudio(name, 44100, 2, seconds, {"-b", "16"});
  }

  LogCapture log_;
  RecordingDialogs dialogs_;
  std::unique_ptr<drav::DravWindow> window_;
};

}  // namespace test
}  // namespace orv
