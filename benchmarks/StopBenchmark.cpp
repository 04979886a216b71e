// How long a stop holds the thread that asks for it (the update thread, under the
// message-manager lock, in the program): the player on the tests' ALSA file output, whose pipe
// this program empties at the pace of a sound card.
//
//   playing  an ordinary stop, the device running: the fade-out's block is waited for;
//   lost     a stop after the output was lost: the device closed under the playing player, as
//            a loss closes it, so that no block comes any more.
//
// Each round plays 300 ms, then stops one way; the rounds take turns. Median and worst per case,
// in ms. Pin it to one core (taskset -c N).
//
//   stop_benchmark [rounds, default 9]

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkHome.h"
#include "BenchmarkRecords.h"
#include "orv/audio/Device.h"
#include "orv/audio/source/Player.h"
#include "orv/audio/source/Selection.h"
#include "orv/audio/source/Timer.h"
#include "orv/audio/util/BufferedReader.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int RATE = 44100;
constexpr int TRACK_SECONDS = 4;
constexpr int FRAME_BYTES = 8;

// The output's pipe, emptied every 10 ms by what a sound card plays meanwhile.
class Reader {
 public:
  explicit Reader(const juce::File& home)
      : path_(home.getChildFile("capture-float-" + juce::String(RATE) + ".raw")
                  .getFullPathName()
                  .toStdString()) {
    ::unlink(path_.c_str());
    ::mkfifo(path_.c_str(), 0600);
    fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ::fcntl(fd_, F_SETPIPE_SZ, 16384);
    thread_ = std::thread([this] {
      std::vector<char> buffer(RATE / 100 * FRAME_BYTES);
      auto next = Clock::now();
      while (!stop_) {
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
        if (::read(fd_, buffer.data(), buffer.size()) < 0 && errno != EAGAIN)
          return;
      }
    });
  }
  ~Reader() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
    ::unlink(path_.c_str());
  }

 private:
  const std::string path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? NAN : v[v.size() / 2];
}

void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const BenchmarkHome home("stop_benchmark", 2);
  unsetenv("XDG_CONFIG_HOME");
  setenv("ALSA_CONFIG_PATH", ORV_SOURCE_DIR "/tests/support/audio/alsa/asoundrc", 1);
  std::map<std::string, std::vector<double>> took;
  {
    juce::ScopedJuceInitialiser_GUI juce;
    registerPlayerRecordTypes();
    const Reader reader(home.dir());
    // A track of quiet noise, in memory.
    orv::audio::util::BufferedReaderImpl<short, 2> track;
    {
      juce::AudioBuffer<float> samples(2, TRACK_SECONDS * RATE);
      juce::Random random(3);
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < samples.getNumSamples(); ++i)
          samples.setSample(c, i, 0.1f * (2 * random.nextFloat() - 1));
      const juce::File file = home.dir().getChildFile("noise.wav");
      std::unique_ptr<juce::AudioFormatWriter> writer(juce::WavAudioFormat().createWriterFor(
          file.createOutputStream().release(), RATE, 2, 16, {}, 0));
      writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples());
      writer.reset();
      juce::AudioFormatManager formats;
      formats.registerBasicFormats();
      track.setReader(formats.createReaderFor(file));
      while (track.fillNextBlock() > 0) {
      }
    }
    orv::audio::Device device;
    orv::audio::source::Player player(&device);
    player.timer()->setSource(track.makeSource());
    player.selection()->setSelection({{0, orv::SampleTime(TRACK_SECONDS) * RATE}});
    juce::AudioDeviceManager& manager = device.getDeviceManager();
    std::printf("Device at %.0f Hz, %d rounds\n", device.getSampleRate(), rounds);
    for (int r = 0; r < rounds; ++r) {
      for (const bool lost : {false, true}) {
        if (!manager.getCurrentAudioDevice())
          manager.restartLastAudioDevice();
        player.setState(orv::audio::transport::RUNNING);
        pump(300);
        if (lost)
          manager.closeAudioDevice();
        const auto begin = Clock::now();
        player.setState(orv::audio::transport::STOPPED);
        took[lost ? "lost" : "playing"].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        pump(50);
      }
    }
  }
  for (const auto& [name, times] : took)
    std::printf("%-8s median %7.2f ms, worst %7.2f ms\n", name.c_str(), median(times),
                *std::max_element(times.begin(), times.end()));
  return 0;
}
