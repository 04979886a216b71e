#pragma once

// The program's only document window: it owns the instance, sets up the log files, opens the
// files handed over by the system or by a later launch (audio files and the program's own
// ".drav" record files), and runs the orderly quit on the "Shutdown" thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

#include "orv/app/Application.h"

namespace orv {
namespace drav {

class Instance;

class DravWindow : public app::Window {
 public:
  // The longest ".drav" record file read.
  static constexpr int64_t MAX_RECORD_FILE_BYTES = 1 << 20;
  // How long the quit waits for a start-up that is still running.
  static constexpr int STARTUP_WAIT_MS = 60000;

  DravWindow();
  ~DravWindow() override;

  // Points glog's files to the application directory, once per process; before the first
  // line is logged.
  static void setUpLogFiles();
  // Deletes the log files of earlier runs from the application directory, once per process;
  // the files of this process stay. Only the instance that runs calls it: a launch that hands
  // its file over would delete the running instance's logs as they are written.
  static void clearOldLogFiles();

  void init() override;
  void anotherInstanceStarted(const juce::String& commandLine) override;
  // Starts the orderly quit once; later requests are ignored.
  void systemRequestedQuit() override;
  void startAboutWindow() override;
  void stopAboutWindow() override;

  // Gives each native window made for this one the program's icon.
  void parentHierarchyChanged() override;

  void paint(juce::Graphics& g) override;
  void activeWindowStatusChanged() override;
  void minimisationStateChanged(bool isNowMinimised) override;

  Instance* instance() const { return instance_.get(); }
  bool isQuitting() const override { return quitting_.load(); }
  // Signalled once the start-up has finished, the file handed over meanwhile opened.
  bool waitForStartup(int milliseconds) { return startupDone_.wait(milliseconds); }

  // Opens `file`: an audio file as the current track, a ".drav" file as a record.
  void openFile(const juce::File& file);

 protected:
  void constructInstance() override;
  juce::Component* getMainComponent() override;
  void doStartup() override;
  void doShutdown() override;

 private:
  class ShutdownThread;

  // The quit on the "Shutdown" thread.
  void runShutdown(juce::Thread* thread);
  void openRecordFile(const juce::File& file);

  std::unique_ptr<Instance> instance_;
  // Message thread only.
  std::unique_ptr<juce::Component> aboutWindow_;
  // Guards startupFinished_ and nextFile_ only, for a copy: nothing waits while holding it.
  juce::CriticalSection lock_;
  bool startupFinished_ = false;
  juce::File nextFile_;
  juce::WaitableEvent startupDone_{true};
  std::atomic<bool> quitting_{false};
  std::unique_ptr<juce::Thread> shutdownThread_;
};

}  // namespace drav
}  // namespace orv
