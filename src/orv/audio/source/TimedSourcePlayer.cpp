#include "orv/audio/source/TimedSourcePlayer.h"

#include <algorithm>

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
  const juce::int64 start = juce::Time::getHighResolutionTicks();
  begun_.fetch_add(1, std::memory_order_acq_rel);
  lastBlock_.store(samples, std::memory_order_relaxed);
  blockBegan_.store(start, std::memory_order_relaxed);
  juce::AudioSourcePlayer::audioDeviceIOCallbackWithContext(inputs, inputCount, outputs,
                                                            outputCount, samples, context);
  ended_.fetch_add(1, std::memory_order_acq_rel);
  const double allowed = ticksPerSample_.load(std::memory_order_relaxed) * samples;
  if (allowed > 0.0 && double(juce::Time::getHighResolutionTicks() - start) > allowed)
    util::lateness::reportLateBlock();
}

void TimedSourcePlayer::audioDeviceAboutToStart(juce::AudioIODevice* device) {
  const double rate = device ? device->getCurrentSampleRate() : 0.0;
  const double ticksPerSecond = double(juce::Time::getHighResolutionTicksPerSecond());
  ticksPerSample_ = rate > 0.0 ? LATE_SHARE * ticksPerSecond / rate : 0.0;
  framesPerTick_ = rate > 0.0 ? rate / ticksPerSecond : 0.0;
  latency_ = device ? std::max(device->getOutputLatencyInSamples(), 0) : 0;
  juce::AudioSourcePlayer::audioDeviceAboutToStart(device);
}

double TimedSourcePlayer::unplayed() const {
  const double framesPerTick = framesPerTick_.load(std::memory_order_relaxed);
  const int block = lastBlock_.load(std::memory_order_relaxed);
  if (framesPerTick <= 0.0 || block <= 0)
    return 0.0;
  // The device asks for a block once it has room for the one before: until then that one
  // waits, and the buffer before it plays on.
  const double played =
      double(juce::Time::getHighResolutionTicks() - blockBegan_.load(std::memory_order_relaxed)) *
      framesPerTick;
  return double(latency_.load(std::memory_order_relaxed)) + 2.0 * block -
         std::clamp(played, 0.0, double(block));
}

}  // namespace source
}  // namespace audio
}  // namespace orv
