/*
 * Forwards calls to the owned source while holding the element's lock. A missing source is
 * replaced by the Empty instance, so the forwarding methods need no null check. They take the lock
 * again through source() and getTotalLength(), which works only because it is recursive.
 */
#include "orv/audio/source/Wrappy.h"

#include <utility>

#include "orv/audio/source/Empty.h"

namespace orv {
namespace audio {
namespace source {

Wrappy::Wrappy(juce::PositionableAudioSource* source) { setSource(source); }

Wrappy::~Wrappy() = default;

juce::PositionableAudioSource* Wrappy::source() const {
  const juce::ScopedLock sl(lock_);
  auto* s = getSource();
  return s ? s : Empty::instance();
}

void Wrappy::setSource(juce::PositionableAudioSource* source) {
  // Declared outside the locked scope, so its destructor runs after the lock is released.
  std::unique_ptr<juce::PositionableAudioSource> old;
  {
    const juce::ScopedLock sl(lock_);
    // Without this check `old` and `source_` would both own the same object, and `old` would
    // delete it.
    if (source == source_.get())
      return;
    old = std::move(source_);
    source_.reset(source);
  }
}

juce::PositionableAudioSource* Wrappy::getSource() const {
  const juce::ScopedLock sl(lock_);
  return source_.get();
}

void Wrappy::prepareToPlay(int samplesPerBlockExpected, double sampleRate) {
  const juce::ScopedLock sl(lock_);
  source()->prepareToPlay(samplesPerBlockExpected, sampleRate);
}

void Wrappy::releaseResources() {
  const juce::ScopedLock sl(lock_);
  source()->releaseResources();
}

void Wrappy::setNextReadPosition(juce::int64 position) {
  const juce::ScopedLock sl(lock_);
  position_ = position;
  source()->setNextReadPosition(position);
}

juce::int64 Wrappy::getNextReadPosition() const {
  return position_.load(std::memory_order_relaxed);
}

void Wrappy::getNextAudioBlock(const juce::AudioSourceChannelInfo& info) {
  const juce::ScopedLock sl(lock_);
  source()->getNextAudioBlock(info);
  const SampleTime length = getTotalLength();
  if (length > 0) {
    // With length 1000, position 900 and a block of 256, the next position is 156. The remainder
    // keeps the sign of a negative position: -300 gives -44, which becomes 956.
    const SampleTime next = (position_ + info.numSamples) % length;
    position_ = next < 0 ? next + length : next;
  } else {
    position_ = 0;
  }
}

juce::int64 Wrappy::getTotalLength() const {
  const juce::ScopedLock sl(lock_);
  return source()->getTotalLength();
}

bool Wrappy::isLooping() const {
  const juce::ScopedLock sl(lock_);
  return source()->isLooping();
}

void Wrappy::setLooping(bool looping) {
  const juce::ScopedLock sl(lock_);
  source()->setLooping(looping);
}

}  // namespace source
}  // namespace audio
}  // namespace orv
