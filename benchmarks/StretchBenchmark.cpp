// The cost of the stereo processing and the stretcher for one device block, as a fraction of
// the time that block lasts: mean, 99th percentile and worst block, for the speeds and
// transpositions at the ends of the controls' ranges.
//
//   stretch_benchmark [seconds of audio per case, default 60]
//
// With "engines" first, the table the stretcher's engine and options were chosen by: for each
// set of Rubber Band options and each setting, how far the level of a steady tone, a chord and
// a piece of music (made by sox) differs between ten starts a few samples apart, and the mean
// and worst cost of a block of 256 and of 512 frames in the chain.
//
//   stretch_benchmark engines [seconds of audio per cost, default 20]
//
// With "blocks" first, the mean and worst cost of a block on the audio thread for each setting
// at 256 and 512 frames, with the stretcher on the audio thread and working ahead on a thread
// of its own as the player has it on a device (pulled at the pace of playback, so this takes
// the audio's own time): median and best of some runs. Pin it to one core (taskset -c N): the
// read-ahead's thread then shares it with the pulling one.
//
//   stretch_benchmark blocks [seconds of audio per run, default 10] [runs, default 3]
//
// With "changes" first, the audio thread's worst time per block while a control thread changes
// the speed and the pitch every 40 ms (across 1 and into and out of no stretching among them)
// and seeks every second: the chain works ahead as on a device, blocks of 256 frames pulled at
// the pace of playback by a thread at the device's real-time priority. Wall-clock time from
// call to return over the block's duration: 99th percentile and worst; and the blocks filled
// only in part. Median / best of some runs. Pin it to one core (taskset -c N), so that the
// control thread, the worker and the audio thread share it as on a busy machine.
//
//   stretch_benchmark changes [seconds of audio per run, default 10] [runs, default 5]

#include <rubberband/RubberBandStretcher.h>
#include <time.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchmarkAudio.h"
#include "orv/audio/source/Stereo.h"
#include "orv/audio/stretch/RubberBand.h"
#include "orv/audio/stretch/Stretchy.h"
#include "orv/util/thread/Priority.h"

namespace {

using orv::audio::source::Stereo;
using orv::audio::source::StereoProto;
using orv::audio::stretch::RubberBand;
using orv::audio::stretch::Stretch;
using orv::audio::stretch::StretchParameters;
using orv::audio::stretch::Stretchy;

constexpr double RATE = 44100;

// Ten seconds of a few partials a channel with a little noise, computed beforehand so that
// reading it costs next to nothing; loops.
class Music : public juce::PositionableAudioSource {
 public:
  Music() : samples_(2, int(LENGTH)) {
    juce::Random random(1);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < int(LENGTH); ++i) {
        const double t = i / RATE;
        double x = 0;
        for (int k = 1; k <= 5; ++k)
          x += std::sin(2 * juce::MathConstants<double>::pi * (110.0 + 20 * c) * k * t) / k;
        x += 0.05 * (random.nextDouble() - 0.5);
        samples_.setSample(c, i, float(0.2 * x));
      }
  }

  void prepareToPlay(int, double) override {}
  void releaseResources() override {}
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override {
    for (int done = 0; done < info.numSamples;) {
      const int n = int(std::min<juce::int64>(info.numSamples - done, LENGTH - position_));
      for (int c = 0; c < info.buffer->getNumChannels(); ++c)
        info.buffer->copyFrom(c, info.startSample + done, samples_, c % 2, int(position_), n);
      done += n;
      position_ = (position_ + n) % LENGTH;
    }
  }
  void setNextReadPosition(juce::int64 p) override { position_ = p % LENGTH; }
  juce::int64 getNextReadPosition() const override { return position_; }
  juce::int64 getTotalLength() const override { return LENGTH; }
  bool isLooping() const override { return true; }
  void setLooping(bool) override {}

 private:
  static constexpr juce::int64 LENGTH = juce::int64(10 * RATE);
  juce::AudioBuffer<float> samples_;
  juce::int64 position_ = 0;
};

struct Case {
  std::string name;
  double percent;
  double semitones;
  bool seekEverySecond;
};

struct Figures {
  double mean, p99, worst;
  size_t worstAt;
};

Figures summarise(std::vector<double> cost) {
  double sum = 0;
  for (double x : cost)
    sum += x;
  const size_t at = size_t(std::max_element(cost.begin(), cost.end()) - cost.begin());
  std::sort(cost.begin(), cost.end());
  return {sum / double(cost.size()), cost[size_t(0.99 * double(cost.size() - 1))], cost.back(), at};
}

double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// What happened to the blocks pulled with the read-ahead on: made on the audio thread, and
// filled only in part.
struct AheadCounts {
  long made = 0;
  long shortfalls = 0;
};

// Sleeps until `seconds` after `start`.
void sleepUntil(const timespec& start, double seconds) {
  timespec t = start;
  const auto whole = long(seconds);
  t.tv_sec += whole;
  t.tv_nsec += long((seconds - double(whole)) * 1e9);
  if (t.tv_nsec >= 1000000000) {
    t.tv_nsec -= 1000000000;
    ++t.tv_sec;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
  }
}

// Wall-clock time and the thread's processor time per block, each over the block's duration.
// With `ahead` the stretcher works ahead on its own thread, as on a device, and the blocks are
// pulled at the pace of playback; `counts` receives what the read-ahead reports.
std::pair<Figures, Figures> run(const Case& c, int block, double seconds,
                                int options = RubberBand::OPTIONS,
                                juce::PositionableAudioSource* music = new Music,
                                bool ahead = false, AheadCounts* counts = nullptr) {
  auto* stretchy =
      new Stretchy(music, std::make_unique<RubberBand>(music, StretchParameters(), options));
  stretchy->implementation()->init();
  if (ahead)
    stretchy->readAhead();
  Stereo stereo(stretchy);
  StereoProto proto;
  proto.set_value(StereoProto::ELIMINATE_CENTER);
  stereo.setStereo(proto);
  Stretch s;
  s.set_time_percent(c.percent);
  s.set_semitone_shift(c.semitones);
  stretchy->setStretch(s);

  juce::AudioBuffer<float> buffer(2, block);
  const juce::AudioSourceChannelInfo info(&buffer, 0, block);
  const int blocksPerSecond = int(RATE / block);
  const double budget = block / RATE;
  timespec paced;
  clock_gettime(CLOCK_MONOTONIC, &paced);
  for (int i = 0; i < blocksPerSecond; ++i) {  // settle
    if (ahead)
      sleepUntil(paced, i * budget);
    stereo.getNextAudioBlock(info);
  }
  clock_gettime(CLOCK_MONOTONIC, &paced);
  const long madeBefore = ahead ? stretchy->ahead()->madeOnAudioThread() : 0;
  const long shortBefore = ahead ? stretchy->ahead()->shortfalls() : 0;

  const int blocks = int(seconds * RATE / block);
  std::vector<double> wall, cpu;
  wall.reserve(size_t(blocks));
  cpu.reserve(size_t(blocks));
  for (int i = 0; i < blocks; ++i) {
    if (ahead)
      sleepUntil(paced, i * budget);
    if (c.seekEverySecond && i % blocksPerSecond == 0)
      stretchy->setNextReadPosition((i * 7919) % 400000);
    const double cpuStart = threadSeconds();
    const auto start = std::chrono::steady_clock::now();
    stereo.getNextAudioBlock(info);
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    cpu.push_back((threadSeconds() - cpuStart) / budget);
    wall.push_back(d.count() / budget);
  }
  if (counts)
    *counts = {stretchy->ahead()->madeOnAudioThread() - madeBefore,
               stretchy->ahead()->shortfalls() - shortBefore};
  return {summarise(wall), summarise(cpu)};
}

using Stretcher = ::RubberBand::RubberBandStretcher;

struct OptionSet {
  const char* name;
  int options;
};

constexpr int REAL_TIME = Stretcher::OptionProcessRealTime;

const OptionSet OPTION_SETS[] = {
    {"R2 smooth hq (before)",
     REAL_TIME | Stretcher::OptionTransientsSmooth | Stretcher::OptionPitchHighQuality},
    {"R2 smooth independent hq", REAL_TIME | Stretcher::OptionTransientsSmooth |
                                     Stretcher::OptionPhaseIndependent |
                                     Stretcher::OptionPitchHighQuality},
    {"R3 standard hq",
     REAL_TIME | Stretcher::OptionEngineFiner | Stretcher::OptionPitchHighQuality},
    {"R3 short hq", REAL_TIME | Stretcher::OptionEngineFiner | Stretcher::OptionWindowShort |
                        Stretcher::OptionPitchHighQuality},
    {"R3 short speed", REAL_TIME | Stretcher::OptionEngineFiner | Stretcher::OptionWindowShort},
};

struct Setting {
  const char* name;
  double percent;
  double semitones;
};

const Setting SETTINGS[] = {
    {"50%", 50, 0},    {"75%", 75, 0},     {"150%", 150, 0},    {"200%", 200, 0},
    {"+5 st", 100, 5}, {"-5 st", 100, -5}, {"+12 st", 100, 12}, {"-12 st", 100, -12},
};

// A WAV file read whole into memory, looping.
class Track : public juce::PositionableAudioSource {
 public:
  explicit Track(const juce::File& file) {
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(file.createInputStream().release(), true));
    if (!reader)
      return;
    samples_.setSize(2, int(reader->lengthInSamples));
    reader->read(&samples_, 0, int(reader->lengthInSamples), 0, true, true);
  }
  Track(const Track& other) : juce::PositionableAudioSource(), samples_(other.samples_) {}

  bool ok() const { return samples_.getNumSamples() > 0; }
  const juce::AudioBuffer<float>& samples() const { return samples_; }

  void prepareToPlay(int, double) override {}
  void releaseResources() override {}
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override {
    const juce::int64 length = samples_.getNumSamples();
    for (int done = 0; done < info.numSamples;) {
      const int n = int(std::min<juce::int64>(info.numSamples - done, length - position_));
      for (int c = 0; c < info.buffer->getNumChannels(); ++c)
        info.buffer->copyFrom(c, info.startSample + done, samples_, c % 2, int(position_), n);
      done += n;
      position_ = (position_ + n) % length;
    }
  }
  void setNextReadPosition(juce::int64 p) override { position_ = p % samples_.getNumSamples(); }
  juce::int64 getNextReadPosition() const override { return position_; }
  juce::int64 getTotalLength() const override { return samples_.getNumSamples(); }
  bool isLooping() const override { return true; }
  void setLooping(bool) override {}

 private:
  juce::AudioBuffer<float> samples_;
  juce::int64 position_ = 0;
};

// The test signals, made by sox in `folder`: a 440 Hz tone at an RMS level of 0.25, a C major
// chord of sines, and eight bars of plucked arpeggios over quiet pink noise.
bool makeSignals(const juce::File& folder) {
  const std::string d = folder.getFullPathName().toStdString();
  const std::string script =
      "set -e; d='" + d +
      "'; "
      "sox -n -r 44100 -c 2 -b 16 $d/tone.wav synth 8 sine 440 vol 0.35355; "
      "sox -n -r 44100 -c 2 -b 16 $d/chord.wav synth 8 sine 261.63 sine 329.63 sine 392 "
      "remix 1,2,3 1,2,3 vol 0.25; "
      "i=0; bars=''; for c in 'A2 C#3 E3 A3' 'D3 F#3 A3 D4' 'E3 G#3 B3 E4' 'A2 E3 A3 C#4'; do "
      "set -- $c; i=$((i+1)); "
      "sox -n -r 44100 -c 1 -b 16 $d/bar$i.wav synth 1 pluck $1 pluck $2 pluck $3 pluck $4 "
      "delay 0 0.25 0.5 0.75 remix - vol 2.5; bars=\"$bars $d/bar$i.wav\"; done; "
      "sox $bars $bars $d/bars.wav; "
      "sox -n -r 44100 -c 1 -b 16 $d/noise.wav synth 14 pinknoise vol 0.02; "
      "sox -m $d/bars.wav $d/noise.wav -c 2 $d/music.wav";
  return orv::benchmark::timeCommand({"sh", "-c", script + " 2>/dev/null"}) >= 0;
}

double decibels(double ratio) { return 20 * std::log10(ratio); }

// The spread of the level, in dB, over ten starts a few samples apart: the output's RMS over
// two seconds of track from half a second after the start, over the track's own RMS there.
double levelSpread(const Track& signal, const OptionSet& set, const Setting& setting) {
  auto* track = new Track(signal);
  StretchParameters parameters;
  Stretchy stretchy(track, std::make_unique<RubberBand>(track, parameters, set.options));
  stretchy.implementation()->init();
  Stretch s;
  s.set_time_percent(setting.percent);
  s.set_semitone_shift(setting.semitones);
  stretchy.setStretch(s);
  const double scale = stretchy.implementation()->timeScale();
  const int from = int(0.5 * RATE * scale), count = int(2 * RATE * scale);
  const int block = 512;
  juce::AudioBuffer<float> out(2, from + count + block);
  double lowest = 1e9, highest = -1e9;
  for (int k = 0; k < 10; ++k) {
    const int start = 37 * k + 11 * k * k;
    track->setNextReadPosition(start);
    stretchy.reset();
    for (int done = 0; done < from + count; done += block)
      stretchy.getNextAudioBlock(juce::AudioSourceChannelInfo(&out, done, block));
    const double level = std::sqrt(0.5 * (std::pow(out.getRMSLevel(0, from, count), 2) +
                                          std::pow(out.getRMSLevel(1, from, count), 2)));
    const int in = start + int(0.5 * RATE), inCount = int(2 * RATE);
    const double own = std::sqrt(0.5 * (std::pow(signal.samples().getRMSLevel(0, in, inCount), 2) +
                                        std::pow(signal.samples().getRMSLevel(1, in, inCount), 2)));
    const double db = decibels(level / own);
    lowest = std::min(lowest, db);
    highest = std::max(highest, db);
  }
  return highest - lowest;
}

int engines(double seconds) {
  juce::TemporaryFile folder;
  if (!folder.getFile().createDirectory() || !makeSignals(folder.getFile())) {
    std::printf("Couldn't make the signals with sox\n");
    return 1;
  }
  const char* names[] = {"tone", "chord", "music"};
  std::vector<Track> signals;
  for (const char* name : names) {
    signals.emplace_back(folder.getFile().getChildFile(juce::String(name) + ".wav"));
    if (!signals.back().ok()) {
      std::printf("Couldn't read the %s\n", name);
      return 1;
    }
  }
  std::printf(
      "Level spread (dB) over ten starts of a tone, a chord and music; the chain's cost per\n"
      "block of music (stereo processing and stretcher) as a fraction of the block's duration,\n"
      "the thread's own processor time, mean and worst, over %.0f s of audio.\n\n",
      seconds);
  std::printf("%-26s %-7s | %6s %6s %6s | %7s %7s | %7s %7s\n", "options", "setting", "tone",
              "chord", "music", "256 mean", "worst", "512 mean", "worst");
  for (const OptionSet& set : OPTION_SETS)
    for (const Setting& setting : SETTINGS) {
      double spread[3];
      for (size_t i = 0; i < signals.size(); ++i)
        spread[i] = levelSpread(signals[i], set, setting);
      const Case c{setting.name, setting.percent, setting.semitones, false};
      const Figures small = run(c, 256, seconds, set.options, new Track(signals[2])).second;
      const Figures large = run(c, 512, seconds, set.options, new Track(signals[2])).second;
      std::printf("%-26s %-7s | %6.2f %6.2f %6.2f | %7.3f %7.3f | %7.3f %7.3f\n", set.name,
                  setting.name, spread[0], spread[1], spread[2], small.mean, small.worst,
                  large.mean, large.worst);
      std::fflush(stdout);
    }
  return 0;
}

}  // namespace

double median(std::vector<double> x) {
  std::sort(x.begin(), x.end());
  const size_t n = x.size();
  return n % 2 ? x[n / 2] : 0.5 * (x[n / 2 - 1] + x[n / 2]);
}

double best(const std::vector<double>& x) { return *std::min_element(x.begin(), x.end()); }

// The mean and worst cost of a block on the audio thread, at 256 and 512 frames, for each
// setting, with the stretcher working on the audio thread and with it working ahead on its own
// thread: median and best of `runs` runs of `seconds` of music each.
int blocks(double seconds, int runs) {
  juce::TemporaryFile folder;
  if (!folder.getFile().createDirectory() || !makeSignals(folder.getFile())) {
    std::printf("Couldn't make the signals with sox\n");
    return 1;
  }
  const Track music(folder.getFile().getChildFile("music.wav"));
  std::printf(
      "The cost of a block on the audio thread (stereo processing and stretcher, music) as a\n"
      "fraction of the block's duration: the mean of the thread's processor time, and the worst\n"
      "block by processor time and by wall-clock time from call to return; without the\n"
      "read-ahead, and with it (blocks pulled at the pace of playback). Median / best of %d\n"
      "runs of %.0f s each; with the read-ahead, the blocks the audio thread made itself and\n"
      "those it filled only in part (silence), over all runs.\n\n",
      runs, seconds);
  std::printf("%-7s %5s | %-41s | %-41s\n", "", "", "on the audio thread", "read ahead");
  std::printf("%-7s %5s | %13s %13s %13s | %13s %13s %13s %5s %5s\n", "setting", "block", "mean",
              "worst cpu", "worst wall", "mean", "worst cpu", "worst wall", "made", "short");
  const int options = orv::audio::stretch::RubberBand::OPTIONS;
  for (const Setting& setting : SETTINGS)
    for (const int block : {256, 512}) {
      const Case c{setting.name, setting.percent, setting.semitones, false};
      std::vector<double> figures[2][3];
      AheadCounts total;
      for (int r = 0; r < runs; ++r)
        for (const bool ahead : {false, true}) {
          AheadCounts counts;
          const auto [wall, cpu] =
              run(c, block, seconds, options, new Track(music), ahead, ahead ? &counts : nullptr);
          figures[ahead][0].push_back(cpu.mean);
          figures[ahead][1].push_back(cpu.worst);
          figures[ahead][2].push_back(wall.worst);
          total.made += counts.made;
          total.shortfalls += counts.shortfalls;
        }
      std::printf("%-7s %5d |", setting.name, block);
      for (const auto& side : figures) {
        for (const auto& x : side)
          std::printf(" %6.3f/%6.3f", median(x), best(x));
        std::printf(" |");
      }
      std::printf(" %5ld %5ld\n", total.made, total.shortfalls);
      std::fflush(stdout);
    }
  return 0;
}

// The audio thread's time per block while the settings change under it (see the top).
int changes(double seconds, int runs) {
  constexpr int BLOCK = 256;
  constexpr int CHANGE_MS = 40;
  const Setting steps[] = {{"50%", 50, 0},       {"100%", 100, 0},    {"75% +5", 75, 5},
                           {"150% -3", 150, -3}, {"100% +1", 100, 1}, {"100%", 100, 0}};
  std::printf(
      "The audio thread's wall-clock time per block of %d frames over the block's duration,\n"
      "read ahead and pulled at the pace of playback, the speed and pitch changed every %d ms\n"
      "and a seek every second; median / best of %d runs of %.0f s each.\n\n",
      BLOCK, CHANGE_MS, runs, seconds);
  std::vector<double> p99s, worsts, shorts;
  for (int r = 0; r < runs; ++r) {
    auto* music = new Music;
    auto* stretchy = new Stretchy(
        music, std::make_unique<orv::audio::stretch::RubberBand>(music, StretchParameters()));
    stretchy->implementation()->init();
    stretchy->readAhead();
    Stereo stereo(stretchy);
    std::atomic<bool> done{false};
    std::thread control([&] {
      for (int i = 0; !done.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(CHANGE_MS));
        const Setting& step = steps[size_t(i) % std::size(steps)];
        Stretch s;
        s.set_time_percent(step.percent);
        s.set_semitone_shift(step.semitones);
        stretchy->setStretch(s);
        if (i % (1000 / CHANGE_MS) == 0)
          stretchy->setNextReadPosition((i * 7919) % 400000);
      }
    });
    std::vector<double> wall;
    long shortBefore = 0;
    std::thread audio([&] {
      orv::util::thread::raiseCurrentThreadToRealtime(
          orv::audio::stretch::ReadAhead::REALTIME_PRIORITY);
      juce::AudioBuffer<float> buffer(2, BLOCK);
      const juce::AudioSourceChannelInfo info(&buffer, 0, BLOCK);
      const double budget = BLOCK / RATE;
      const int settle = int(RATE / BLOCK);
      const int blocks = settle + int(seconds * RATE / BLOCK);
      wall.reserve(size_t(blocks));
      timespec paced;
      clock_gettime(CLOCK_MONOTONIC, &paced);
      for (int i = 0; i < blocks; ++i) {
        sleepUntil(paced, i * budget);
        if (i == settle)
          shortBefore = stretchy->ahead()->shortfalls();
        const auto start = std::chrono::steady_clock::now();
        stereo.getNextAudioBlock(info);
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        if (i >= settle)
          wall.push_back(d.count() / budget);
      }
    });
    audio.join();
    done.store(true);
    control.join();
    const Figures f = summarise(wall);
    p99s.push_back(f.p99);
    worsts.push_back(f.worst);
    shorts.push_back(double(stretchy->ahead()->shortfalls() - shortBefore));
    stretchy->pauseReadAhead();
  }
  std::printf("%-22s %8s %8s\n", "", "median", "best");
  std::printf("%-22s %8.3f %8.3f\n", "99th percentile", median(p99s), best(p99s));
  std::printf("%-22s %8.3f %8.3f\n", "worst block", median(worsts), best(worsts));
  std::printf("%-22s %8.0f %8.0f\n", "blocks short", median(shorts), best(shorts));
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "changes")
    return changes(argc > 2 ? std::max(1.0, std::atof(argv[2])) : 10.0,
                   argc > 3 ? std::max(1, std::atoi(argv[3])) : 5);
  if (argc > 1 && std::string(argv[1]) == "blocks")
    return blocks(argc > 2 ? std::max(1.0, std::atof(argv[2])) : 10.0,
                  argc > 3 ? std::max(1, std::atoi(argv[3])) : 3);
  if (argc > 1 && std::string(argv[1]) == "engines")
    return engines(argc > 2 ? std::max(1.0, std::atof(argv[2])) : 20.0);
  const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 60.0;
  const std::vector<Case> cases = {
      {"speed 50%", 50, 0, false},        {"speed 100%", 100, 0, false},
      {"speed 200%", 200, 0, false},      {"+12 semitones", 100, 12, false},
      {"-12 semitones", 100, -12, false}, {"speed 50%, a seek a second", 50, 0, true},
  };
  std::printf("Stereo (centre elimination) + stretcher at %.0f Hz, %.0f s of audio per case.\n",
              RATE, seconds);
  std::printf(
      "Cost per block as a fraction of the block's duration: wall-clock time, and the\n"
      "thread's own processor time (which leaves out time lost to other processes).\n\n");
  std::printf("%-28s %5s | %7s %7s %7s | %7s %7s %7s\n", "", "", "wall", "", "", "cpu", "", "");
  std::printf("%-28s %5s | %7s %7s %7s | %7s %7s %7s\n", "case", "block", "mean", "p99", "worst",
              "mean", "p99", "worst");
  for (const int block : {256, 512})
    for (const Case& c : cases) {
      const auto [wall, cpu] = run(c, block, seconds);
      std::printf("%-28s %5d | %7.4f %7.4f %7.4f | %7.4f %7.4f %7.4f\n", c.name.c_str(), block,
                  wall.mean, wall.p99, wall.worst, cpu.mean, cpu.p99, cpu.worst);
    }
  return 0;
}
