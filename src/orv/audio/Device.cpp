#include "orv/audio/Device.h"

#include <glog/logging.h>
#include <unistd.h>

#include "orv/app/Directories.h"
#include "orv/audio/transport/State.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/Subscription.h"
#include "orv/util/thread/MessageLock.h"

namespace orv {
namespace audio {

namespace {

const SampleRate DEFAULT_OUTPUT_SAMPLE_RATE = 44100.0;

struct OutputRate {
  juce::CriticalSection lock;
  SampleRate rate = DEFAULT_OUTPUT_SAMPLE_RATE;
  util::Broadcaster<SampleRate> broadcaster;
};

OutputRate& outputRate() {
  static OutputRate holder;
  return holder;
}

// How often the watchdog looks at the block count while the transport plays.
const int WATCH_INTERVAL_MS = 250;
// How long the device's end waits for a reopening still inside the system's open.
const int REOPEN_STOP_MS = 1000;

}  // namespace

// One more callback of the manager, which only counts the device's blocks (and leaves its share
// of the output silent), and a look at the count on the message thread while the transport
// plays. The transport's state arrives on the thread that changes it.
class Device::Watchdog : public juce::AudioIODeviceCallback,
                         private juce::Timer,
                         private juce::AsyncUpdater,
                         public util::Listener<transport::State> {
 public:
  explicit Watchdog(Device& device) : device_(device) {
    util::StateBroadcaster::instance().addListener<transport::State>(this);
  }
  ~Watchdog() override {
    subscription_.detach();
    cancelPendingUpdate();
    stopTimer();
  }

  void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs,
                                        int outputCount, int samples,
                                        const juce::AudioIODeviceCallbackContext&) override {
    for (int i = 0; i < outputCount; ++i)
      if (outputs[i])
        juce::FloatVectorOperations::clear(outputs[i], samples);
    // The device's thread, once per start: a system call that neither waits nor allocates.
    if (thread_.load(std::memory_order_relaxed) == 0)
      thread_.store(static_cast<int>(::gettid()), std::memory_order_relaxed);
    blocks_.fetch_add(1, std::memory_order_relaxed);
  }
  void audioDeviceAboutToStart(juce::AudioIODevice*) override {
    thread_ = 0;
    running_ = true;
    triggerAsyncUpdate();
  }
  void audioDeviceStopped() override { running_ = false; }

  // A fresh look from the message thread, as at a start of the transport.
  void watchAgain() { triggerAsyncUpdate(); }

  void operator()(transport::State state) override {
    playing_ = state == transport::RUNNING;
    triggerAsyncUpdate();
  }

 private:
  void handleAsyncUpdate() override {
    if (!playing_) {
      stopTimer();
      return;
    }
    if (device_.lost_)
      device_.reopen();  // watched again once it has opened
    // A fresh look: the blocks counted from now on.
    seenBlocks_ = blocks_.load(std::memory_order_relaxed);
    seenAt_ = juce::Time::getMillisecondCounter();
    if (device_.lost_)
      stopTimer();
    else if (!isTimerRunning())
      startTimer(WATCH_INTERVAL_MS);
  }

  void timerCallback() override {
    const juce::uint32 blocks = blocks_.load(std::memory_order_relaxed);
    const juce::uint32 now = juce::Time::getMillisecondCounter();
    // A device that is stopped or being changed is not lost, and one that made a block is not.
    if (!running_ || blocks != seenBlocks_) {
      seenBlocks_ = blocks;
      seenAt_ = now;
      return;
    }
    // JUCE's ALSA thread ends without a word when a write fails for good; one that is still
    // there may be held up in a write for a while.
    const int thread = thread_.load(std::memory_order_relaxed);
    const bool ended =
        thread != 0 && !juce::File("/proc/self/task/" + juce::String(thread)).exists();
    if (!ended && now - seenAt_ < juce::uint32(STALL_MS))
      return;
    stopTimer();
    device_.loseOutput(ended);
  }

  Device& device_;
  std::atomic<juce::uint32> blocks_{0};
  // The system's id of the thread that called back since the device's last start; 0 before.
  std::atomic<int> thread_{0};
  // Between the device's start and its stop.
  std::atomic<bool> running_{false};
  std::atomic<bool> playing_{false};
  // Message thread only: the count last seen to change, and when.
  juce::uint32 seenBlocks_ = 0;
  juce::uint32 seenAt_ = 0;
  util::Subscription<util::Listener<transport::State>> subscription_{this};
};

// Opens a lost output again, on a thread of its own, as it was set up, and hands the outcome
// to the device under the message-manager lock; the device is not touched once the thread has
// been asked to exit.
class Device::Reopener : public juce::Thread {
 public:
  Reopener(Device& device, juce::AudioDeviceManager& manager,
           const juce::AudioDeviceManager::AudioDeviceSetup& setup)
      : juce::Thread("Audio reopen"), device_(device), manager_(manager), setup_(setup) {}
  ~Reopener() override { stopThread(REOPEN_STOP_MS); }

  void run() override {
    // As it was set up: a manager that failed to open a device forgets the device's name.
    const juce::String error = manager_.setAudioDeviceSetup(setup_, false);
    if (threadShouldExit())
      return;
    const util::thread::MessageLock lock(this);
    if (lock.lockWasGained())
      device_.reopened(error);
  }

 private:
  Device& device_;
  juce::AudioDeviceManager& manager_;
  const juce::AudioDeviceManager::AudioDeviceSetup setup_;
};

Device::Device(const SetupPageMaker& makeSetupPage, Opening opening)
    : makeSetupPage_(makeSetupPage), watchdog_(std::make_unique<Watchdog>(*this)) {
  if (opening == OPEN_NOW)
    open();
}

void Device::open(juce::Thread* thread) {
  if (opened_.exchange(true))
    return;
  // On the message thread the listener hears the opening itself.
  if (!thread)
    deviceManager_->addChangeListener(this);
  const auto file = getDeviceFile();
  std::unique_ptr<juce::XmlElement> state;
  // No file is the first start, or a user who never chose a device: the default one opens.
  if (!file.existsAsFile())
    LOG(INFO) << "No device stored yet in " << file.getFullPathName();
  else if (!(state = juce::parseXML(file)))
    LOG(ERROR) << "Couldn't read device file " << file.getFullPathName();

  // First in the manager's list, before the player's: it hears every start of the device.
  deviceManager_->addAudioCallback(watchdog_.get());
  const auto error = deviceManager_->initialise(0, 2, state.get(), true);
  if (error.isNotEmpty())
    LOG(ERROR) << "Couldn't initialize audio::Device, error " << error;
  if (!deviceManager_->getCurrentAudioDevice())
    LOG(ERROR) << "Couldn't open any audio output device: playing without sound";

  const util::thread::MessageLock lock(thread);
  if (thread) {
    if (!lock.lockWasGained())
      return;
    deviceManager_->addChangeListener(this);
    // The change the opening made may have gone out before the listener was there.
    changeListenerCallback(deviceManager_.get());
  }
  if (makeSetupPage_)
    setupPage_ = makeSetupPage_(*deviceManager_, *this);
}

Device::~Device() {
  deviceManager_->removeChangeListener(this);
  deviceManager_->removeAudioCallback(watchdog_.get());
  if (reopener_) {
    reopener_->signalThreadShouldExit();
    if (!reopener_->waitForThreadToExit(REOPEN_STOP_MS)) {
      // Still inside the system's open (an output pipe that no reader opens): the thread and
      // the manager it works in are left to the end of the process.
      LOG(ERROR) << "The audio output's reopening still waits to open; left to the exit.";
      (void)reopener_.release();
      (void)deviceManager_.release();
    }
  }
  reopener_.reset();
  watchdog_.reset();
  setupPage_.reset();
}

void Device::loseOutput(bool ended) {
  juce::AudioIODevice* const current = deviceManager_->getCurrentAudioDevice();
  if (!current)
    return;
  const juce::String name = current->getName();
  lostSetup_ = deviceManager_->getAudioDeviceSetup();
  // The device's own close ends its thread, if it still runs: its error can be read then.
  current->close();
  const juce::String reason = current->getLastError();
  deviceManager_->closeAudioDevice();
  lost_ = true;
  lostName_ = name;
  LOG(ERROR) << "The audio output " << name << " stopped playing"
             << (ended ? ", its thread ended," : " for a while,")
             << " and is closed: " << (reason.isEmpty() ? juce::String("no error given") : reason);
  report(name, reason);
}

bool Device::isReopening() const { return reopener_ && reopener_->isThreadRunning(); }

void Device::reopen() {
  if (isReopening())
    return;
  reopener_ = std::make_unique<Reopener>(*this, *deviceManager_, lostSetup_);
  reopener_->startThread();
}

void Device::reopened(const juce::String& error) {
  if (error.isEmpty() && deviceManager_->getCurrentAudioDevice()) {
    lost_ = false;
    LOG(INFO) << "Reopened the audio output " << deviceManager_->getCurrentAudioDevice()->getName();
    watchdog_->watchAgain();
    return;
  }
  if (!lost_)
    return;  // a device chosen in the set-up page meanwhile
  LOG(ERROR) << "Couldn't reopen the audio output " << lostName_ << ": " << error;
  report(lostName_, error);
}

void Device::report(const juce::String& name, const juce::String& reason) {
  if (lostReporter_)
    lostReporter_(name, reason);
}

SampleRate Device::getSampleRate() const {
  // A manager that never opened a device has a rate of 0, which no stretcher or writer takes.
  const auto rate = deviceManager_->getAudioDeviceSetup().sampleRate;
  return rate > 0 ? rate : getOutputSampleRate();
}

void Device::changeListenerCallback(juce::ChangeBroadcaster*) {
  // A device chosen in the set-up page takes the lost one's place.
  if (lost_ && deviceManager_->getCurrentAudioDevice()) {
    lost_ = false;
    LOG(INFO) << "The audio output is now " << deviceManager_->getCurrentAudioDevice()->getName();
  }
  const auto rate = getSampleRate();
  auto& holder = outputRate();
  {
    const juce::ScopedLock sl(holder.lock);
    holder.rate = rate;
  }
  holder.broadcaster.broadcast(rate);
}

juce::File getDeviceFile() { return app::getAppFile("global").getChildFile("AudioDevice.xml"); }

SampleRate getOutputSampleRate() {
  auto& holder = outputRate();
  const juce::ScopedLock sl(holder.lock);
  return holder.rate;
}

util::Broadcaster<SampleRate>* getOutputSampleRateBroadcaster() {
  return &outputRate().broadcaster;
}

}  // namespace audio
}  // namespace orv
