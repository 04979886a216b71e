#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace orv {
namespace audio {
namespace source {

// A source of silence with no length: what a wrapper plays while it wraps nothing.
class Empty : public juce::PositionableAudioSource {
 public:
  // The one process-wide instance, made on first use.
  static Empty* instance();

  void prepareToPlay(int, double) override {}
  void releaseResources() override {}
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
  void setNextReadPosition(juce::int64) override {}
  juce::int64 getNextReadPosition() const override { return 0; }
  juce::int64 getTotalLength() const override { return 0; }
  bool isLooping() const override { return false; }
  void setLooping(bool) override {}
};

}  // namespace source
}  // namespace audio
}  // namespace orv
