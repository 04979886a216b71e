#pragma once

// Test signals as positionable sources, and measurements of what comes out of a chain.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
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
        return float(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * hz * double(p) /
                                    rate));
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

inline float peak(const std::vector<float>& x, size_t from = 0) {
  float m = 0;
  for (size_t i = from; i < x.size(); ++i)
    m = std::max(m, std::abs(x[i]));
  return m;
}

}  // namespace test
}  // namespace orv
