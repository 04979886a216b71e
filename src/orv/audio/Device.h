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
// It also watches the device while the transport plays. A device can stop calling back
// without a word to any callback: JUCE's ALSA thread ends when a write fails for good (an
// output pipe whose reader left, a card unplugged). A device that makes no more blocks while
// playing, and whose thread has ended (or that has made none for STALL_MS), is taken for lost:
// it is closed, logged, and the lost-output reporter is called once. The next start of the
// transport reopens it, on a thread of its own (an output may take its time to open, or wait
// for good: a pipe without a reader), as does choosing a device in the set-up page; a reopening
// that fails is reported again. The audio thread only counts its blocks.
class Device : public juce::ChangeListener {
 public:
  static constexpr int STALL_MS = 5000;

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
  // is then skipped). Null `thread` is the message thread.
  void open(juce::Thread* thread = nullptr);
  bool isOpen() const { return opened_; }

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

  juce::AudioDeviceManager& getDeviceManager() { return *deviceManager_; }
  // Null when the device was built without a page maker.
  juce::Component* getSetupPage() const { return setupPage_.get(); }

 private:
  class Watchdog;
  class Reopener;

  // Closes the device that stopped calling back (its thread `ended`, or is held up) and tells
  // the reporter. Message thread.
  void loseOutput(bool ended);
  // Opens the lost output again, as it was set up, on the reopener's thread; a failure is
  // reported. Message thread; nothing is started while a reopening is under way.
  void reopen();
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
