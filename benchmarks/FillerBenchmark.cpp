// How long the fill thread takes from opening a track to having all of it in memory, for
// tracks of 1, 5, 20 and 60 minutes, against a plain decode of the same file, and the message
// thread's longest frame meanwhile.
//
//   taskset -c N filler_benchmark [wav|flac|mp3] [runs]
//
// The tracks (FLAC unless another format is given) are written into a temporary directory
// first, the MP3s through lame. For each length the two sides take turns, `runs` times each
// (5 unless given), and each reports its median and best:
//   plain decode  the program's reader decoding the whole file, block by block, into a buffer
//                 that is then dropped;
//   fill thread   from setReader until the "Filler" thread has ended with the track in memory,
//                 broadcasting what it read under the message manager's lock to a listener as
//                 the waveform would, while the message loop runs a 60 Hz timer: the longest
//                 time between two of its ticks is the message thread's worst frame.
// The data directory (and so the thumbnail caches, removed before each fill) lives in a
// temporary HOME. Give the machine's load (uptime) with the figures.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchmarkAudio.h"
#include "orv/audio/format/AudioFormatManager.h"
#include "orv/audio/util/BufferFiller.h"
#include "orv/audio/util/CurrentTimeBase.h"
#include "orv/audio/util/FillerThread.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/StateListener.h"
#include "orv/util/file/VirtualFile.h"

namespace {

using orv::SampleTime;
using orv::audio::util::BufferFiller;
using orv::audio::util::FillerThread;
using orv::benchmark::Clock;
using orv::benchmark::seconds;
using SampleRange = orv::util::Range<SampleTime>;

constexpr int DEFAULT_RUNS = 5;
constexpr int LENGTHS_MINUTES[] = {1, 5, 20, 60};
constexpr int FRAME_MS = 16;

// Nothing selected, nothing requested, playing from the start.
class StillTime : public orv::audio::util::CurrentTimeBase {
 public:
  explicit StillTime(SampleTime length) : length_(length) {}
  void jumpToTime(SampleTime) override {}
  SampleTime requestedTime() const override { return -1; }
  SampleRange::Vector timeSelection() const override { return {{0, length_}}; }
  SampleTime time() const override { return 0; }

 private:
  SampleTime length_;
};

// Counts the filled ranges broadcast.
class Counter : public orv::util::StateListener<SampleRange> {
 public:
  Counter() : StateListener(false) {
    orv::util::StateBroadcaster::instance().addListener<SampleRange>(this);
  }
  ~Counter() override { detach(); }
  void operator()(SampleRange) override { ++count; }
  std::atomic<int> count{0};
};

// The longest time between two ticks of a 60 Hz timer on the message thread.
class FrameWatch : public juce::Timer {
 public:
  FrameWatch() { startTimer(FRAME_MS); }
  ~FrameWatch() override { stopTimer(); }
  void timerCallback() override {
    const auto now = Clock::now();
    if (ticked_)
      worst = std::max(worst, seconds(now - last_));
    last_ = now;
    ticked_ = true;
  }
  double worst = 0;

 private:
  Clock::time_point last_;
  bool ticked_ = false;
};

juce::AudioFormatReader* openReader(const juce::File& file) {
  return orv::audio::format::getReaderAudioFormatManager()->createReaderFor(file);
}

orv::util::file::VirtualFile virtualFile(const juce::File& file) {
  return orv::util::file::toVirtualFile(file, true);
}

void deleteCache(const juce::File& file) {
  orv::util::file::getShadowDirectory(virtualFile(file))
      .getChildFile(BufferFiller::CACHE_FILE_NAME)
      .deleteFile();
}

// The whole file decoded by the program's reader in the blocks the store reads; -1 on failure.
double timePlainDecode(const juce::File& file) {
  std::vector<int> buffer(2 * BufferFiller::Reader::BLOCK_SIZE);
  int* channels[] = {buffer.data(), buffer.data() + BufferFiller::Reader::BLOCK_SIZE};
  const auto start = Clock::now();
  std::unique_ptr<juce::AudioFormatReader> reader(openReader(file));
  if (!reader)
    return -1;
  const int readChannels = std::min<int>(2, static_cast<int>(reader->numChannels));
  for (SampleTime at = 0; at < reader->lengthInSamples; at += BufferFiller::Reader::BLOCK_SIZE) {
    const int n = static_cast<int>(
        std::min<SampleTime>(BufferFiller::Reader::BLOCK_SIZE, reader->lengthInSamples - at));
    if (!reader->read(channels, readChannels, at, n, false))
      return -1;
  }
  return seconds(Clock::now() - start);
}

struct Fill {
  double seconds = -1;
  double worstFrame = 0;
  int broadcasts = 0;
};

// From setReader until the fill thread has ended with the track in memory.
Fill timeFillThread(const juce::File& file) {
  deleteCache(file);
  Fill fill;
  BufferFiller filler;
  Counter counter;
  FrameWatch frames;
  const auto start = Clock::now();
  filler.setReader(virtualFile(file), openReader(file));
  StillTime time(filler.reader().length());
  FillerThread thread(&time, &filler);
  if (!thread.start())
    return fill;
  while (thread.isThreadRunning())
    juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
  const double elapsed = seconds(Clock::now() - start);
  if (!filler.reader().isFull())
    return fill;
  fill.seconds = elapsed;
  fill.worstFrame = frames.worst;
  fill.broadcasts = counter.count;
  return fill;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

bool runLength(const juce::File& file, int minutes, int runs) {
  std::vector<double> plain, filled, worst;
  int broadcasts = 0;
  for (int run = 0; run < runs; ++run) {
    const double decode = timePlainDecode(file);
    const Fill fill = timeFillThread(file);
    if (decode < 0 || fill.seconds < 0) {
      std::printf("%3d min: could not read %s\n", minutes, file.getFullPathName().toRawUTF8());
      return false;
    }
    plain.push_back(decode);
    filled.push_back(fill.seconds);
    worst.push_back(fill.worstFrame);
    broadcasts = fill.broadcasts;
  }
  std::printf("%3d min %7.1f MB | %8.3f %8.3f | %8.3f %8.3f | %6.2fx | %8.1f %8.1f | %6d\n",
              minutes, file.getSize() / 1e6, median(plain), best(plain), median(filled),
              best(filled), median(filled) / median(plain), 1000 * median(worst),
              1000 * *std::max_element(worst.begin(), worst.end()), broadcasts);
  std::fflush(stdout);
  return true;
}

// Writes a track of `minutes` in `format` (wav, flac or mp3); false when it fails.
bool writeTrack(const juce::File& file, const std::string& format, int minutes) {
  const int length = minutes * 60;
  if (format == "wav") {
    juce::WavAudioFormat wav;
    return orv::benchmark::writeTestAudio(file, wav, 0, length);
  }
  if (format == "flac") {
    juce::FlacAudioFormat flac;
    return orv::benchmark::writeTestAudio(file, flac, 5, length);
  }
  const juce::File wav = file.withFileExtension(".source.wav");
  juce::WavAudioFormat wavFormat;
  const bool made =
      orv::benchmark::writeTestAudio(wav, wavFormat, 0, length) &&
      orv::benchmark::timeCommand({"lame", "--quiet", wav.getFullPathName().toStdString(),
                                   file.getFullPathName().toStdString()}) >= 0;
  wav.deleteFile();
  return made;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string format = argc > 1 ? argv[1] : "flac";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : DEFAULT_RUNS;
  if (format != "wav" && format != "flac" && format != "mp3") {
    std::fprintf(stderr, "usage: filler_benchmark [wav|flac|mp3] [runs]\n");
    return 2;
  }
  // The thumbnail caches go into a data directory of a temporary home, not the user's.
  char home[] = "/tmp/filler-benchmark-XXXXXX";
  if (!mkdtemp(home))
    return 1;
  setenv("HOME", home, 1);
  unsetenv("XDG_CONFIG_HOME");

  int result = 0;
  {
    juce::ScopedJuceInitialiser_GUI juce;
    std::printf("%s tracks, %d runs of each side taking turns; times in s, frames in ms\n",
                format.c_str(), runs);
    std::printf("%-16s | %-17s | %-17s | %-7s | %-17s | %s\n", "track", "plain decode",
                "fill thread", "fill/", "message frame", "broad-");
    std::printf("%-16s | %8s %8s | %8s %8s | %-7s | %8s %8s | %s\n", "", "median", "best", "median",
                "best", "plain", "median", "worst", "casts");
    for (const int minutes : LENGTHS_MINUTES) {
      const juce::File file =
          juce::File(home).getChildFile(juce::String(minutes) + "min." + format);
      if (!writeTrack(file, format, minutes) || !runLength(file, minutes, runs))
        result = 1;
      file.deleteFile();
    }
  }
  juce::File(home).deleteRecursively();
  return result;
}
