// How soon a change of speed is heard, against how soon Space is: the player on the tests' ALSA
// file output, whose pipe this program empties at the pace of a sound card (512 frames of room,
// read every 10 ms), with the frames read recorded.
//
//   Space    the player stopped a while (the device writing silence), then started: from the
//            start to the first sounding frame read from the pipe.
//   speed    the player playing a tone that sweeps up an octave every two seconds of the track,
//            then a new speed: from the change to the point where the sweep heard takes the new
//            pace. The track position heard is read from the tone's pitch every 10 ms; a line
//            through the positions of the 350 ms before the change and one through those from
//            300 to 550 ms after it meet at that point.
//
// Each round plays Space and each speed change in turn: from 75 % to 50 % (stretched to
// stretched), from 100 % to 60 % (out of the bypass) and from 60 % to 100 % (into it), each
// made as the player makes it and, for reference, given to the stretcher alone, which retunes
// it in place behind what was made ahead (the two are one path while the player retunes in
// place too, and part when a change is taken over from what was made ahead). Median and best per
// case, and of each change's difference to the Space before it, in ms; with the load before and
// after. Pin it to one core (taskset -c N).
//
//   latency_benchmark [rounds, default 9]

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glog/logging.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkHome.h"
#include "BenchmarkRecords.h"
#include "orv/audio/Device.h"
#include "orv/audio/PlayState.pb.h"
#include "orv/audio/source/Player.h"
#include "orv/audio/source/Selection.h"
#include "orv/audio/source/Stereo.pb.h"
#include "orv/audio/source/Timer.h"
#include "orv/audio/stretch/Implementation.h"
#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/audio/stretch/Stretchy.h"
#include "orv/audio/util/BufferedReader.h"
#include "orv/audio/util/Gain.pb.h"
#include "orv/data/DataCenter.h"
#include "orv/util/MessageMaker.h"
#include "orv/widget/waveform/Viewport.pb.h"

namespace {

using Clock = std::chrono::steady_clock;
using orv::SampleTime;

constexpr int RATE = 44100;
constexpr double LOWEST = 300;         // Hz at the track's start
constexpr double OCTAVE = 2.0 * RATE;  // track samples per octave of the sweep
constexpr int TRACK_SECONDS = 8;
constexpr SampleTime START = RATE / 2;  // where each speed change's play starts
constexpr int WINDOW = RATE / 100;      // a pitch reading
constexpr int PIPE_BYTES = 4096;

// The output's pipe, read at the pace of a sound card; everything read is kept.
class Capture {
 public:
  explicit Capture(const juce::File& home)
      : path_(home.getChildFile("capture-float-" + juce::String(RATE) + ".raw")
                  .getFullPathName()
                  .toStdString()),
        frames_(size_t(RATE) * 2 * 300) {
    ::unlink(path_.c_str());
    ::mkfifo(path_.c_str(), 0600);
    fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ::fcntl(fd_, F_SETPIPE_SZ, PIPE_BYTES);
    thread_ = std::thread([this] { run(); });
  }
  ~Capture() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  // Frames read so far.
  long count() const { return count_.load(std::memory_order_acquire); }
  float left(long frame) const { return frames_[size_t(frame) * 2]; }

 private:
  void run() {
    constexpr auto TICK = std::chrono::milliseconds(10);
    auto next = Clock::now();
    while (!stop_) {
      next = std::max(next + TICK, Clock::now() - 5 * TICK);
      std::this_thread::sleep_until(next);
      const long at = count();
      const size_t room = std::min<size_t>(RATE / 100, frames_.size() / 2 - size_t(at));
      const ssize_t got = ::read(fd_, frames_.data() + at * 2, room * 2 * sizeof(float));
      if (got < 0 && errno != EAGAIN)
        return;
      if (got > 0)
        count_.store(at + long(got / long(2 * sizeof(float))), std::memory_order_release);
    }
  }

  const std::string path_;
  std::vector<float> frames_;
  std::atomic<long> count_{0};
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

juce::File writeSweep(const juce::File& dir) {
  const juce::File file = dir.getChildFile("sweep.wav");
  const int length = TRACK_SECONDS * RATE;
  juce::AudioBuffer<float> samples(2, length);
  const double k = 2 * juce::MathConstants<double>::pi * LOWEST * OCTAVE / std::log(2.0) / RATE;
  for (int i = 0; i < length; ++i) {
    const float s = float(0.5 * std::sin(k * (std::exp2(i / OCTAVE) - 1)));
    samples.setSample(0, i, s);
    samples.setSample(1, i, s);
  }
  auto stream = std::make_unique<juce::FileOutputStream>(file);
  std::unique_ptr<juce::AudioFormatWriter> writer(
      juce::WavAudioFormat().createWriterFor(stream.get(), RATE, 2, 16, {}, 0));
  stream.release();
  writer->writeFromAudioSampleBuffer(samples, 0, length);
  return file;
}

// The frequency of the tone in the `count` frames from `from`, by its rising zero crossings;
// 0 when it has fewer than three.
double frequencyAt(const Capture& capture, long from, int count) {
  double first = -1, last = -1;
  int crossings = 0;
  for (long i = from + 1; i < from + count; ++i) {
    const float a = capture.left(i - 1), b = capture.left(i);
    if (a < 0 && b >= 0) {
      const double t = double(i - 1) + double(a / (a - b));
      if (first < 0)
        first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings >= 3 ? (crossings - 1) * RATE / (last - first) : 0;
}

struct Line {
  double slope = 0, offset = 0;
  bool valid = false;
};

// The track position heard, by the sweep's pitch, against the frame, over [from, to): the least
// squares line.
Line positions(const Capture& capture, long from, long to) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (long w = from; w + WINDOW <= to; w += WINDOW) {
    const double f = frequencyAt(capture, w, WINDOW);
    if (f <= 0)
      continue;
    const double x = w + WINDOW / 2.0, y = OCTAVE * std::log2(f / LOWEST);
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  Line line;
  if (n < 5)
    return line;
  line.slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  line.offset = (sy - line.slope * sx) / n;
  line.valid = true;
  return line;
}

std::string load() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

class Bench {
 public:
  Bench(const juce::File& home, const juce::File& track) : capture_(home) {
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    reader_.setReader(formats.createReaderFor(track));
    while (reader_.fillNextBlock() > 0) {
    }
    device_ = std::make_unique<orv::audio::Device>();
    player_ = std::make_unique<orv::audio::source::Player>(device_.get());
    player_->timer()->setSource(reader_.makeSource());
    player_->selection()->setSelection({{0, SampleTime(TRACK_SECONDS) * RATE}});
  }
  ~Bench() {
    player_->setState(orv::audio::transport::STOPPED);
    player_.reset();
    device_.reset();
  }

  double deviceRate() const { return device_->getSampleRate(); }

  // Stopped for 300 ms, then started: ms to the first sound; negative when none came.
  double space() {
    stop();
    pump(300);
    const long mark = capture_.count();
    player_->setState(orv::audio::transport::RUNNING);
    if (!waitFor(mark + RATE))
      return -1;
    for (long i = mark; i < mark + RATE; ++i)
      if (std::abs(capture_.left(i)) > 0.01f)
        return 1000.0 * double(i - mark) / RATE;
    return -1;
  }

  // Played at `from` % for 700 ms, then changed to `to` %: ms from the change to where the
  // sweep takes the new pace; NaN when the readings don't tell.
  double change(double from, double to, bool inPlace) {
    stop();
    (*player_)(speed(from));
    player_->selection()->setNextReadPosition(START);
    player_->setState(orv::audio::transport::RUNNING);
    const long started = capture_.count();
    for (long i = started;; ++i) {
      if (!waitFor(i + 1))
        return NAN;
      if (std::abs(capture_.left(i)) > 0.01f)
        break;
    }
    waitFor(capture_.count() + long(0.7 * RATE));
    const long mark = capture_.count();
    if (inPlace)
      player_->stretchy()->implementation()->setStretch(speed(to));
    else
      (*player_)(speed(to));
    if (!waitFor(mark + long(0.6 * RATE)))
      return NAN;
    const Line before = positions(capture_, mark - long(0.35 * RATE), mark);
    const Line after = positions(capture_, mark + long(0.3 * RATE), mark + long(0.55 * RATE));
    if (!before.valid || !after.valid || std::abs(before.slope - from / 100) > 0.05 ||
        std::abs(after.slope - to / 100) > 0.05)
      return NAN;
    const double meet = (after.offset - before.offset) / (before.slope - after.slope);
    return 1000.0 * (meet - double(mark)) / RATE;
  }

 private:
  static orv::audio::stretch::Stretch speed(double percent) {
    orv::audio::stretch::Stretch s;
    s.set_time_percent(percent);
    return s;
  }
  void stop() {
    player_->setState(orv::audio::transport::STOPPED);
    pump(50);
  }
  static void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }
  bool waitFor(long frames) {
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (capture_.count() < frames) {
      if (Clock::now() > limit)
        return false;
      pump(2);
    }
    return true;
  }

  Capture capture_;
  orv::audio::util::BufferedReaderImpl<short, 2> reader_;
  std::unique_ptr<orv::audio::Device> device_;
  std::unique_ptr<orv::audio::source::Player> player_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty()      ? NAN
         : v.size() % 2 ? v[v.size() / 2]
                        : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const BenchmarkHome home("latency_benchmark", 2);
  unsetenv("XDG_CONFIG_HOME");
  setenv("ALSA_CONFIG_PATH", ORV_SOURCE_DIR "/tests/support/audio/alsa/asoundrc", 1);
  const juce::File track = writeSweep(home.dir());
  const std::string loadBefore = load();

  struct Case {
    const char* name;
    double from, to;
  };
  const Case cases[] = {
      {"75 % -> 50 %", 75, 50}, {"100 % -> 60 %", 100, 60}, {"60 % -> 100 %", 60, 100}};
  std::map<std::string, std::vector<double>> took, beyond;
  {
    juce::ScopedJuceInitialiser_GUI juce;
    registerPlayerRecordTypes();
    Bench bench(home.dir(), track);
    std::printf("Device at %.0f Hz; %d rounds, load before: %s\n", bench.deviceRate(), rounds,
                loadBefore.c_str());
    for (int r = 0; r < rounds; ++r) {
      for (const Case& c : cases)
        for (const bool inPlace : {false, true}) {
          const std::string name = std::string(c.name) + (inPlace ? " in place" : "");
          const double space = bench.space();
          const double change = bench.change(c.from, c.to, inPlace);
          took["Space"].push_back(space);
          if (std::isnan(change) || space < 0) {
            std::printf("round %d, %s: no reading (Space %.1f ms)\n", r + 1, name.c_str(), space);
            continue;
          }
          took[name].push_back(change);
          beyond[name].push_back(change - space);
        }
      std::printf("round %d done, load %s\n", r + 1, load().c_str());
    }
  }
  std::printf("\nms; load before: %s, after: %s\n", loadBefore.c_str(), load().c_str());
  std::printf("%-26s %8s %8s %8s   %16s %8s\n", "", "median", "best", "worst", "beyond Space med",
              "best");
  std::vector<std::string> names = {"Space"};
  for (const Case& c : cases)
    for (const char* way : {"", " in place"})
      names.push_back(std::string(c.name) + way);
  for (const std::string& name : names) {
    const auto& v = took[name];
    if (v.empty())
      continue;
    std::printf("%-26s %8.1f %8.1f %8.1f", name.c_str(), median(v),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    const auto& d = beyond[name];
    if (!d.empty())
      std::printf("   %16.1f %8.1f", median(d), *std::min_element(d.begin(), d.end()));
    std::printf("\n");
  }
  return 0;
}
