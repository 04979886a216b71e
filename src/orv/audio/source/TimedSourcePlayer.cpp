#include "orv/audio/source/TimedSourcePlayer.h"

#include "orv/audio/stretch/ReadAhead.h"
#include "orv/audio/util/Lateness.h"
#include "orv/util/thread/Priority.h"

namespace orv {
namespace audio {
namespace source {

namespace {

// Whether this thread has been given the read-ahead's real-time priority.
thread_local bool raised = false;

}  // namespace

void TimedSourcePlayer::audioDeviceIOCallbackWithContext(
    const float* const* inputs, int inputCount, float* const* outputs, int outputCount, int samples,
    const juce::AudioIODeviceCallbackContext& context) {
  if (!raised) {
    // JUCE's ALSA thread is an ordinary one, which other work on a busy machine holds up: then
    // the device takes a burst of blocks to catch up, more than the read-ahead keeps. At the
    // read-ahead worker's priority it is held up no more than the worker, and the worker still
    // runs when it yields.
    // Where the system refuses, it stays as it is.
    raised = true;
    orv::util::thread::raiseCurrentThreadToRealtime(stretch::ReadAhead::REALTIME_PRIORITY);
  }
  lastBlock_.store(samples, std::memory_order_relaxed);
  const juce::int64 start = juce::Time::getHighResolutionTicks();
  juce::AudioSourcePlayer::audioDeviceIOCallbackWithContext(inputs, inputCount, outputs,
                                                            outputCount, samples, context);
  const double allowed = ticksPerSample_.load(std::memory_order_relaxed) * samples;
  if (allowed > 0.0 && double(juce::Time::getHighResolutionTicks() - start) > allowed)
    util::lateness::reportLateBlock();
}

void TimedSourcePlayer::audioDeviceAboutToStart(juce::AudioIODevice* device) {
  const double rate = device ? device->getCurrentSampleRate() : 0.0;
  ticksPerSample_ =
      rate > 0.0 ? LATE_SHARE * double(juce::Time::getHighResolutionTicksPerSecond()) / rate : 0.0;
  juce::AudioSourcePlayer::audioDeviceAboutToStart(device);
}

}  // namespace source
}  // namespace audio
}  // namespace orv
