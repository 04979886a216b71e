// How fast a compressed file is read into the in-memory track, compared with the format's own
// command-line decoder on the same file, and how much memory one loaded track takes.
//
//   track_benchmark [file.flac [file.mp3]]
//
// Files not given are written as five minutes of stereo 44.1 kHz audio into a temporary
// directory first (the MP3 through lame). Each format is one Case: a file, a factory of
// juce::AudioFormatReader for it and the reference decoder's command line, whose output goes
// to /dev/null; another format is one more Case in main(). The loads and the reference runs
// take turns, so that a busy machine slows both alike; the best wall-clock and the best
// processor time of each are compared. Run it pinned to one core (taskset -c N track_benchmark),
// which the reference decoder inherits.

#include <sys/resource.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchmarkAudio.h"
#include "orv/audio/format/AudioFormatManager.h"
#include "orv/audio/util/BufferedReader.h"

namespace {

using orv::benchmark::Clock;
using orv::benchmark::SAMPLE_RATE;
using orv::benchmark::SECONDS;
using orv::benchmark::seconds;
using Reader = orv::audio::util::BufferedReaderImpl<short, 2>;

constexpr int RUNS = 5;

struct Case {
  std::string name;
  juce::File file;
  // A new reader for the file; the caller owns it.
  std::function<juce::AudioFormatReader*(const juce::File&)> openReader;
  // The reference decoder, writing the decoded file to its standard output.
  std::vector<std::string> referenceCommand;
};

juce::AudioFormatManager& formats() {
  static juce::AudioFormatManager manager;
  if (manager.getNumKnownFormats() == 0)
    manager.registerBasicFormats();
  return manager;
}

// A value from /proc/self/status in bytes ("VmRSS", "VmHWM"), or -1.
int64_t statusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key + ":", 0) == 0)
      return std::stoll(line.substr(key.size() + 1)) * 1024;
  return -1;
}

// Makes the peak resident size start again from the current one; false where the kernel
// cannot.
bool resetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

int64_t maxRssBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<int64_t>(usage.ru_maxrss) * 1024;
}

// Reads the whole file into `reader`; the number of frames it holds, or -1.
int64_t load(Reader& reader, const Case& c) {
  juce::AudioFormatReader* fileReader = c.openReader(c.file);
  if (!fileReader)
    return -1;
  reader.setReader(fileReader);
  while (reader.fillNextBlock() > 0) {
  }
  return reader.isFull() ? reader.length() : -1;
}

// One load into a fresh store, as a new track is read: its wall-clock and processor time.
orv::benchmark::Timing timeLoad(const Case& c, int64_t* frames) {
  auto reader = std::make_unique<Reader>();
  const auto start = Clock::now();
  const double cpuStart = orv::benchmark::processCpuSeconds();
  *frames = load(*reader, c);
  return {seconds(Clock::now() - start), orv::benchmark::processCpuSeconds() - cpuStart};
}

orv::benchmark::Timing best(const orv::benchmark::Timing& a, const orv::benchmark::Timing& b) {
  if (a.wall < 0)
    return b;
  return {std::min(a.wall, b.wall), std::min(a.cpu, b.cpu)};
}

// The memory one load of a fresh store adds at its peak, in bytes.
int64_t peakMemoryOfLoad(const Case& c, int64_t* frames, const char** method) {
  auto reader = std::make_unique<Reader>();
  const int64_t before = statusBytes("VmRSS");
  if (before >= 0 && resetPeakMemory()) {
    *method = "peak resident size (VmHWM after clear_refs) minus resident size before";
    *frames = load(*reader, c);
    return statusBytes("VmHWM") - before;
  }
  *method = "growth of getrusage's maximum resident size";
  const int64_t maxBefore = maxRssBytes();
  *frames = load(*reader, c);
  return maxRssBytes() - maxBefore;
}

bool runCase(const Case& c) {
  std::printf("%s: %s\n", c.name.c_str(), c.file.getFullPathName().toRawUTF8());

  // Memory first, while nothing of this size has been allocated in the process yet.
  int64_t frames = 0;
  const char* method = "";
  const int64_t peak = peakMemoryOfLoad(c, &frames, &method);
  if (frames < 0) {
    std::printf("  could not read the file into the track\n");
    return false;
  }
  const double perFrame = static_cast<double>(peak) / static_cast<double>(frames);
  std::printf("  %lld frames (%.1f s at 44.1 kHz)\n", static_cast<long long>(frames),
              frames / SAMPLE_RATE);
  std::printf(
      "  peak memory of one load: %.2f MB = %.3f bytes per frame; "
      "%.2f MB above 4 bytes per frame\n  (%s)\n",
      peak / 1e6, perFrame, (peak - 4.0 * frames) / 1e6, method);

  const std::string command = orv::benchmark::joined(c.referenceCommand);
  orv::benchmark::Timing ours, reference;
  for (int run = 0; run < RUNS; ++run) {
    ours = best(ours, timeLoad(c, &frames));
    const auto t = orv::benchmark::timeCommandFully(c.referenceCommand);
    if (t.wall < 0) {
      std::printf("  reference decoder failed or is missing: %s\n", command.c_str());
      return false;
    }
    reference = best(reference, t);
  }
  std::printf(
      "  in-memory track: %.3f s, processor %.3f s, best of %d (%.0fx real time, "
      "%.1f Mframes/s)\n",
      ours.wall, ours.cpu, RUNS, frames / SAMPLE_RATE / ours.wall, frames / ours.wall / 1e6);
  std::printf("  %s > /dev/null: %.3f s, processor %.3f s, best of %d\n", command.c_str(),
              reference.wall, reference.cpu, RUNS);
  std::printf(
      "  ratio: the in-memory track takes %.2fx the reference decoder's time "
      "(processor time %.2fx)\n",
      ours.wall / reference.wall, ours.cpu / reference.cpu);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::unique_ptr<juce::TemporaryFile>> temporaries;
  const juce::File flacFile =
      orv::benchmark::inputFile(argc, argv, 1, ".flac", &temporaries, [](const juce::File& file) {
        juce::FlacAudioFormat flac;
        return orv::benchmark::writeTestAudio(file, flac, 5);
      });
  const juce::File mp3File =
      orv::benchmark::inputFile(argc, argv, 2, ".mp3", &temporaries, orv::benchmark::writeTestMp3);
  if (flacFile == juce::File() || mp3File == juce::File())
    return 1;

  auto openWithJuce = [](const juce::File& file) { return formats().createReaderFor(file); };
  auto openWithProgram = [](const juce::File& file) {
    return orv::audio::format::getReaderAudioFormatManager()->createReaderFor(file);
  };
  const std::vector<Case> cases = {
      {"FLAC",
       flacFile,
       openWithJuce,
       {"flac", "-d", "-c", "-s", flacFile.getFullPathName().toStdString()}},
      {"MP3",
       mp3File,
       openWithProgram,
       {"mpg123", "-q", "-s", mp3File.getFullPathName().toStdString()}},
  };

  bool ok = true;
  for (const Case& c : cases)
    ok = runCase(c) && ok;
  return ok ? 0 : 1;
}
