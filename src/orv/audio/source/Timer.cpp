/*
 * Forwards reads and seeks to the base class first and only then notifies the remembered thread,
 * so that thread wakes to a position that has already been updated.
 */
#include "orv/audio/source/Timer.h"

#include "orv/audio/source/FrameSource.h"

namespace orv {
namespace audio {
namespace source {

Timer::Timer(juce::PositionableAudioSource* source)
    : Wrappy(source), util::StateListener<juce::Thread*>(false) {
  // Subscribed last, once the thread slot exists.
  util::StateBroadcaster::instance().addListener<juce::Thread*>(this);
}

void Timer::getNextAudioBlock(const juce::AudioSourceChannelInfo& info) {
  Wrappy::getNextAudioBlock(info);
  wake();
}

void Timer::setNextReadPosition(juce::int64 position) {
  Wrappy::setNextReadPosition(position);
  wake();
}

bool Timer::filledAhead(SampleTime count) const {
  const juce::ScopedLock sl(Wrappy::lock_);
  // With no source the cast gives null as well, so an empty element counts as filled ahead.
  const auto* filling = dynamic_cast<const Filling*>(getSource());
  return !filling || filling->filledAhead(count);
}

void Timer::operator()(juce::Thread* thread) { thread_.store(thread, std::memory_order_release); }

void Timer::wake() const {
  juce::Thread* thread = thread_.load(std::memory_order_acquire);
  if (thread && !thread->threadShouldExit())
    thread->notify();
}

}  // namespace source
}  // namespace audio
}  // namespace orv
