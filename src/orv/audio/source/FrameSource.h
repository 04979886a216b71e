#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

#include "orv/audio/Frames.h"
#include "orv/base/SampleTime.h"

namespace orv {
namespace audio {
namespace source {

// A source of frames that may not all be in memory yet.
class Filling {
 public:
  virtual ~Filling() = default;
  // Whether the `count` frames from the read position on (wrapping at the end) hold data. Any
  // thread; it takes no lock.
  virtual bool filledAhead(SampleTime count) const = 0;
};

// Plays a store of frames as float audio, wrapping from its end to its beginning. Frames not
// filled yet play as silence.
//
// It takes no lock: it may read the store while another thread fills other frames, but not
// while the store changes its length.
template <typename Sample, int Channels>
class FrameSource : public juce::PositionableAudioSource, public Filling {
 public:
  using Frame = InterleavedFrame<Sample, Channels>;

  // Plays `frames`, which must outlive the source.
  explicit FrameSource(const Frames<Frame>* frames) : frames_(frames) {}

  void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override {}
  void releaseResources() override {}

  // Writes channels 0 and 1 of the block (channel 0 only for a mono buffer); other channels
  // are left as they are.
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;

  // The position becomes p wrapped into [0, length), or 0 when the store is empty.
  void setNextReadPosition(juce::int64 p) override;
  juce::int64 getNextReadPosition() const override {
    return position_.load(std::memory_order_relaxed);
  }
  juce::int64 getTotalLength() const override { return frames_->length(); }

  // Reading always wraps at the end; the flag is only kept.
  bool isLooping() const override { return looping_; }
  void setLooping(bool looping) override { looping_ = looping; }

  bool filledAhead(SampleTime count) const override;

 private:
  // Converts n frames from the position into the block, from `offset` on.
  void copy(const juce::AudioSourceChannelInfo& info, int offset, int channels, SampleTime n);

  const Frames<Frame>* frames_;
  // Written by the reading thread and by seeks; read by filledAhead on any thread.
  std::atomic<SampleTime> position_{0};
  bool looping_ = false;
};

extern template class FrameSource<short, 2>;

}  // namespace source
}  // namespace audio
}  // namespace orv
