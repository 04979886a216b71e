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

  // Blocks begun and ended since the device started: a reading of the chain taken while the two
  // are equal, and before and after which neither moved, is of one moment between blocks.
  unsigned blocksBegun() const { return begun_.load(std::memory_order_acquire); }
  unsigned blocksEnded() const { return ended_.load(std::memory_order_acquire); }
  // The frames the device was given and has not played yet, at this moment: what its buffer
  // holds once the last block has joined it (its output latency and that block), and that block,
  // less what has played since the block was asked for. 0 before the device has started.
  double unplayed() const;

 private:
  std::atomic<int> lastBlock_{0};
  std::atomic<unsigned> begun_{0};
  std::atomic<unsigned> ended_{0};
  // When the last block was asked for (high-resolution ticks), the device's output latency in
  // frames, and its frames per tick (0 before it has started).
  std::atomic<juce::int64> blockBegan_{0};
  std::atomic<int> latency_{0};
  std::atomic<double> framesPerTick_{0.0};
  // The ticks a block of one sample may take; 0 before the device has started.
  std::atomic<double> ticksPerSample_{0.0};
};

}  // namespace source
}  // namespace audio
}  // namespace orv
