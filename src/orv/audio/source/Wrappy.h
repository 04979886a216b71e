#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

#include "orv/base/SampleTime.h"

namespace orv {
namespace audio {
namespace source {

// An element of the playback chain: a positionable source that owns the source below it,
// passes calls down to it and keeps its own read position.
//
// The position is this wrapper's own bookkeeping: seeks set it and every block advances it,
// wrapping at this object's (virtual) total length. A subclass that counts in other units
// overrides getTotalLength, so each wrapper counts in its own.
//
// The lock guards the position and the source and is held while calling down, so the locks of
// a chain are always taken from the top down, by the audio thread and by seeks from other
// threads alike. It is recursive: a wrapper may call its own virtual operations under it. The
// position is read without it: a thread that only asks where the chain stands never holds
// up the thread making blocks (at a real-time priority, which would wait for it however long
// the system keeps the asking thread from the processor).
class Wrappy : public juce::PositionableAudioSource {
 public:
  // Takes ownership of `source`, which may be null.
  explicit Wrappy(juce::PositionableAudioSource* source);
  Wrappy(const Wrappy&) = delete;
  Wrappy& operator=(const Wrappy&) = delete;
  ~Wrappy() override;

  void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
  void releaseResources() override;
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
  void setNextReadPosition(juce::int64 position) override;
  juce::int64 getNextReadPosition() const override;
  juce::int64 getTotalLength() const override;
  bool isLooping() const override;
  void setLooping(bool looping) override;

  // The wrapped source, or the process-wide silent Empty source when there is none: never null.
  virtual juce::PositionableAudioSource* source() const;
  // Takes ownership of `source` (which may be null) and deletes the source it replaces; the
  // current source passed again changes nothing. The old source is deleted after the lock has
  // been let go, so a block being produced never waits for a chain being torn down.
  virtual void setSource(juce::PositionableAudioSource* source);
  // The wrapped source, possibly null.
  virtual juce::PositionableAudioSource* getSource() const;

 protected:
  mutable juce::CriticalSection lock_;
  // Written under the lock.
  std::atomic<SampleTime> position_{0};

 private:
  std::unique_ptr<juce::PositionableAudioSource> source_;
};

}  // namespace source
}  // namespace audio
}  // namespace orv
