#include "orv/audio/Device.h"

#include <glog/logging.h>

#include "orv/app/Directories.h"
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

}  // namespace

Device::Device(const SetupPageMaker& makeSetupPage, Opening opening)
    : makeSetupPage_(makeSetupPage) {
  if (opening == OPEN_NOW)
    open();
}

void Device::open(juce::Thread* thread) {
  if (opened_.exchange(true))
    return;
  // On the message thread the listener hears the opening itself.
  if (!thread)
    deviceManager_.addChangeListener(this);
  const auto file = getDeviceFile();
  std::unique_ptr<juce::XmlElement> state;
  // No file is the first start, or a user who never chose a device: the default one opens.
  if (!file.existsAsFile())
    LOG(INFO) << "No device stored yet in " << file.getFullPathName();
  else if (!(state = juce::parseXML(file)))
    LOG(ERROR) << "Couldn't read device file " << file.getFullPathName();

  const auto error = deviceManager_.initialise(0, 2, state.get(), true);
  if (error.isNotEmpty())
    LOG(ERROR) << "Couldn't initialize audio::Device, error " << error;
  if (!deviceManager_.getCurrentAudioDevice())
    LOG(ERROR) << "Couldn't open any audio output device: playing without sound";

  const util::thread::MessageLock lock(thread);
  if (thread) {
    if (!lock.lockWasGained())
      return;
    deviceManager_.addChangeListener(this);
    // The change the opening made may have gone out before the listener was there.
    changeListenerCallback(&deviceManager_);
  }
  if (makeSetupPage_)
    setupPage_ = makeSetupPage_(deviceManager_, *this);
}

Device::~Device() {
  deviceManager_.removeChangeListener(this);
  setupPage_.reset();
}

SampleRate Device::getSampleRate() const {
  // A manager that never opened a device has a rate of 0, which no stretcher or writer takes.
  const auto rate = deviceManager_.getAudioDeviceSetup().sampleRate;
  return rate > 0 ? rate : getOutputSampleRate();
}

void Device::changeListenerCallback(juce::ChangeBroadcaster*) {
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
