#pragma once

// A track that tells where it is heard: a linear sweep, whose frequency at any frame of what the
// player plays names the track's sample there, at any speed and after any transposition.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace orv {
namespace test {

struct Sweep {
  static constexpr int RATE = 44100;
  // FIRST hertz at the track's start, rising by SLOPE hertz a second.
  static constexpr double FIRST = 200;
  static constexpr double SLOPE = 160;
  // The span of a recording a frequency is read from, in seconds.
  static constexpr double WINDOW_SECONDS = 0.02;
  // How far apart, as a share, the frequencies of a window's halves may be.
  static constexpr double STEADY = 0.03;

  // Writes `seconds` of the sweep, 16-bit stereo at RATE; false when it can't.
  static bool write(const juce::File& file, int seconds) {
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(file.createOutputStream().release(), RATE, 2, 16, {}, 0));
    if (!writer)
      return false;
    juce::AudioBuffer<float> samples(2, seconds * RATE);
    for (int i = 0; i < samples.getNumSamples(); ++i) {
      const double t = double(i) / RATE;
      const auto sample = float(
          0.4 * std::sin(2 * juce::MathConstants<double>::pi * (FIRST * t + SLOPE * t * t / 2)));
      samples.setSample(0, i, sample);
      samples.setSample(1, i, sample);
    }
    return writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples());
  }

  // The track time, in seconds, of the sweep heard at frame `at` of `recorded` (left channel, at
  // RATE), played at `speed` (a share of the track's pace) and transposed by the frequency ratio
  // `ratio`; nothing where no steady sweep is heard around it (silence, a wrap, a fade).
  static std::optional<double> timeAt(const juce::AudioBuffer<float>& recorded, double at,
                                      double speed, double ratio) {
    const int half = int(WINDOW_SECONDS * RATE / 2);
    const auto c = crossings(recorded, int(at) - half, int(at) + half);
    if (c.size() < 6)
      return std::nullopt;
    // Over a linear sweep the mean frequency of a span is the frequency at its middle.
    const auto frequency = [&](size_t a, size_t b) { return double(b - a) * RATE / (c[b] - c[a]); };
    const size_t mid = c.size() / 2;
    const double whole = frequency(0, c.size() - 1);
    // Both halves on one sweep: a wrap or a jump in the window sets them far apart.
    if (std::abs(frequency(mid, c.size() - 1) - frequency(0, mid)) > STEADY * whole)
      return std::nullopt;
    const double middle = (c.front() + c.back()) / 2;
    return (whole / ratio - FIRST) / SLOPE + (at - middle) / RATE * speed;
  }

 private:
  // The rising zero crossings of the left channel within [from, to), between frames; a
  // crossing too faint to be the sweep's is not one.
  static std::vector<double> crossings(const juce::AudioBuffer<float>& recorded, int from, int to) {
    std::vector<double> found;
    const float* left = recorded.getReadPointer(0);
    for (int i = std::max(from, 1); i < std::min(to, recorded.getNumSamples()); ++i)
      if (left[i - 1] < 0 && left[i] >= 0 && left[i] - left[i - 1] > 0.01f)
        found.push_back(double(i - 1) + double(-left[i - 1]) / double(left[i] - left[i - 1]));
    return found;
  }
};

}  // namespace test
}  // namespace orv
