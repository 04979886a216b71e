// How long the fill thread takes from opening a five-minute track to having all of it in
// memory, against a plain decode of the same file, for WAV, FLAC and MP3, and how much of
// that time is the thread's pause between blocks.
//
//   filler_benchmark [file.wav [file.flac [file.mp3]]]
//
// Files not given are written into a temporary directory first (the MP3 through lame). For
// each file it times, best of a few runs:
//   plain decode     the program's reader decoding the whole file, block by block, into a
//                    buffer that is then dropped;
//   reference        the format's command-line decoder writing to /dev/null;
//   filler, no pause BufferFiller::fillOnce in a loop: decode, the 16-bit store, the
//                    thumbnail and the writing of its cache, nothing else;
//   fill thread      from setReader until the "Filler" thread has ended with the track in
//                    memory, broadcasting each block under the message manager's lock to a
//                    listener as the waveform would, with its pause between blocks.
// The data directory (and so the thumbnail caches) lives in a temporary HOME.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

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

constexpr int RUNS = 3;
constexpr int THREAD_RUNS = 2;

struct Case {
  std::string name;
  juce::File file;
  std::vector<std::string> referenceCommand;
};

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
  double best = 1e30;
  for (int run = 0; run < RUNS; ++run) {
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
    best = std::min(best, seconds(Clock::now() - start));
  }
  return best;
}

// The filler's own work on a first opening, without the thread: -1 on failure.
double timeFillerWork(const juce::File& file, int* blocks) {
  double best = 1e30;
  for (int run = 0; run < RUNS; ++run) {
    deleteCache(file);
    BufferFiller filler;
    const auto start = Clock::now();
    filler.setReader(virtualFile(file), openReader(file));
    int n = 0;
    while (!filler.fillOnce().empty())
      ++n;
    best = std::min(best, seconds(Clock::now() - start));
    if (!filler.reader().isFull() || filler.reader().length() == 0)
      return -1;
    *blocks = n;
  }
  return best;
}

// From setReader until the fill thread has ended with the track in memory; -1 on failure.
double timeFillThread(const juce::File& file, int* broadcasts) {
  double best = 1e30;
  for (int run = 0; run < THREAD_RUNS; ++run) {
    deleteCache(file);
    BufferFiller filler;
    Counter counter;
    const auto start = Clock::now();
    filler.setReader(virtualFile(file), openReader(file));
    StillTime time(filler.reader().length());
    FillerThread thread(&time, &filler);
    if (!thread.start())
      return -1;
    while (thread.isThreadRunning())
      juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    best = std::min(best, seconds(Clock::now() - start));
    if (!filler.reader().isFull())
      return -1;
    *broadcasts = counter.count;
  }
  return best;
}

bool runCase(const Case& c) {
  std::printf("%s: %s (%.1f MB)\n", c.name.c_str(), c.file.getFullPathName().toRawUTF8(),
              c.file.getSize() / 1e6);
  const double plain = timePlainDecode(c.file);
  int blocks = 0, broadcasts = 0;
  const double work = timeFillerWork(c.file, &blocks);
  const double threaded = timeFillThread(c.file, &broadcasts);
  if (plain < 0 || work < 0 || threaded < 0) {
    std::printf("  could not read the file\n");
    return false;
  }
  const double reference = orv::benchmark::bestTimeOf(c.referenceCommand, RUNS);

  const double nominalPause = blocks * FillerThread::PAUSE_MS / 1000.0;
  std::printf("  plain decode (program's reader):  %7.3f s, best of %d\n", plain, RUNS);
  if (reference >= 0)
    std::printf("  reference (%s > /dev/null): %.3f s, best of %d\n",
                orv::benchmark::joined(c.referenceCommand).c_str(), reference, RUNS);
  else
    std::printf("  reference decoder failed or is missing: %s\n",
                orv::benchmark::joined(c.referenceCommand).c_str());
  std::printf(
      "  filler, no pause:                 %7.3f s, best of %d, %d blocks "
      "(%.2fx plain decode)\n",
      work, RUNS, blocks, work / plain);
  std::printf(
      "  fill thread, setReader to full:   %7.3f s, best of %d, %d ranges broadcast "
      "(%.2fx plain decode%s)\n",
      threaded, THREAD_RUNS, broadcasts, threaded / plain,
      reference >= 0
          ? juce::String::formatted(", %.2fx reference", threaded / reference).toRawUTF8()
          : "");
  std::printf(
      "  pause between blocks: %d x %d ms = %.3f s nominal (%.0f%% of the fill "
      "thread's time); fill thread minus unpaused work = %.3f s\n",
      blocks, FillerThread::PAUSE_MS, nominalPause, 100.0 * nominalPause / threaded,
      threaded - work);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The thumbnail caches go into a data directory of a temporary home, not the user's.
  char home[] = "/tmp/filler-benchmark-XXXXXX";
  if (!mkdtemp(home))
    return 1;
  setenv("HOME", home, 1);
  unsetenv("XDG_CONFIG_HOME");

  int result = 0;
  {
    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<std::unique_ptr<juce::TemporaryFile>> temporaries;
    const juce::File wav =
        orv::benchmark::inputFile(argc, argv, 1, ".wav", &temporaries, [](const juce::File& file) {
          juce::WavAudioFormat format;
          return orv::benchmark::writeTestAudio(file, format, 0);
        });
    const juce::File flac =
        orv::benchmark::inputFile(argc, argv, 2, ".flac", &temporaries, [](const juce::File& file) {
          juce::FlacAudioFormat format;
          return orv::benchmark::writeTestAudio(file, format, 5);
        });
    const juce::File mp3 = orv::benchmark::inputFile(argc, argv, 3, ".mp3", &temporaries,
                                                     orv::benchmark::writeTestMp3);
    if (wav == juce::File() || flac == juce::File() || mp3 == juce::File()) {
      result = 1;
    } else {
      const std::vector<Case> cases = {
          {"WAV", wav, {"sox", wav.getFullPathName().toStdString(), "-t", "raw", "-"}},
          {"FLAC", flac, {"flac", "-d", "-c", "-s", flac.getFullPathName().toStdString()}},
          {"MP3", mp3, {"mpg123", "-q", "-s", mp3.getFullPathName().toStdString()}},
      };
      for (const Case& c : cases)
        if (!runCase(c))
          result = 1;
    }
  }
  juce::File(home).deleteRecursively();
  return result;
}
