#include "orv/audio/stretch/Stretchy.h"

#include <algorithm>

namespace orv {
namespace audio {
namespace stretch {

namespace {

constexpr int STEREO_BLOCK = 4096;

}  // namespace

Stretchy::Stretchy(juce::PositionableAudioSource* source,
                   std::unique_ptr<Implementation> implementation)
    : Wrappy(source), implementation_(std::move(implementation)), stereo_(2, STEREO_BLOCK) {
  implementation_->setSource(this->source());
}

Stretchy::~Stretchy() = default;

void Stretchy::setSource(juce::PositionableAudioSource* source) {
  const juce::ScopedLock sl(lock_);
  Wrappy::setSource(source);
  if (implementation_)
    implementation_->setSource(this->source());
}

void Stretchy::produce(const juce::AudioSourceChannelInfo& info) {
  if (implementation_->canBypass()) {
    // The stretcher sits idle meanwhile; when it is next used it starts afresh.
    implementation_->reset();
    bypassed_ = true;
    Wrappy::getNextAudioBlock(info);
  } else {
    if (bypassed_)
      implementation_->followBypass();
    bypassed_ = false;
    implementation_->getNextAudioBlock(info);
  }
}

void Stretchy::getNextAudioBlock(const juce::AudioSourceChannelInfo& info) {
  if (info.numSamples < 1)
    return;
  const juce::ScopedLock sl(lock_);
  juce::AudioBuffer<float>& out = *info.buffer;
  if (out.getNumChannels() >= 2) {
    produce(info);
    return;
  }
  if (out.getNumChannels() < 1)
    return;
  for (int done = 0; done < info.numSamples;) {
    const int k = std::min(info.numSamples - done, STEREO_BLOCK);
    produce(juce::AudioSourceChannelInfo(&stereo_, 0, k));
    out.copyFrom(0, info.startSample + done, stereo_.getReadPointer(0), k, 0.5f);
    out.addFrom(0, info.startSample + done, stereo_, 1, 0, k, 0.5f);
    done += k;
  }
}

void Stretchy::setNextReadPosition(juce::int64 position) {
  const juce::ScopedLock sl(lock_);
  position_ = position;
  source()->setNextReadPosition(juce::int64(double(position) / implementation_->timeScale()));
  implementation_->reset();
}

juce::int64 Stretchy::getNextReadPosition() const {
  const juce::ScopedLock sl(lock_);
  return juce::int64(double(source()->getNextReadPosition()) * implementation_->timeScale());
}

juce::int64 Stretchy::getTotalLength() const {
  const juce::ScopedLock sl(lock_);
  return juce::int64(double(source()->getTotalLength()) * implementation_->timeScale());
}

}  // namespace stretch
}  // namespace audio
}  // namespace orv
