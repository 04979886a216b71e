#include "orv/audio/source/FrameSource.h"

#include <glog/logging.h>

#include <algorithm>

namespace orv {
namespace audio {
namespace source {

template <typename Sample, int Channels>
void FrameSource<Sample, Channels>::getNextAudioBlock(const juce::AudioSourceChannelInfo& info) {
  if (info.numSamples < 1)
    return;

  const int channels = std::min(info.buffer->getNumChannels(), Channels);
  const SampleTime length = frames_->length();
  // A store that became shorter since the last block leaves the position behind its end.
  if (position_ < 0 || position_ >= length)
    setNextReadPosition(position_.load(std::memory_order_relaxed));

  int done = 0;
  while (done < info.numSamples) {
    const SampleTime n = std::min<SampleTime>(info.numSamples - done,
                                              length - position_.load(std::memory_order_relaxed));
    if (n <= 0) {
      LOG(ERROR) << "No samples copied!";
      // Nothing to play is silence, not whatever the buffer held before.
      for (int c = 0; c < channels; ++c)
        info.buffer->clear(c, info.startSample + done, info.numSamples - done);
      return;
    }
    copy(info, done, channels, n);
    done += static_cast<int>(n);
    setNextReadPosition(position_.load(std::memory_order_relaxed) + n);
  }
}

template <typename Sample, int Channels>
void FrameSource<Sample, Channels>::copy(const juce::AudioSourceChannelInfo& info, int offset,
                                         int channels, SampleTime n) {
  float* out[Channels];
  for (int c = 0; c < channels; ++c)
    out[c] = info.buffer->getWritePointer(c, info.startSample + offset);

  const SampleTime position = position_.load(std::memory_order_relaxed);
  const Frame* in = frames_->frames() + position;
  uint64_t filled = 0;
  for (SampleTime i = 0; i < n; ++i) {
    const SampleTime frame = position + i;
    if (i == 0 || frame % 64 == 0)
      filled = frames_->filledWord(frame / 64);
    const bool isFilled = (filled >> (frame % 64)) & 1;
    for (int c = 0; c < channels; ++c)
      out[c][i] = isFilled ? floatFromShort(in[i].sample[c]) : 0.0f;
  }
}

template <typename Sample, int Channels>
bool FrameSource<Sample, Channels>::filledAhead(SampleTime count) const {
  const SampleTime length = frames_->length();
  SampleTime at = position_.load(std::memory_order_relaxed);
  if (at < 0 || at >= length)
    at = 0;
  for (SampleTime left = std::min(count, length); left > 0;) {
    // Whole words where they line up, single frames elsewhere.
    if (at % 64 == 0 && left >= 64 && at + 64 <= length) {
      if (frames_->filledWord(at / 64) != ~uint64_t(0))
        return false;
      at += 64;
      left -= 64;
    } else {
      if (!frames_->isFilled(at))
        return false;
      ++at;
      --left;
    }
    if (at >= length)
      at = 0;
  }
  return true;
}

template <typename Sample, int Channels>
void FrameSource<Sample, Channels>::setNextReadPosition(juce::int64 p) {
  const SampleTime length = getTotalLength();
  if (length <= 0) {
    position_.store(0, std::memory_order_relaxed);
    return;
  }
  const SampleTime wrapped = p % length;
  position_.store(wrapped < 0 ? wrapped + length : wrapped, std::memory_order_relaxed);
}

template class FrameSource<short, 2>;

}  // namespace source
}  // namespace audio
}  // namespace orv
