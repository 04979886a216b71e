#pragma once

// What the program plays, heard as it comes: the recording of the ALSA file output is taken as
// it grows and cut into tones, runs of periods of one steady frequency, found from the rising
// zero crossings of the left channel.

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "AlsaFileDevice.h"

namespace orv {
namespace road {

// The stored device set-up that makes the program play on the test's float output at 44.1 kHz.
inline juce::String testOutputSetup() {
  return "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"" +
         juce::String(test::FLOAT_OUTPUT.deviceName) +
         "\" audioInputDeviceName=\"\" audioDeviceRate=\"44100.0\"/>\n";
}

// One tone heard: from its first to its last rising zero crossing, in seconds of the
// recording, and its frequency over that span.
struct Tone {
  double begin = 0;
  double end = 0;
  double frequency = 0;

  double length() const { return end - begin; }
};

class Listener {
 public:
  // Periods that differ from their tone's mean by more than this start a new tone.
  static constexpr double PERIOD_TOLERANCE = 0.015;
  // Shorter runs are the blur of a change of tone, not a tone.
  static constexpr double SHORTEST_TONE = 0.08;
  // A tone that resumes after a gap up to this long is the same tone. A sanitized program runs
  // several times slower and can't always keep up with the device: it may fall silent longer.
#ifdef ORV_SANITIZED
  static constexpr double LONGEST_DROPOUT = 1.0;
#else
  static constexpr double LONGEST_DROPOUT = 0.2;
#endif
  // Quieter periods are silence.
  static constexpr float QUIET = 0.02f;

  // Takes what the output has recorded since the last call.
  void poll() {
    int rate = 0;
    const std::vector<char> bytes =
        test::AlsaFileDevice::recordingFrom(test::FLOAT_OUTPUT, taken_, &rate);
    const int frameBytes = test::FLOAT_OUTPUT.frameBytes();
    const size_t whole = bytes.size() / size_t(frameBytes) * size_t(frameBytes);
    if (rate > 0)
      rate_ = rate;
    for (size_t at = 0; at < whole; at += size_t(frameBytes)) {
      float sample;
      std::memcpy(&sample, bytes.data() + at, sizeof(sample));
      take(sample);
    }
    taken_ += whole;
  }

  int rate() const { return rate_; }
  // The time heard up to this moment, in seconds: what the output has recorded since the last
  // call is taken first. A mark taken without it would be where the listening last stopped,
  // and what the program played after that (up to a stop, a switch or a quit, then the silence
  // of the next start) would count as heard after the mark.
  double now() {
    poll();
    return rate_ ? double(frame_) / rate_ : 0;
  }

  // The tones heard so far that have ended, in order.
  const std::vector<Tone>& tones() const { return tones_; }

  // The tones that began at or after `since`.
  std::vector<Tone> tonesSince(double since) const {
    std::vector<Tone> found;
    for (const Tone& tone : tones_)
      if (tone.begin >= since)
        found.push_back(tone);
    return found;
  }

  // The frequency of the tone sounding now, once it has sounded for a tone's shortest length;
  // 0 when none does.
  double sounding() const {
    return periods_ > 0 && (to_ - from_) >= SHORTEST_TONE * rate_
               ? periods_ * double(rate_) / (to_ - from_)
               : 0;
  }

  // Pumps the message loop and listens until `done(tones since `since`)` holds; false after
  // `timeoutMs` of waiting.
  template <typename Predicate>
  bool waitFor(double since, Predicate done, int timeoutMs) {
    return test::pumpUntil(
        [&] {
          poll();
          return done(tonesSince(since));
        },
        timeoutMs);
  }

 private:
  void take(float sample) {
    ++frame_;
    peak_ = std::max(peak_, std::abs(sample));
    if (previous_ < 0 && sample >= 0 && rate_ > 0) {
      const double crossing = double(frame_ - 1) + double(-previous_) / double(sample - previous_);
      if (lastCrossing_ && peak_ >= QUIET)
        period(*lastCrossing_, crossing);
      else
        finishTone();
      lastCrossing_ = crossing;
      peak_ = 0;
    }
    // A long silence ends the tone without a crossing.
    if (lastCrossing_ && double(frame_) - *lastCrossing_ > 0.02 * rate_) {
      finishTone();
      lastCrossing_.reset();
    }
    previous_ = sample;
  }

  void period(double from, double to) {
    const double length = to - from;
    if (periods_ > 0) {
      const double mean = (to_ - from_) / periods_;
      if (std::abs(length - mean) > PERIOD_TOLERANCE * mean)
        finishTone();
    }
    if (periods_ == 0)
      from_ = from;
    to_ = to;
    ++periods_;
  }

  // A tone that resumes at its own frequency after a short blur or dropout (a crackle of the
  // stretcher as a change reaches it, a late audio block) goes on as the same tone.
  void finishTone() {
    if (periods_ > 0 && (to_ - from_) >= SHORTEST_TONE * rate_) {
      const Tone tone{from_ / rate_, to_ / rate_, periods_ * double(rate_) / (to_ - from_)};
      if (!tones_.empty() && tone.begin - tones_.back().end < LONGEST_DROPOUT &&
          std::abs(tone.frequency / tones_.back().frequency - 1) < PERIOD_TOLERANCE) {
        Tone& last = tones_.back();
        last.frequency = (last.frequency * last.length() + tone.frequency * tone.length()) /
                         (last.length() + tone.length());
        last.end = tone.end;
      } else {
        tones_.push_back(tone);
      }
    }
    periods_ = 0;
  }

  size_t taken_ = 0;
  int rate_ = 0;
  juce::int64 frame_ = 0;
  float previous_ = 0;
  float peak_ = 0;
  std::optional<double> lastCrossing_;
  // The tone being heard: its periods and its first and last crossing, in frames.
  int periods_ = 0;
  double from_ = 0;
  double to_ = 0;
  std::vector<Tone> tones_;
};

// The fixture track names each of its seconds by a tone: second k sounds at FIRST + STEP * k
// hertz.
struct SecondTones {
  static constexpr double FIRST = 400;
  static constexpr double STEP = 40;
  static constexpr int SECONDS = 20;

  static double frequency(int second) { return FIRST + STEP * second; }

  // The second whose tone, transposed by `ratio`, is within `tolerance` (relative) of
  // `frequency`; -1 when none is.
  static int second(double frequency, double ratio, double tolerance) {
    const double untransposed = frequency / ratio;
    const int nearest = int(std::lround((untransposed - FIRST) / STEP));
    if (nearest < 0 || nearest >= SECONDS)
      return -1;
    return std::abs(untransposed / SecondTones::frequency(nearest) - 1) <= tolerance ? nearest : -1;
  }
};

inline std::string describe(const std::vector<Tone>& tones) {
  std::string text;
  for (const Tone& tone : tones)
    text += juce::String::formatted("[%.3f-%.3f s %.1f Hz] ", tone.begin, tone.end, tone.frequency)
                .toStdString();
  return text;
}

}  // namespace road
}  // namespace orv
