// How fast a compressed file is read into the in-memory track, compared with the format's own
// command-line decoder on the same file, and how much memory one loaded track takes.
//
//   track_benchmark [file.flac]
//
// Without a file it writes a five-minute stereo 44.1 kHz FLAC file into a temporary directory
// first. Each format is one Case: a file, a factory of juce::AudioFormatReader for it and the
// reference decoder's command line, whose output goes to /dev/null; another format is one
// more Case in main().

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "orv/audio/util/BufferedReader.h"

extern char** environ;

namespace {

using Reader = orv::audio::util::BufferedReaderImpl<short, 2>;
using Clock = std::chrono::steady_clock;

constexpr int RUNS = 3;
constexpr double SAMPLE_RATE = 44100.0;
constexpr int SECONDS = 300;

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

// Five minutes of something like music: a few drifting tones with harmonics over quiet noise,
// so that the file compresses about as well as a recording does.
bool writeTestFlac(const juce::File& file) {
  file.deleteFile();
  auto stream = std::make_unique<juce::FileOutputStream>(file);
  if (!stream->openedOk())
    return false;
  juce::FlacAudioFormat flac;
  std::unique_ptr<juce::AudioFormatWriter> writer(
      flac.createWriterFor(stream.get(), SAMPLE_RATE, 2, 16, {}, 5));
  if (!writer)
    return false;
  stream.release();  // the writer owns it now

  std::mt19937 random(8);
  std::normal_distribution<float> noise(0.0f, 0.004f);
  const int block = 4096;
  juce::AudioBuffer<float> buffer(2, block);
  const double base[] = {110.0, 164.8, 220.0, 329.6};
  double phase[4][3] = {};
  const auto total = static_cast<int64_t>(SAMPLE_RATE * SECONDS);
  for (int64_t at = 0; at < total; at += block) {
    const int n = static_cast<int>(std::min<int64_t>(block, total - at));
    for (int i = 0; i < n; ++i) {
      const double t = (at + i) / SAMPLE_RATE;
      float left = noise(random), right = noise(random);
      for (int v = 0; v < 4; ++v) {
        const double f = base[v] * (1.0 + 0.03 * std::sin(t * (0.1 + 0.07 * v)));
        const double envelope = 0.5 + 0.5 * std::sin(t * (1.3 + v));
        for (int h = 0; h < 3; ++h) {
          phase[v][h] += 2.0 * juce::MathConstants<double>::pi * f * (h + 1) / SAMPLE_RATE;
          const float s = static_cast<float>(0.08 * envelope * std::sin(phase[v][h]) / (h + 1));
          left += s * (v % 2 ? 0.6f : 1.0f);
          right += s * (v % 2 ? 1.0f : 0.6f);
        }
      }
      buffer.setSample(0, i, left);
      buffer.setSample(1, i, right);
    }
    if (!writer->writeFromAudioSampleBuffer(buffer, 0, n))
      return false;
  }
  return true;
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

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The best time of RUNS loads, each into a fresh store, as a new track is read.
double timeLoads(const Case& c, int64_t* frames) {
  double best = 1e30;
  for (int run = 0; run < RUNS; ++run) {
    auto reader = std::make_unique<Reader>();
    const auto start = Clock::now();
    *frames = load(*reader, c);
    best = std::min(best, seconds(Clock::now() - start));
  }
  return best;
}

// The best time of RUNS runs of the reference decoder, or a negative time when it cannot run.
double timeReference(const Case& c) {
  std::vector<char*> argv;
  for (const std::string& arg : c.referenceCommand)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  double best = 1e30;
  for (int run = 0; run < RUNS; ++run) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
      return -1;
    best = std::min(best, seconds(Clock::now() - start));
  }
  return best;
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
  std::printf("  peak memory of one load: %.2f MB = %.3f bytes per frame; "
              "%.2f MB above 4 bytes per frame\n  (%s)\n",
              peak / 1e6, perFrame, (peak - 4.0 * frames) / 1e6, method);

  const double ours = timeLoads(c, &frames);
  std::printf("  in-memory track: %.3f s, best of %d (%.0fx real time, %.1f Mframes/s)\n", ours,
              RUNS, frames / SAMPLE_RATE / ours, frames / ours / 1e6);

  std::string command;
  for (const std::string& arg : c.referenceCommand)
    command += (command.empty() ? "" : " ") + arg;
  const double reference = timeReference(c);
  if (reference < 0) {
    std::printf("  reference decoder failed or is missing: %s\n", command.c_str());
    return false;
  }
  std::printf("  %s > /dev/null: %.3f s, best of %d\n", command.c_str(), reference, RUNS);
  std::printf("  ratio: the in-memory track takes %.2fx the reference decoder's time "
              "(throughput ratio %.2f)\n",
              ours / reference, reference / ours);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  juce::File flacFile;
  std::unique_ptr<juce::TemporaryFile> temporary;
  if (argc > 1) {
    flacFile = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
  } else {
    temporary = std::make_unique<juce::TemporaryFile>(".flac");
    flacFile = temporary->getFile();
    std::printf("Writing a %d-second test file... ", SECONDS);
    std::fflush(stdout);
    const auto start = Clock::now();
    if (!writeTestFlac(flacFile)) {
      std::printf("Couldn't write %s\n", flacFile.getFullPathName().toRawUTF8());
      return 1;
    }
    std::printf("%.1f s, %.1f MB\n", seconds(Clock::now() - start),
                flacFile.getSize() / 1e6);
  }

  auto openWithJuce = [](const juce::File& file) { return formats().createReaderFor(file); };
  const std::vector<Case> cases = {
      {"FLAC", flacFile, openWithJuce,
       {"flac", "-d", "-c", "-s", flacFile.getFullPathName().toStdString()}},
  };

  bool ok = true;
  for (const Case& c : cases)
    ok = runCase(c) && ok;
  return ok ? 0 : 1;
}
