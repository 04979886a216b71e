/*
 * Turns stored interleaved frames into blocks of float samples, looping over the store without
 * end. A block is filled in runs that stop at the store's end; after each run the position is
 * advanced and wrapped, so a block longer than the store repeats it. The same atomic position
 * serves playback, seeks and the look-ahead query.
 */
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
    // With 100 frames stored, the position at 90 and 30 samples asked for, the first pass copies
    // 10 and the second 20, leaving the position at 20.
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
  constexpr SampleTime UNIT = Frames<Frame>::UNIT;
  // One look at the marks for each unit of frames.
  for (SampleTime i = 0; i < n;) {
    // The run ends at the next multiple of UNIT in the store, not in the block: were UNIT 100,
    // position 250 and n 120, the runs would end at i = 50 and 120.
    const SampleTime stop = std::min(n, i + UNIT - (position + i) % UNIT);
    if (frames_->isFilled(position + i)) {
      for (; i < stop; ++i)
        for (int c = 0; c < channels; ++c)
          out[c][i] = floatFromShort(in[i].sample[c]);
    } else {
      for (; i < stop; ++i)
        for (int c = 0; c < channels; ++c)
          out[c][i] = 0.0f;
    }
  }
}

template <typename Sample, int Channels>
bool FrameSource<Sample, Channels>::filledAhead(SampleTime count) const {
  const SampleTime length = frames_->length();
  SampleTime at = position_.load(std::memory_order_relaxed);
  if (at < 0 || at >= length)
    at = 0;
  count = std::min(count, length);
  // An empty store counts as filled, so a caller that waits for data is not held up.
  if (count <= 0)
    return true;
  // Up to the end, then from the start again.
  const SampleTime first = std::min(count, length - at);
  return frames_->isFilled(at, at + first) && frames_->isFilled(0, count - first);
}

template <typename Sample, int Channels>
void FrameSource<Sample, Channels>::setNextReadPosition(juce::int64 p) {
  const SampleTime length = getTotalLength();
  if (length <= 0) {
    position_.store(0, std::memory_order_relaxed);
    return;
  }
  // The remainder keeps the sign of p, so -3 in a store of 100 gives -3 and then 97.
  const SampleTime wrapped = p % length;
  position_.store(wrapped < 0 ? wrapped + length : wrapped, std::memory_order_relaxed);
}

// The members are defined only here, so any other sample type or channel count needs its own
// instantiation.
template class FrameSource<short, 2>;

}  // namespace source
}  // namespace audio
}  // namespace orv
