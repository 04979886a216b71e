#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

namespace orv {
namespace audio {
namespace source {

// The device's callback of the playback chain: a juce::AudioSourcePlayer that times every
// block it makes and reports one that took more than LATE_SHARE of the block's playing time as
// late (util/Lateness.h), so that the fill thread leaves the processor to it for a while.
class TimedSourcePlayer : public juce::AudioSourcePlayer {
 public:
  static constexpr double LATE_SHARE = 0.5;

  void audioDeviceIOCallbackWithContext(const float* const* inputs, int inputCount,
                                        float* const* outputs, int outputCount, int samples,
                                        const juce::AudioIODeviceCallbackContext& context) override;
  void audioDeviceAboutToStart(juce::AudioIODevice* device) override;

  // The length of the last block the device asked for; 0 before the first.
  int lastBlock() const { return lastBlock_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int> lastBlock_{0};
  // The ticks a block of one sample may take; 0 before the device has started.
  std::atomic<double> ticksPerSample_{0.0};
};

}  // namespace source
}  // namespace audio
}  // namespace orv
