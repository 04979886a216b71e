// The first Space of a start against a later one: the real `dravonel` reopens its last track (a
// 10-minute WAV, its thumbnail cached, stored stopped) and, the moment the X server maps its
// window, gets the X focus and a Space (XTEST); the time from the key to the first sound read
// from the output is the first Space's. Then Space stops it, and after a pause a Space again
// gives a later Space's time, in the same process. Each run is a fresh process; RUNS runs (9
// unless given). Median and worst of both, of their difference and of their ratio, in ms, and
// of the time from the start to the map (which the first Space must not be bought with).
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c N first_space_benchmark [runs]
//       [--program dravonel] [--percent P] [--log FILE]
//
// --log appends the program's standard error to FILE (run it with GLOG_logtostderr=1 and
// GLOG_v=1 for its start-up trace), with a line at each window map and each Space: when it was
// sent and heard, on the wall clock the trace's times are on.
//
// --percent stores the track's speed (100 unless given): other speeds play through the stretcher
// from the first block.
//
// Everything lives in a temporary HOME. Sound goes to the tests' ALSA file output, whose pipe
// this program empties at the pace of a sound card.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glog/logging.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
#include "MapWatch.h"
#include "SpaceToSound.h"

namespace {

using real_program::Clock;

int RUNS = 9;
constexpr int TRACK_SECONDS = 600;
// How long each Space plays, and the pause before a later one.
constexpr int PLAY_MS = 1000;
constexpr int PAUSE_MS = 1500;
const char* PROGRAM = DRAVONEL_EXECUTABLE;
double PERCENT = 100;
const char* LOG = nullptr;

// The wall clock's time of day, as glog writes it: HH:MM:SS.uuuuuu.
std::string wallTime(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count() % 1000000;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06lld", local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<long long>(micros));
  return text;
}

struct Run {
  double mapped = -1;  // ms from the program's start to its window's map
  double first = -1;   // ms
  double later = -1;
};

class Side {
 public:
  Side(const juce::File& home, const orv::util::file::VirtualFile& track,
       real_program::SoundCardPace* pace, Display* display)
      : home_(home), track_(track), pace_(pace), display_(display) {}

  Run run() {
    Run result;
    const juce::File shadow = orv::util::file::getShadowDirectory(track_);
    // Only the thumbnail's cache and the speed stay: every start reopens the track stopped.
    for (const auto& f : shadow.findChildFiles(juce::File::findFiles, false))
      if (f.getFileName() != orv::audio::util::BufferFiller::CACHE_FILE_NAME)
        f.deleteFile();
    orv::audio::stretch::Stretch stretch;
    stretch.set_time_percent(PERCENT);
    shadow.createDirectory();
    orv::copy::copy(stretch, shadow.getChildFile(stretch.GetTypeName()));

    MapWatch watch(display_);
    log_ = LOG ? ::open(LOG, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    const auto started = Clock::now();
    const pid_t pid = orv::test::spawnChild(
        {PROGRAM},
        {"HOME=" + home_.getFullPathName().toStdString(),
         "XDG_RUNTIME_DIR=" + home_.getChildFile("run").getFullPathName().toStdString()},
        orv::test::DISCARDED_OUTPUT, log_ >= 0 ? log_ : orv::test::DISCARDED_OUTPUT);
    if (pid <= 0)
      return result;
    // The window is titled by its track.
    const std::string title = track_.path(track_.path_size() - 1);
    const double mapped = watch.wait(title, started);
    if (mapped >= 0) {
      note("window mapped", std::chrono::system_clock::now());
      result.mapped = 1000 * mapped;
      const Window window = watch.window();
      result.first = space(window);
      std::this_thread::sleep_for(std::chrono::milliseconds(PLAY_MS));
      space(window);  // stops
      std::this_thread::sleep_for(std::chrono::milliseconds(PAUSE_MS));
      result.later = space(window);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (log_ >= 0)
      ::close(log_);
    return result;
  }

 private:
  // Milliseconds from the Space key sent to the first sound read; negative if none within 10 s.
  double space(Window window) {
    // No window manager gives the window the focus: the key goes where the focus is.
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    const auto sent = std::chrono::system_clock::now();
    const double seconds = spaceToSound(display_, pace_);
    note("Space sent", sent);
    if (seconds >= 0)
      note("Space heard", sent + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     std::chrono::duration<double>(seconds)));
    return seconds < 0 ? -1 : 1000 * seconds;
  }

  void note(const char* what, std::chrono::system_clock::time_point at) const {
    if (log_ < 0)
      return;
    const std::string line = "benchmark " + wallTime(at) + " " + what + "\n";
    if (::write(log_, line.data(), line.size()) < 0)
      std::perror(LOG);
  }

  const juce::File home_;
  const orv::util::file::VirtualFile track_;
  real_program::SoundCardPace* const pace_;
  Display* const display_;
  int log_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--program" && i + 1 < argc)
      PROGRAM = argv[++i];
    else if (a == "--percent" && i + 1 < argc)
      PERCENT = std::atof(argv[++i]);
    else if (a == "--log" && i + 1 < argc)
      LOG = argv[++i];
    else
      RUNS = std::max(1, std::atoi(argv[i]));
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const BenchmarkHome home("first_space_benchmark", 3);
  Display* display = openProgramDisplay();
  if (!display)
    return 1;
  real_program::presetHome(home.dir());
  real_program::SoundCardPace pace(home.dir());
  const auto file = real_program::lastTrack(home.dir(), TRACK_SECONDS);

  Side side(home.dir(), file, &pace, display);
  std::printf("%s at %g %%, %d runs; load before: %s\n", PROGRAM, PERCENT, RUNS,
              real_program::load().c_str());
  // The first start writes the thumbnail's cache; it is not counted.
  side.run();
  std::vector<double> mapped, first, later, difference, ratio;
  for (int r = 0; r < RUNS; ++r) {
    const Run run = side.run();
    std::printf("run %d  mapped %7.1f ms  first Space %7.1f ms  later Space %7.1f ms  load %s\n",
                r + 1, run.mapped, run.first, run.later, real_program::load().c_str());
    if (run.first < 0 || run.later < 0)
      continue;
    mapped.push_back(run.mapped);
    first.push_back(run.first);
    later.push_back(run.later);
    difference.push_back(run.first - run.later);
    ratio.push_back(run.first / run.later);
  }
  std::printf("\n%-36s %8s %8s\n", "", "median", "worst");
  const struct {
    const char* name;
    const std::vector<double>& values;
  } rows[] = {{"start -> window mapped (ms)", mapped},
              {"first Space -> sound (ms)", first},
              {"later Space -> sound (ms)", later},
              {"first - later (ms)", difference},
              {"first / later", ratio}};
  for (const auto& row : rows) {
    const real_program::Figures f = real_program::figures(row.values);
    std::printf("%-36s %8.2f %8.2f\n", row.name, f.median, f.worst);
  }
  std::printf("load after: %s\n", real_program::load().c_str());
  XCloseDisplay(display);
  return 0;
}
