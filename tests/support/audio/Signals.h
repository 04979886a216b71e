#pragma once

// Test signals as positionable sources, and measurements of what comes out of a chain.

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <vector>

namespace orv {
namespace test {

// A source whose every sample is computed from its channel and position, so that what
// comes out of a chain tells where it was read. Wraps at its length when looping; past the
// end of a source that does not loop it plays silence.
class FunctionSource : public juce::PositionableAudioSource {
 public:
  using Function = std::function<float(int channel, juce::int64 position)>;

  FunctionSource(Function function, juce::int64 length, bool looping = true)
      : function_(std::move(function)), length_(length), looping_(looping) {}

  void prepareToPlay(int, double) override {}
  void releaseResources() override {}
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override {
    for (int i = 0; i < info.numSamples; ++i) {
      juce::int64 p = position_ + i;
      if (looping_ && length_ > 0)
        p %= length_;
      const bool inside = p < length_;
      for (int c = 0; c < info.buffer->getNumChannels(); ++c)
        info.buffer->setSample(c, info.startSample + i, inside ? function_(c, p) : 0.0f);
    }
    position_ += info.numSamples;
    if (looping_ && length_ > 0)
      position_ %= length_;
  }
  void setNextReadPosition(juce::int64 position) override { position_ = position; }
  juce::int64 getNextReadPosition() const override { return position_; }
  juce::int64 getTotalLength() const override { return length_; }
  bool isLooping() const override { return looping_; }
  void setLooping(bool looping) override { looping_ = looping; }

 private:
  Function function_;
  juce::int64 length_;
  bool looping_;
  juce::int64 position_ = 0;
};

// The sample value names the position: the left channel carries the position, the right
// its negative. Exact as a float up to 2^24.
inline FunctionSource* makeRamp(juce::int64 length = 1 << 20) {
  return new FunctionSource(
      [](int channel, juce::int64 p) { return channel == 0 ? float(p) : -float(p); }, length);
}

// A sine of `hz` at amplitude 0.5 on both channels, sampled at `rate`, lasting `seconds`;
// silent from `silentFrom` (in samples) on.
inline FunctionSource* makeSine(double hz, double rate, double seconds = 600,
                                juce::int64 silentFrom = -1) {
  return new FunctionSource(
      [=](int, juce::int64 p) {
        if (silentFrom >= 0 && p >= silentFrom)
          return 0.0f;
        return float(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * hz * double(p) / rate));
      },
      juce::int64(seconds * rate), false);
}

// Pulls `samples` samples from `source` in blocks of `block` into one channel list per
// channel.
inline std::vector<std::vector<float>> pull(juce::AudioSource& source, int samples, int block,
                                            int channels = 2) {
  std::vector<std::vector<float>> out(static_cast<size_t>(channels));
  juce::AudioBuffer<float> buffer(channels, block);
  for (int done = 0; done < samples; done += block) {
    const int n = std::min(block, samples - done);
    buffer.clear();
    source.getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 0, n));
    for (int c = 0; c < channels; ++c)
      out[size_t(c)].insert(out[size_t(c)].end(), buffer.getReadPointer(c),
                            buffer.getReadPointer(c) + n);
  }
  return out;
}

// The frequency of a steady tone from its rising zero crossings, each placed between its
// two samples by linear interpolation. 0 with fewer than two crossings.
inline double measureFrequency(const std::vector<float>& x, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double t = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
      if (first < 0)
        first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings < 2 ? 0 : double(crossings - 1) * rate / (last - first);
}

// Where in `track` the `window` samples from `heard` on are found as they are (each to within
// `tolerance`, a few steps of 16 bits: a reader may convert them a little differently): the
// track sample the first of them played, when they were played untouched; -1 when they are
// found nowhere. A track that repeats itself has no single answer: one with a faint noise in it
// has.
inline juce::int64 findInTrack(const std::vector<float>& track, const float* heard, int window,
                               float tolerance = 1e-4f) {
  for (size_t at = 0; at + size_t(window) <= track.size(); ++at) {
    int i = 0;
    while (i < window && std::abs(heard[i] - track[at + size_t(i)]) <= tolerance)
      ++i;
    if (i == window)
      return juce::int64(at);
  }
  return -1;
}

// The track sample heard last before frame `end` of `recorded` (after the last sample there
// that is not silent), from `from` on: a transport's stop fades its last block out over 256
// samples, so the place is found from what was heard before that fade. -1 when it is not
// found.
inline juce::int64 lastPlaceHeard(const std::vector<float>& track,
                                  const juce::AudioBuffer<float>& recorded, int from, int end) {
  constexpr int WINDOW = 512, BEFORE_FADE = 1024;
  const float* left = recorded.getReadPointer(0);
  int last = std::min(end, recorded.getNumSamples()) - 1;
  while (last >= from && left[last] == 0.0f)
    --last;
  const int before = last - BEFORE_FADE;
  if (before < from)
    return -1;
  const juce::int64 place = findInTrack(track, left + before, WINDOW);
  return place < 0 ? -1 : place + (last + 1 - before);
}

// The track sample heard first from frame `from` of `recorded` on (at the first sample that is
// not silent); -1 when it is not found.
inline juce::int64 firstPlaceHeard(const std::vector<float>& track,
                                   const juce::AudioBuffer<float>& recorded, int from) {
  constexpr int WINDOW = 512;
  const float* left = recorded.getReadPointer(0);
  int first = std::max(from, 0);
  while (first < recorded.getNumSamples() && left[first] == 0.0f)
    ++first;
  if (first + WINDOW > recorded.getNumSamples())
    return -1;
  return findInTrack(track, left + first, WINDOW);
}

inline float peak(const std::vector<float>& x, size_t from = 0) {
  float m = 0;
  for (size_t i = from; i < x.size(); ++i)
    m = std::max(m, std::abs(x[i]));
  return m;
}

// How smoothly a signal runs on, for finding clicks and gaps where it is cut and joined.
struct Continuity {
  // The most consecutive samples that are all but silent (below 1e-3), and where they end.
  int longestQuietRun = 0;
  size_t quietUntil = 0;
  // The largest step from one sample to the next within a short window, as a fraction of the
  // signal's level there, over the largest such step the signal itself takes in the spans a
  // little before and a little after that window: 1 or less for a signal that runs on as it
  // was, several for a click. Windows too close to the ends to have both spans are not rated,
  // nor samples where the signal is all but silent.
  double worstStepRatio = 0;
  // Where the window rated worst starts.
  size_t worstAt = 0;
};

// Rates x[from, to) at `rate` Hz. A step is taken as a fraction of the signal's peak within
// 2 ms either side, so that a level that rises and falls (as a stretcher's output does after a
// fresh start) changes nothing, while a cut, or an abrupt start after a silence, stands out: up
// to the whole level in one step. Windows of 2 ms are each set against the spans from 30 to
// 10 ms before and from 10 to 30 ms after them (in whole milliseconds): far enough away that a cut,
// a silence and an abrupt restart (a few ms in all) cannot hide in a reference span, and near
// enough that the tone a stretcher settles on after a restart is compared with itself.
inline Continuity continuity(const std::vector<float>& x, size_t from, size_t to, double rate) {
  Continuity result;
  to = std::min(to, x.size());
  if (from + 1 >= to)
    return result;
  const size_t n = to - from;
  const float* y = x.data() + from;

  // The level: the peak within `reach` samples either side, by a sliding maximum.
  const size_t reach = size_t(0.002 * rate);
  std::vector<float> level(n, 0.0f);
  std::deque<size_t> peaks;  // indices of decreasing magnitudes
  for (size_t i = 0; i < n + reach; ++i) {
    if (i < n) {
      while (!peaks.empty() && std::abs(y[peaks.back()]) <= std::abs(y[i]))
        peaks.pop_back();
      peaks.push_back(i);
    }
    if (i < reach)
      continue;
    const size_t centre = i - reach;
    while (peaks.front() + reach < centre)
      peaks.pop_front();
    level[centre] = std::abs(y[peaks.front()]);
  }

  // The largest step, as a fraction of the level, in each block of 1 ms.
  const size_t block = std::max<size_t>(1, size_t(0.001 * rate));
  std::vector<float> blocks((n + block - 1) / block, 0.0f);
  int run = 0;
  for (size_t i = 0; i < n; ++i) {
    run = std::abs(y[i]) < 1e-3f ? run + 1 : 0;
    if (run > result.longestQuietRun) {
      result.longestQuietRun = run;
      result.quietUntil = from + i;
    }
    if (i > 0 && level[i] >= 1e-3f)
      blocks[i / block] = std::max(blocks[i / block], std::abs(y[i] - y[i - 1]) / level[i]);
  }

  // Windows of two blocks against the blocks from 30 to 10 ms before and after them.
  const auto largest = [&](size_t a, size_t b) {
    return *std::max_element(blocks.begin() + std::ptrdiff_t(a),
                             blocks.begin() + std::ptrdiff_t(b));
  };
  const size_t near = 10, far = 30, window = 2;
  for (size_t w = far; w + window + far <= blocks.size(); ++w) {
    const float own =
        std::max(largest(w - far, w - near), largest(w + window + near, w + window + far));
    const float inside = largest(w, w + window);
    const double ratio = own > 0         ? inside / own
                         : inside > 0.0f ? std::numeric_limits<double>::infinity()
                                         : 0.0;
    if (ratio > result.worstStepRatio) {
      result.worstStepRatio = ratio;
      result.worstAt = from + w * block;
    }
  }
  return result;
}

}  // namespace test
}  // namespace orv
