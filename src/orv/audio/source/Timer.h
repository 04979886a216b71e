#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

#include "orv/audio/source/Wrappy.h"
#include "orv/util/StateListener.h"
#include "orv/util/Subscription.h"

namespace orv {
namespace audio {
namespace source {

// The chain element that tracks the playback position in track samples: whenever audio has
// been read through it or its position was moved, it wakes the thread it was given (the
// "timer" thread, which then broadcasts this source's position).
//
// The thread arrives through the state broadcaster's channel of juce::Thread*. Waking happens
// on the audio thread and takes none of the woken thread's locks.
class Timer : public Wrappy, public orv::util::StateListener<juce::Thread*> {
 public:
  explicit Timer(juce::PositionableAudioSource* source);

  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
  void setNextReadPosition(juce::int64 position) override;

  // Whether the `count` frames the next reads take from the source hold data, as far as the
  // source knows (a source that is not a Filling always does). Takes this element's lock, for a
  // moment: not on the audio thread.
  bool filledAhead(SampleTime count) const;

  // Remembers the thread to wake; null wakes nothing. The thread must outlive this source or
  // be replaced here before it is deleted.
  void operator()(juce::Thread* thread) override;

 private:
  void wake() const;

  std::atomic<juce::Thread*> thread_{nullptr};
  // Last: the thread arrives on the message thread while the audio thread wakes it.
  orv::util::Subscription<orv::util::StateListener<juce::Thread*>> subscription_{this};
};

}  // namespace source
}  // namespace audio
}  // namespace orv
