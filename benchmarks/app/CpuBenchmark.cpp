// What the real program costs while it sits there: the CPU time of the real `dravonel`, run as
// a process with a 10-minute WAV open and its window shown, over SECONDS (60 unless given)
// while paused and while playing at 100 %, at 50 % and at +12 semitones, against a bare JUCE
// window with one audio device open (benchmarks/app/BareWindow with --audio). The five take
// turns, RUNS times (3 unless given); each is a fresh process, measured once its track has
// filled and it has settled. CPU time is the process's own (the scheduler's count of each
// thread, /proc/<pid>/task/*/schedstat), as a percentage of one core over the wall time
// measured; median and best per side, and the median of each thread that used the most.
// "Beside stretcher" is what the program spends besides the thread that makes the sound ahead
// (STRETCHER), less the bare window's median: its own cost of showing and playing.
//
// Each playing run also gives the time from the Space key sent (XTEST, to the window that has
// the focus) to the first sound read from the output; the paused run gives the same for a Space
// after its minute of pause, as the user hears it on coming back.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c N cpu_benchmark [seconds] [runs]
//       [--program dravonel] [--against dravonel]
//
// --against takes a second build into the turns (an older one, to see what a change gained).
//
// Everything lives in a temporary HOME. Sound goes to the tests' ALSA file output, whose pipe
// this program empties at the pace of a sound card.

#include <signal.h>
#include <sys/wait.h>

#include <glog/logging.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkHome.h"
#include "BenchmarkTrack.h"
#include "RealProgram.h"
#include "Spawn.h"
#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/audio/util/BufferFiller.h"
#include "orv/data/Copy.h"
#include "orv/util/file/VirtualFile.h"

// Last: Xlib's macros would break the headers above.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "BenchmarkDisplay.h"
#include "SpaceToSound.h"

namespace {

using real_program::Clock;
using real_program::output;
using Seconds = std::map<std::string, double>;

int SECONDS = 60;
int RUNS = 3;
constexpr int TRACK_SECONDS = 600;
constexpr int SETTLE_MS = 3000;
// The name of the read-ahead's worker, which runs the stretcher.
const std::string STRETCHER = "Stretch ahead";
const char* PROGRAM = DRAVONEL_EXECUTABLE;
const char* AGAINST = nullptr;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The first visible window of class `name`, waited for up to a minute; empty if none came.
std::string waitForWindow(const std::string& name) {
  const auto start = Clock::now();
  while (since(start) < 60) {
    const std::string w = output({"xdotool", "search", "--onlyvisible", "--class", name});
    if (!w.empty())
      return juce::StringArray::fromLines(juce::String(w))[0].toStdString();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

struct Mode {
  const char* name;
  bool bare;
  bool play;
  double percent;
  double semitones;
  bool against = false;
};

const Mode MODES[] = {
    {"bare window, device open", true, false, 100, 0},
    {"paused", false, false, 100, 0},
    {"playing 100 %", false, true, 100, 0},
    {"playing 50 %", false, true, 50, 0},
    {"playing +12 st", false, true, 100, 12},
};

struct Run {
  double percent = -1;  // of one core
  double spaceToSound = -1;
  Seconds threads;  // percent of one core per thread
};

class Side {
 public:
  Side(const juce::File& home, const orv::util::file::VirtualFile& track,
       real_program::SoundCardPace* pace, Display* display)
      : home_(home), track_(track), pace_(pace), display_(display) {}

  Run run(const Mode& mode) {
    Run result;
    const juce::File shadow = orv::util::file::getShadowDirectory(track_);
    if (!mode.bare) {
      // Only the thumbnail's cache and the stretch stay: every start plays from the start.
      for (const auto& f : shadow.findChildFiles(juce::File::findFiles, false))
        if (f.getFileName() != orv::audio::util::BufferFiller::CACHE_FILE_NAME)
          f.deleteFile();
      orv::audio::stretch::Stretch stretch;
      stretch.set_time_percent(mode.percent);
      stretch.set_semitone_shift(mode.semitones);
      shadow.createDirectory();
      orv::copy::copy(stretch, shadow.getChildFile(stretch.GetTypeName()));
    }
    const std::vector<std::string> command =
        mode.bare ? std::vector<std::string>{BARE_WINDOW_EXECUTABLE, "--audio"}
                  : std::vector<std::string>{mode.against ? AGAINST : PROGRAM};
    const pid_t pid = orv::test::spawnChild(
        command,
        {"HOME=" + home_.getFullPathName().toStdString(),
         "XDG_RUNTIME_DIR=" + home_.getChildFile("run").getFullPathName().toStdString()},
        orv::test::DISCARDED_OUTPUT, orv::test::DISCARDED_OUTPUT);
    if (pid <= 0)
      return result;
    const std::string window = waitForWindow(mode.bare ? "Bare JUCE window" : "Dravonel");
    const juce::File cache = shadow.getChildFile(orv::audio::util::BufferFiller::CACHE_FILE_NAME);
    const auto start = Clock::now();
    while (!mode.bare && !cache.existsAsFile() && since(start) < 60)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(SETTLE_MS));
    if (!window.empty() && mode.play) {
      result.spaceToSound = space(window);
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    const Seconds before = real_program::threadSeconds(pid);
    const auto from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(SECONDS));
    const Seconds after = real_program::threadSeconds(pid);
    const double wall = since(from);
    for (const auto& t : real_program::difference(after, before))
      result.threads[t.first] = 100 * t.second / wall;
    result.percent = 100 * real_program::total(real_program::difference(after, before)) / wall;
    // A pause before the next Space, as a user would come back to it.
    if (!mode.bare && !mode.play && !window.empty())
      result.spaceToSound = space(window);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return result;
  }

 private:
  // Seconds from the Space key sent to the first sound read; negative if none within 10 s.
  double space(const std::string& window) {
    output({"xdotool", "windowfocus", "--sync", window});
    return spaceToSound(display_, pace_);
  }

  const juce::File home_;
  const orv::util::file::VirtualFile track_;
  real_program::SoundCardPace* const pace_;
  Display* const display_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty()      ? -1
         : v.size() % 2 ? v[v.size() / 2]
                        : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double best(const std::vector<double>& v) {
  return v.empty() ? -1 : *std::min_element(v.begin(), v.end());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> numbers;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--program" && i + 1 < argc)
      PROGRAM = argv[++i];
    else if (a == "--against" && i + 1 < argc)
      AGAINST = argv[++i];
    else
      numbers.push_back(std::max(1, std::atoi(argv[i])));
  }
  if (numbers.size() > 0)
    SECONDS = numbers[0];
  if (numbers.size() > 1)
    RUNS = numbers[1];
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const BenchmarkHome home("cpu_benchmark", 3);
  Display* display = openProgramDisplay();
  if (!display)
    return 1;
  real_program::presetHome(home.dir());
  real_program::SoundCardPace pace(home.dir());
  const auto file = real_program::lastTrack(home.dir(), TRACK_SECONDS);

  Side side(home.dir(), file, &pace, display);
  std::vector<Mode> all(std::begin(MODES), std::end(MODES));
  std::vector<std::string> names;
  if (AGAINST) {
    for (const Mode& mode : MODES) {
      if (mode.bare)
        continue;
      names.push_back(std::string("other, ") + mode.name);
    }
    size_t k = 0;
    for (const Mode& mode : MODES) {
      if (mode.bare)
        continue;
      Mode other = mode;
      other.name = names[k++].c_str();
      other.against = true;
      all.push_back(other);
    }
  }
  const size_t modes = all.size();
  std::vector<std::vector<Run>> runs(modes);
  std::printf("%s, %d s per run, %d runs taking turns; load before: %s\n", PROGRAM, SECONDS, RUNS,
              real_program::load().c_str());
  if (AGAINST)
    std::printf("other program: %s\n", AGAINST);
  for (int r = 0; r < RUNS; ++r) {
    for (size_t m = 0; m < modes; ++m) {
      const Run run = side.run(all[m]);
      runs[m].push_back(run);
      std::printf("run %d %-26s %6.2f %%  space->sound %6.1f ms  load %s\n", r + 1, all[m].name,
                  run.percent, 1000 * run.spaceToSound, real_program::load().c_str());
    }
  }
  std::printf("\n%-26s %8s %8s %8s %17s  %s\n", "% of a core", "median", "best", "-bare",
              "beside stretcher", "space->sound ms median, best");
  const double bare = median([&] {
    std::vector<double> v;
    for (const Run& run : runs[0])
      v.push_back(run.percent);
    return v;
  }());
  for (size_t m = 0; m < modes; ++m) {
    std::vector<double> percent, beside, sound;
    for (const Run& run : runs[m]) {
      percent.push_back(run.percent);
      const auto stretcher = run.threads.find(STRETCHER);
      beside.push_back(run.percent - bare -
                       (stretcher == run.threads.end() ? 0 : stretcher->second));
      if (run.spaceToSound >= 0)
        sound.push_back(1000 * run.spaceToSound);
    }
    std::printf("%-26s %8.2f %8.2f %8.2f %8.2f %8.2f", all[m].name, median(percent), best(percent),
                median(percent) - bare, median(beside), best(beside));
    if (!sound.empty())
      std::printf("  %6.1f %6.1f", median(sound), best(sound));
    std::printf("\n");
    // Each thread's median over the runs (none in a run counts as nothing).
    std::map<std::string, std::vector<double>> byThread;
    for (const Run& run : runs[m])
      for (const auto& t : run.threads)
        byThread[t.first];
    for (auto& t : byThread)
      for (const Run& run : runs[m]) {
        const auto found = run.threads.find(t.first);
        t.second.push_back(found == run.threads.end() ? 0 : found->second);
      }
    std::vector<std::pair<double, std::string>> threads;
    for (const auto& t : byThread)
      threads.push_back({median(t.second), t.first});
    std::sort(threads.rbegin(), threads.rend());
    std::printf("    ");
    for (size_t i = 0; i < threads.size() && i < 8; ++i)
      std::printf(" %s %.2f", threads[i].second.c_str(), threads[i].first);
    std::printf("\n");
  }
  std::printf("load after: %s\n", real_program::load().c_str());
  XCloseDisplay(display);
  return 0;
}
