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

// How often the watchdog looks at the block count.
const int WATCH_INTERVAL_MS = 250;
// How long the device's end waits for a reopening still inside the system's open.
const int REOPEN_STOP_MS = 1000;
// How often close() looks whether the device's thread has ended.
const int CLOSE_STEP_MS = 5;
// Writes that failed one after the other, each taken by ALSA for an underrun, that make an
// output lost: a card that underruns fails one write and takes the next, while a pipe whose
// reader left fails every write at once, with the device's thread going on.
const int FAILED_WRITES = 50;

}  // namespace

// One more callback of the manager, which counts the device's blocks (and leaves its share of
// the output silent), and a look at the count on the message thread four times a second.
// Starts of the transport arrive on the thread that makes them.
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
    // JUCE's ALSA thread looks at its exit flag after this callback and before its next write.
    if (endRequested_.load(std::memory_order_relaxed))
      if (juce::Thread* self = juce::Thread::getCurrentThread())
        self->signalThreadShouldExit();
    // The underruns are counted on this thread, by the write after each callback.
    if (juce::AudioIODevice* started = started_.load(std::memory_order_relaxed)) {
      const int xruns = started->getXRunCount();
      failedWrites_.store(xruns != xruns_ ? failedWrites_.load(std::memory_order_relaxed) + 1 : 0,
                          std::memory_order_relaxed);
      xruns_ = xruns;
    }
    blocks_.fetch_add(1, std::memory_order_relaxed);
  }
  void audioDeviceAboutToStart(juce::AudioIODevice* device) override {
    thread_ = 0;
    endRequested_ = false;
    xruns_ = device->getXRunCount();
    failedWrites_ = 0;
    started_ = device;
    running_ = true;
    triggerAsyncUpdate();
  }
  void audioDeviceStopped() override {
    running_ = false;
    started_ = nullptr;
  }

  void operator()(transport::State state) override {
    if (state == transport::RUNNING)
      playStarted_ = true;
    triggerAsyncUpdate();
  }

  // Whether the thread that called back since the device's start has ended: JUCE's ALSA thread
  // ends without a word when a write fails for good. False before its first block.
  bool threadEnded() const {
    const int thread = thread_.load(std::memory_order_relaxed);
    return thread != 0 && !juce::File("/proc/self/task/" + juce::String(thread)).exists();
  }
  // Asks the device's thread to end at its next callback.
  void endThread() { endRequested_ = true; }
  bool isStalled() const { return stallTold_; }
  // A stall that was told and has ended since (the device made a block) is told as ended; on
  // the message thread, at each look and before the device closes, which may come first.
  void tellStallEnd() {
    if (!stallTold_ || blocks_.load(std::memory_order_relaxed) == seenBlocks_)
      return;
    stallTold_ = false;
    LOG(WARNING) << "The audio output " << currentName() << " takes sound again after "
                 << juce::Time::getMillisecondCounter() - seenAt_ << " ms";
  }

 private:
  void handleAsyncUpdate() override {
    if (playStarted_.exchange(false) && device_.lost_)
      device_.reopen();
    // A fresh look: the blocks counted from now on.
    seenBlocks_ = blocks_.load(std::memory_order_relaxed);
    seenAt_ = juce::Time::getMillisecondCounter();
    if (!isTimerRunning())
      startTimer(WATCH_INTERVAL_MS);
  }

  void timerCallback() override {
    if (device_.abandoned_) {
      stopTimer();
      return;
    }
    if (device_.lost_) {
      device_.watchReopening();
      return;
    }
    if (running_ && failedWrites_.load(std::memory_order_relaxed) >= FAILED_WRITES) {
      device_.loseOutput("every write fails");
      return;
    }
    const juce::uint32 blocks = blocks_.load(std::memory_order_relaxed);
    const juce::uint32 now = juce::Time::getMillisecondCounter();
    // A device that is stopped or being changed is not lost, and one that made a block is not.
    if (!running_ || blocks != seenBlocks_) {
      if (running_)
        tellStallEnd();
      stallTold_ = false;
      seenBlocks_ = blocks;
      seenAt_ = now;
      return;
    }
    if (threadEnded()) {
      device_.loseOutput("its thread ended");
      return;
    }
    // Held up inside a write (a reader that pauses, a device that is busy): waited out, since
    // closing the output under the write would end the process.
    if (!stallTold_ && now - seenAt_ >= juce::uint32(STALL_MS)) {
      stallTold_ = true;
      LOG(WARNING) << "The audio output " << currentName() << " is not taking sound: no block for "
                   << now - seenAt_ << " ms; waiting for it";
    }
  }

  juce::String currentName() const {
    juce::AudioIODevice* current = device_.deviceManager_->getCurrentAudioDevice();
    return current ? current->getName() : juce::String();
  }

  Device& device_;
  std::atomic<juce::uint32> blocks_{0};
  // The system's id of the thread that called back since the device's last start; 0 before.
  std::atomic<int> thread_{0};
  // Between the device's start and its stop.
  std::atomic<bool> running_{false};
  std::atomic<bool> endRequested_{false};
  std::atomic<bool> playStarted_{false};
  // The device started last, until it stops; its underruns as last seen, and how many writes
  // in a row have failed. xruns_ is the audio thread's.
  std::atomic<juce::AudioIODevice*> started_{nullptr};
  int xruns_ = 0;
  std::atomic<int> failedWrites_{0};
  // Message thread only: the count last seen to change, and when; whether the stall is told.
  juce::uint32 seenBlocks_ = 0;
  juce::uint32 seenAt_ = 0;
  bool stallTold_ = false;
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
  const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
  if (onMessageThread)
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

  const util::thread::MessageLock lock(onMessageThread ? nullptr : thread);
  if (!onMessageThread) {
    if (!lock.lockWasGained())
      return;
    deviceManager_->addChangeListener(this);
    // The change the opening made may have gone out before the listener was there.
    changeListenerCallback(deviceManager_.get());
  }
  if (!deviceManager_->getCurrentAudioDevice())
    loseUnopened(state.get(), error);
  if (makeSetupPage_)
    setupPage_ = makeSetupPage_(*deviceManager_, *this);
}

void Device::loseUnopened(const juce::XmlElement* state, const juce::String& error) {
  // With no output at all there is nothing to open again: the program plays into nothing.
  juce::AudioIODeviceType* type = deviceManager_->getCurrentDeviceTypeObject();
  const juce::StringArray names = type ? type->getDeviceNames(false) : juce::StringArray();
  if (names.isEmpty())
    return;
  juce::String name = state ? state->getStringAttribute("audioOutputDeviceName") : juce::String();
  if (!names.contains(name))
    name = names[std::max(0, type->getDefaultDeviceIndex(false))];
  lostSetup_ = deviceManager_->getAudioDeviceSetup();
  lostSetup_.outputDeviceName = name;
  lostSetup_.inputDeviceName = {};
  lost_ = true;
  lostName_ = name;
  LOG(ERROR) << "Couldn't open the audio output " << name << ": a play opens it again";
  report(name, error);
}

bool Device::endThread(juce::AudioIODevice* current) {
  if (!current->isPlaying() || watchdog_->threadEnded())
    return true;
  watchdog_->endThread();
  const juce::uint32 start = juce::Time::getMillisecondCounter();
  while (!watchdog_->threadEnded() &&
         juce::Time::getMillisecondCounter() - start < juce::uint32(CLOSE_WAIT_MS))
    juce::Thread::sleep(CLOSE_STEP_MS);
  if (watchdog_->threadEnded())
    return true;
  LOG(ERROR) << "Can't close the audio output " << current->getName()
             << ": it is still held up in a write, and is left open to the exit";
  abandoned_ = true;
  return false;
}

void Device::close() {
  if (!abandoned_)
    watchdog_->tellStallEnd();
  juce::AudioIODevice* const current =
      abandoned_ ? nullptr : deviceManager_->getCurrentAudioDevice();
  if (current && endThread(current))
    deviceManager_->closeAudioDevice();
}

Device::~Device() {
  deviceManager_->removeChangeListener(this);
  close();
  deviceManager_->removeAudioCallback(watchdog_.get());
  if (reopener_) {
    reopener_->signalThreadShouldExit();
    if (!reopener_->waitForThreadToExit(REOPEN_STOP_MS)) {
      // Still inside the system's open (an output pipe that no reader opens): the thread and
      // the manager it works in are left to the end of the process.
      LOG(ERROR) << "The audio output's reopening still waits to open; left to the exit.";
      (void)reopener_.release();
      abandoned_ = true;
    }
  }
  // A device whose thread is still held up in a write, or still opening, calls into the
  // manager whenever it goes on: the manager stays, with no callbacks left in it.
  if (abandoned_)
    (void)deviceManager_.release();
  reopener_.reset();
  watchdog_.reset();
  setupPage_.reset();
}

void Device::loseOutput(const char* how) {
  juce::AudioIODevice* const current = deviceManager_->getCurrentAudioDevice();
  if (!current)
    return;
  const juce::String name = current->getName();
  lostSetup_ = deviceManager_->getAudioDeviceSetup();
  // Closed between two writes, or after the last one: closed at once, so that a pipe's next
  // reader waits for the reopening, rather than meeting this device's end.
  if (!endThread(current))
    return;
  current->close();
  const juce::String reason = current->getLastError();
  deviceManager_->closeAudioDevice();
  lost_ = true;
  lostName_ = name;
  LOG(ERROR) << "The audio output " << name << " stopped playing, " << how
             << ", and is closed: " << (reason.isEmpty() ? juce::String("no error given") : reason);
  report(name, reason);
}

bool Device::isReopening() const { return reopener_ && reopener_->isThreadRunning(); }

bool Device::isStalled() const { return watchdog_->isStalled(); }

void Device::reopen() {
  if (isReopening()) {
    // A play that can't sound says why.
    if (reopenTold_) {
      LOG(ERROR) << "Couldn't play: the audio output " << lostName_ << " still waits to open";
      report(lostName_, {});
    }
    return;
  }
  reopenedAt_ = juce::Time::getMillisecondCounter();
  reopenTold_ = false;
  reopener_ = std::make_unique<Reopener>(*this, *deviceManager_, lostSetup_);
  reopener_->startThread();
}

void Device::watchReopening() {
  if (reopenTold_ || !isReopening() ||
      juce::Time::getMillisecondCounter() - reopenedAt_ < juce::uint32(STALL_MS))
    return;
  reopenTold_ = true;
  LOG(ERROR) << "Couldn't reopen the audio output " << lostName_ << " within " << STALL_MS
             << " ms: it still waits to open";
  report(lostName_, {});
}

void Device::reopened(const juce::String& error) {
  reopenTold_ = false;
  if (error.isEmpty() && deviceManager_->getCurrentAudioDevice()) {
    lost_ = false;
    LOG(INFO) << "Reopened the audio output " << deviceManager_->getCurrentAudioDevice()->getName();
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
