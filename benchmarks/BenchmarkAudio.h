#pragma once

// Test files and timing helpers shared by the benchmarks: five minutes of something like
// music written in any JUCE format (or as MP3 through lame), and timed runs of command-line
// decoders.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace orv {
namespace benchmark {

using Clock = std::chrono::steady_clock;

constexpr double SAMPLE_RATE = 44100.0;
constexpr int SECONDS = 300;

inline double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// `length` seconds (five minutes unless given) of a few drifting tones with harmonics over
// quiet noise, so that the file compresses about as well as a recording does, written as 16-bit
// stereo in `format`.
inline bool writeTestAudio(const juce::File& file, juce::AudioFormat& format, int quality,
                           int length = SECONDS) {
  file.deleteFile();
  auto stream = std::make_unique<juce::FileOutputStream>(file);
  if (!stream->openedOk())
    return false;
  std::unique_ptr<juce::AudioFormatWriter> writer(
      format.createWriterFor(stream.get(), SAMPLE_RATE, 2, 16, {}, quality));
  if (!writer)
    return false;
  stream.release();  // the writer owns it now

  std::mt19937 random(8);
  std::normal_distribution<float> noise(0.0f, 0.004f);
  const int block = 4096;
  juce::AudioBuffer<float> buffer(2, block);
  const double base[] = {110.0, 164.8, 220.0, 329.6};
  double phase[4][3] = {};
  const auto total = static_cast<int64_t>(SAMPLE_RATE * length);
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

// Wall-clock time and processor time (user and system), in seconds.
struct Timing {
  double wall = -1;
  double cpu = -1;
};

inline double seconds(const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); }

// The processor time this process has used so far, all its threads together.
inline double processCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Runs a command with its standard output going to /dev/null and waits for it; its wall-clock
// time and its own processor time, or negative times when it could not run or failed.
inline Timing timeCommandFully(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& arg : command)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return {};
  return {seconds(Clock::now() - start), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// The command's wall-clock time, or a negative time when it could not run or failed.
inline double timeCommand(const std::vector<std::string>& command) {
  return timeCommandFully(command).wall;
}

// The best time of `runs` runs of the command, or a negative time when it fails.
inline double bestTimeOf(const std::vector<std::string>& command, int runs) {
  double best = 1e30;
  for (int run = 0; run < runs; ++run) {
    const double t = timeCommand(command);
    if (t < 0)
      return t;
    best = std::min(best, t);
  }
  return best;
}

// The rubberband tool with the stretcher's options as the program sets them: real time, the R3
// engine with its short window, high quality pitch shifting; clipping is left alone, as the
// chain leaves it.
inline std::vector<std::string> rubberbandCommand(const juce::File& input, const juce::File& output,
                                                  double speedPercent, double semitones) {
  return {"rubberband",
          "-q",
          "-3",
          "-R",
          "--window-short",
          "--pitch-hq",
          "--ignore-clipping",
          "-t",
          std::to_string(100.0 / speedPercent),
          "-p",
          std::to_string(semitones),
          input.getFullPathName().toStdString(),
          output.getFullPathName().toStdString()};
}

inline std::string joined(const std::vector<std::string>& command) {
  std::string text;
  for (const std::string& arg : command)
    text += (text.empty() ? "" : " ") + arg;
  return text;
}

// The test audio as an MP3 made by lame at its default settings from a WAV written beside it.
inline bool writeTestMp3(const juce::File& file) {
  const juce::File wav = file.withFileExtension(".source.wav");
  juce::WavAudioFormat format;
  const bool made = writeTestAudio(wav, format, 0) &&
                    timeCommand({"lame", "--quiet", wav.getFullPathName().toStdString(),
                                 file.getFullPathName().toStdString()}) >= 0;
  wav.deleteFile();
  return made;
}

// The file named by the argument, or else a new temporary one written by `write`.
// `length` is the length in seconds that `write` writes, for the progress line.
inline juce::File inputFile(int argc, char** argv, int index, const char* extension,
                            std::vector<std::unique_ptr<juce::TemporaryFile>>* temporaries,
                            const std::function<bool(const juce::File&)>& write,
                            int length = SECONDS) {
  if (argc > index)
    return juce::File::getCurrentWorkingDirectory().getChildFile(argv[index]);
  temporaries->push_back(std::make_unique<juce::TemporaryFile>(extension));
  const juce::File file = temporaries->back()->getFile();
  std::printf("Writing a %d-second %s test file... ", length, extension);
  std::fflush(stdout);
  const auto start = Clock::now();
  if (!write(file)) {
    std::printf("Couldn't write %s\n", file.getFullPathName().toRawUTF8());
    return {};
  }
  std::printf("%.1f s, %.1f MB\n", seconds(Clock::now() - start), file.getSize() / 1e6);
  return file;
}

}  // namespace benchmark
}  // namespace orv
