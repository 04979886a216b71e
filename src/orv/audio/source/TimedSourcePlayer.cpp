#include "orv/audio/source/TimedSourcePlayer.h"

#include "orv/audio/util/Lateness.h"

namespace orv {
namespace audio {
namespace source {

void TimedSourcePlayer::audioDeviceIOCallbackWithContext(
    const float* const* inputs, int inputCount, float* const* outputs, int outputCount, int samples,
    const juce::AudioIODeviceCallbackContext& context) {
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
