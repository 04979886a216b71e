// The cost of the stereo processing and the stretcher for one device block, as a fraction of
// the time that block lasts: mean, 99th percentile and worst block, for the speeds and
// transpositions at the ends of the controls' ranges.
//
//   stretch_benchmark [seconds of audio per case, default 60]

#include <time.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orv/audio/source/Stereo.h"
#include "orv/audio/stretch/RubberBand.h"
#include "orv/audio/stretch/Stretchy.h"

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
};

Figures summarise(std::vector<double> cost) {
  double sum = 0;
  for (double x : cost)
    sum += x;
  std::sort(cost.begin(), cost.end());
  return {sum / double(cost.size()), cost[size_t(0.99 * double(cost.size() - 1))], cost.back()};
}

double threadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Wall-clock time and the thread's processor time per block, each over the block's duration.
std::pair<Figures, Figures> run(const Case& c, int block, double seconds) {
  auto* music = new Music;
  auto* stretchy = new Stretchy(music, std::make_unique<RubberBand>(music, StretchParameters()));
  stretchy->implementation()->init();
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
  for (int i = 0; i < blocksPerSecond; ++i)  // settle
    stereo.getNextAudioBlock(info);

  const int blocks = int(seconds * RATE / block);
  std::vector<double> wall, cpu;
  wall.reserve(size_t(blocks));
  cpu.reserve(size_t(blocks));
  const double budget = block / RATE;
  for (int i = 0; i < blocks; ++i) {
    if (c.seekEverySecond && i % blocksPerSecond == 0)
      stretchy->setNextReadPosition((i * 7919) % 400000);
    const double cpuStart = threadSeconds();
    const auto start = std::chrono::steady_clock::now();
    stereo.getNextAudioBlock(info);
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    cpu.push_back((threadSeconds() - cpuStart) / budget);
    wall.push_back(d.count() / budget);
  }
  return {summarise(wall), summarise(cpu)};
}

}  // namespace

int main(int argc, char** argv) {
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
