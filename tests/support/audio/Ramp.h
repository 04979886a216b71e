#pragma once

// Sources for the playback-chain tests whose samples say where they come from.

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <vector>

#include "orv/audio/source/Discontinuity.h"
#include "orv/base/SampleTime.h"
#include "orv/util/Broadcaster.h"

namespace orv {
namespace test {

// A track of `length` samples whose sample at position p is p in channel 0 and 2p in channel 1,
// and -1 in both past either end. Like the in-memory track it writes both of its channels, so
// it remembers the narrowest buffer it was given instead of writing past one. `deleted` (when
// given) becomes true when it is deleted.
class Ramp : public juce::PositionableAudioSource {
 public:
  explicit Ramp(SampleTime length, bool* deleted = nullptr) : length_(length), deleted_(deleted) {}
  ~Ramp() override {
    if (deleted_)
      *deleted_ = true;
  }

  static float value(SampleTime p, int channel) {
    return p < 0 ? -1.0f : float(p) * float(channel + 1);
  }

  void prepareToPlay(int, double) override {}
  void releaseResources() override {}
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override {
    const int channels = info.buffer->getNumChannels();
    narrowest_ = std::min(narrowest_.load(), channels);
    for (int c = 0; c < std::min(channels, 2); ++c) {
      float* out = info.buffer->getWritePointer(c, info.startSample);
      for (int i = 0; i < info.numSamples; ++i) {
        const SampleTime p = position_ + i;
        out[i] = p < length_ ? value(p, c) : -1.0f;
      }
    }
    position_ += info.numSamples;
  }
  void setNextReadPosition(juce::int64 p) override { position_ = p; }
  juce::int64 getNextReadPosition() const override { return position_; }
  juce::int64 getTotalLength() const override { return length_; }
  bool isLooping() const override { return false; }

  // The fewest channels of any buffer it was asked to fill.
  int narrowest() const { return narrowest_; }

 private:
  const SampleTime length_;
  bool* const deleted_;
  SampleTime position_ = 0;
  std::atomic<int> narrowest_{INT_MAX};
};

// A steady sine of `amplitude` (channel 1 at half of it) at `frequency` Hz at 44100 Hz.
class Sine : public juce::PositionableAudioSource {
 public:
  Sine(double amplitude, double frequency) : amplitude_(amplitude), frequency_(frequency) {}

  void prepareToPlay(int, double) override {}
  void releaseResources() override {}
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override {
    for (int c = 0; c < std::min(info.buffer->getNumChannels(), 2); ++c) {
      float* out = info.buffer->getWritePointer(c, info.startSample);
      for (int i = 0; i < info.numSamples; ++i) {
        const double t = double(position_ + i) / 44100.0;
        out[i] = float(amplitude_ / (c + 1) *
                       std::sin(2 * juce::MathConstants<double>::pi * frequency_ * t));
      }
    }
    position_ += info.numSamples;
  }
  void setNextReadPosition(juce::int64 p) override { position_ = p; }
  juce::int64 getNextReadPosition() const override { return position_; }
  juce::int64 getTotalLength() const override { return 1 << 30; }
  bool isLooping() const override { return false; }

 private:
  const double amplitude_;
  const double frequency_;
  SampleTime position_ = 0;
};

// Every break a selection reports, in order.
class DiscontinuityLog : public util::Listener<audio::source::Discontinuity> {
 public:
  ~DiscontinuityLog() override { detach(); }
  void operator()(audio::source::Discontinuity d) override { seen.push_back(d); }
  std::vector<audio::source::Discontinuity> seen;
};

// A buffer of `channels` × `samples` filled with `fill`.
inline juce::AudioBuffer<float> filled(int channels, int samples, float fill) {
  juce::AudioBuffer<float> buffer(channels, samples);
  for (int c = 0; c < channels; ++c)
    juce::FloatVectorOperations::fill(buffer.getWritePointer(c), fill, samples);
  return buffer;
}

}  // namespace test
}  // namespace orv

namespace orv {
namespace audio {
namespace source {

inline std::ostream& operator<<(std::ostream& out, const Discontinuity& d) {
  return out << "{offset " << d.offset << ", position " << d.position << "}";
}

}  // namespace source
}  // namespace audio
}  // namespace orv
