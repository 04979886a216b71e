#pragma once

// The program's one audio device manager, and the output sample rate that the whole process
// plays and exports at.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include "orv/base/SampleTime.h"
#include "orv/util/Broadcaster.h"

namespace orv {
namespace audio {

// Owns the device manager: opens the output device chosen last time (or the system default)
// and publishes the rate it runs at through the output-rate broadcaster below.
//
// It also watches the open device, whether the transport plays or not. A device can stop
// calling back without a word to any callback: JUCE's ALSA thread ends when a write fails for
// good (an output pipe whose reader left, a card unplugged), or goes on while ALSA takes every
// failed write for an underrun. A device whose thread has ended, or whose writes all fail, is
// taken for lost: it is closed at once (a pipe's next reader then waits for the reopening
// instead of meeting the dead device's end), logged, and the lost-output reporter is called
// once. A device whose thread is still there but held up inside a write (a reader that pauses)
// only stalls: it is never closed under that write, and one that makes no block for STALL_MS
// is logged once as not taking sound, and again once it goes on.
//
// The next start of the transport after a loss reopens the output, on a thread of its own (an
// output may take its time to open, or wait for good: a pipe without a reader), as does
// choosing a device in the set-up page. A reopening that fails, or that still waits after
// STALL_MS, is reported, and so is every start of the transport while it still waits. An
// output that could not be opened at all at the start is taken for lost in the same way, so
// that a play tries it again. The audio thread only counts its blocks.
class Device : public juce::ChangeListener {
 public:
  // How long a device may make no block, or a reopening wait, before it is told.
  static constexpr int STALL_MS = 3000;
  // How long close() waits for the device's thread to leave its write.
  static constexpr int CLOSE_WAIT_MS = 2000;

  // Told, on the message thread, the name of the output that was lost (or could not be opened
  // again) and JUCE's reason, which may be empty.
  using LostReporter = std::function<void(const juce::String& name, const juce::String& reason)>;

  // Builds the audio set-up page over the device's manager. The device keeps the page and
  // deletes it before the manager.
  using SetupPageMaker =
      std::function<std::unique_ptr<juce::Component>(juce::AudioDeviceManager&, Device&)>;

  // When the device opens: as it is built, or at open().
  enum Opening { OPEN_NOW, OPEN_LATER };

  // Opens the device stored in getDeviceFile() with no inputs and two outputs, falling back to
  // the default device; with none at all the program goes on without sound. Then builds the
  // set-up page, if a maker is given. OPEN_LATER leaves all of that to open(). Message thread.
  explicit Device(const SetupPageMaker& makeSetupPage = {}, Opening opening = OPEN_NOW);
  ~Device() override;

  // Opens the device as above if it is not open yet; once only. Looking for the devices and
  // opening one may take a good part of a second, so this may run on another thread, while
  // nothing else uses the manager: the manager's listener and the set-up page are then set up
  // under the message-manager lock, which `thread` gives up when it is asked to exit (the rest
  // is then skipped). `thread` may be null off the message thread too: the lock is then waited
  // for as long as it takes.
  void open(juce::Thread* thread = nullptr);
  bool isOpen() const { return opened_; }

  // Closes the current device once its thread has left its write: the thread is asked to end
  // from its next callback, before it writes again, and is given CLOSE_WAIT_MS. (JUCE's own
  // close gives it 400 ms and then closes the output under the write, which ALSA's file output
  // does not survive.) A thread still held up by then leaves the device, and the manager, open
  // to the end of the process. Message thread.
  void close();

  // The sample rate of the manager's current set-up; the output sample rate while no device
  // has ever been opened.
  SampleRate getSampleRate() const;

  // Called on the message thread whenever the manager opens, closes or reconfigures a device:
  // the output sample rate becomes the device's and is broadcast, changed or not.
  void changeListenerCallback(juce::ChangeBroadcaster* source) override;

  // Set before the device opens; message thread.
  void setLostReporter(LostReporter reporter) { lostReporter_ = std::move(reporter); }
  // Whether the output was lost and not opened again since. Message thread.
  bool isLost() const { return lost_; }
  // Whether a reopening of the lost output is under way. Message thread.
  bool isReopening() const;
  // Whether the open device has made no block for STALL_MS while its thread still runs.
  // Message thread.
  bool isStalled() const;

  juce::AudioDeviceManager& getDeviceManager() { return *deviceManager_; }
  // Null when the device was built without a page maker.
  juce::Component* getSetupPage() const { return setupPage_.get(); }

 private:
  class Watchdog;
  class Reopener;

  // Closes the device that stopped taking sound (`how`: its thread ended, or every write
  // fails) and tells the reporter. Message thread.
  void loseOutput(const char* how);
  // Asks the current device's thread to end before its next write, and waits CLOSE_WAIT_MS
  // for it; false, logged and abandoned_, when it is still held up in a write.
  bool endThread(juce::AudioIODevice* current);
  // Opens the lost output again, as it was set up, on the reopener's thread; a failure is
  // reported. A reopening already under way is reported again if it has waited for STALL_MS.
  // Message thread.
  void reopen();
  // Reports, once, a reopening that has waited for STALL_MS. Message thread.
  void watchReopening();
  // The output that the manager failed to open at the start (`state` the stored set-up, null
  // for none; `error` JUCE's), taken for lost and reported, when there is an output at all.
  // With the message-manager lock held.
  void loseUnopened(const juce::XmlElement* state, const juce::String& error);
  // Takes in the reopening's outcome (JUCE's error, empty when it opened); message thread.
  void reopened(const juce::String& error);
  void report(const juce::String& name, const juce::String& reason);

  // Left alive at the end, with the reopener's thread, while that thread still waits inside the
  // system's open: a thread can't be taken out of it, and would go on in the manager.
  std::unique_ptr<juce::AudioDeviceManager> deviceManager_ =
      std::make_unique<juce::AudioDeviceManager>();
  const SetupPageMaker makeSetupPage_;
  std::unique_ptr<juce::Component> setupPage_;
  std::atomic<bool> opened_{false};
  LostReporter lostReporter_;
  bool lost_ = false;
  // The name and set-up of the output last lost, for reopening it.
  juce::String lostName_;
  juce::AudioDeviceManager::AudioDeviceSetup lostSetup_;
  // When the reopening under way began (juce::Time::getMillisecondCounter()), and whether its
  // wait has been reported.
  juce::uint32 reopenedAt_ = 0;
  bool reopenTold_ = false;
  // Set when close() leaves a held-up device open: nothing may touch the manager any more.
  bool abandoned_ = false;
  // After the manager: it counts the manager's blocks.
  std::unique_ptr<Watchdog> watchdog_;
  std::unique_ptr<Reopener> reopener_;

  JUCE_DECLARE_NON_COPYABLE(Device)
};

// "global/AudioDevice.xml" in the application's data directory: the device manager's XML
// state, read at start-up.
juce::File getDeviceFile();

// The rate everything is played and exported at: 44100 until a device reports its own.
// Read from any thread.
SampleRate getOutputSampleRate();

// Broadcasts the output sample rate, on the message thread, whenever a device reports.
orv::util::Broadcaster<SampleRate>* getOutputSampleRateBroadcaster();

}  // namespace audio
}  // namespace orv
