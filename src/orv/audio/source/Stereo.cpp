/*
 * Rewrites two-channel audio in place according to a stereo record, once the source below has
 * filled the block. setStereo() reduces the record to one value and publishes it atomically;
 * getNextAudioBlock() loads that value without taking stereoLock_, so a change of setting never
 * holds up the audio. Only the requested span of the buffer is altered.
 */
#include "orv/audio/source/Stereo.h"

#include <glog/logging.h>

namespace orv {
namespace audio {
namespace source {

StereoProto toValueForm(const StereoProto& proto) {
  StereoProto result;
  // A value wins over `type` and `side`, even when the record carries all three.
  if (proto.has_value()) {
    result.set_value(proto.value());
    return result;
  }
  switch (proto.type()) {
    case StereoProto::PASSTHROUGH: result.set_value(StereoProto::UNCHANGED); break;
    case StereoProto::SINGLE:
      switch (proto.side()) {
        case StereoProto::LEFT: result.set_value(StereoProto::LEFT_ONLY); break;
        case StereoProto::RIGHT: result.set_value(StereoProto::RIGHT_ONLY); break;
        case StereoProto::LEFT_PLUS_RIGHT: result.set_value(StereoProto::LEFT_AND_RIGHT); break;
        default:
          LOG(ERROR) << "Couldn't decipher StereoProto " << proto.ShortDebugString();
          result.set_value(StereoProto::UNCHANGED);
      }
      break;
    case StereoProto::FLIP: result.set_value(StereoProto::FLIP_POLARITY); break;
    case StereoProto::CENTER_ELIMINATION: result.set_value(StereoProto::ELIMINATE_CENTER); break;
    case StereoProto::CENTER_ELIMINATION_MONO:
      result.set_value(StereoProto::ELIMINATE_CENTER_MONO);
      break;
    // A type with no translation still yields a value, so the sound goes on unprocessed.
    default:
      LOG(ERROR) << "Couldn't decipher StereoProto " << proto.ShortDebugString();
      result.set_value(StereoProto::UNCHANGED);
  }
  return result;
}

Stereo::Stereo(juce::PositionableAudioSource* source) : Wrappy(source) { setStereo(StereoProto()); }

void Stereo::setStereo(const StereoProto& proto) {
  const StereoProto converted = toValueForm(proto);
  const juce::ScopedLock sl(stereoLock_);
  stereo_ = converted;
  // Stored under the lock, so that two concurrent calls can't leave value_ and stereo_ from
  // different records.
  value_.store(converted.value(), std::memory_order_release);
  reportedChannels_.store(false, std::memory_order_release);
}

StereoProto Stereo::stereo() const {
  const juce::ScopedLock sl(stereoLock_);
  return stereo_;
}

void Stereo::getNextAudioBlock(const juce::AudioSourceChannelInfo& info) {
  // Loaded once, so a setting that changes during the block can't split it between two treatments.
  const int value = value_.load(std::memory_order_acquire);
  {
    // The source fills the block; this wrapper's own position is not advanced.
    const juce::ScopedLock sl(lock_);
    source()->getNextAudioBlock(info);
  }
  // Tested before the channel count: an unchanged setting passes any layout through without a
  // report.
  if (value == StereoProto::UNCHANGED || info.numSamples < 1)
    return;

  juce::AudioBuffer<float>& b = *info.buffer;
  if (b.getNumChannels() != 2) {
    if (!reportedChannels_.exchange(true, std::memory_order_acq_rel))
      LOG(ERROR) << "wrong number of channels";
    return;
  }

  const int s = info.startSample;
  const int n = info.numSamples;
  switch (value) {
    case StereoProto::LEFT_ONLY: b.copyFrom(1, s, b, 0, s, n); break;
    case StereoProto::RIGHT_ONLY: b.copyFrom(0, s, b, 1, s, n); break;
    case StereoProto::LEFT_AND_RIGHT:
      // The right channel is halved before half the left is added, which needs no spare buffer:
      // left 0.8 and right 0.4 give 0.2 + 0.4 = 0.6 on both sides.
      b.applyGain(1, s, n, 0.5f);
      b.addFrom(1, s, b, 0, s, n, 0.5f);
      b.copyFrom(0, s, b, 1, s, n);
      break;
    case StereoProto::FLIP_POLARITY: b.applyGain(0, s, n, -1.0f); break;
    case StereoProto::ELIMINATE_CENTER:
      b.addFrom(0, s, b, 1, s, n, -1.0f);
      b.applyGain(0, s, n, 0.5f);
      b.addFrom(1, s, b, 0, s, n, -1.0f);
      break;
    case StereoProto::ELIMINATE_CENTER_MONO:
      // Half the difference goes to both sides: left 0.8 and right 0.2 give 0.3, and equal samples
      // give 0.
      b.addFrom(0, s, b, 1, s, n, -1.0f);
      b.applyGain(0, s, n, 0.5f);
      b.copyFrom(1, s, b, 0, s, n);
      break;
    default: break;
  }
}

}  // namespace source
}  // namespace audio
}  // namespace orv
