// Space to silence in the real `dravonel`, right after a speed nudge and with none: the program
// plays its last track (a 10-minute WAV) on the tests' ALSA file output, whose pipe this program
// empties at the pace of a sound card; every other round "=" or "-" nudges the speed (taking
// turns) and Space follows it after a pause that grows from round to round (0 to 200 ms); the
// time from that Space to the first 10 ms read that is all silent is the stop's. The plain
// rounds, with no nudge, are the reference. Then Space plays again. One process, RUNS rounds of
// each (16 unless given). Median and worst of both, in ms, and the nudged stops over 2.5 times
// the plain median.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c N nudge_stop_benchmark [rounds]
//       [--program dravonel]

#include <signal.h>
#include <sys/wait.h>

#include <glog/logging.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkHome.h"
#include "BenchmarkTrack.h"
#include "RealProgram.h"
#include "Spawn.h"
#include "orv/audio/stretch/Stretch.pb.h"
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

int RUNS = 16;
constexpr int TRACK_SECONDS = 600;
// How long each play runs before the nudge or the stop, and the pause after a stop.
constexpr int PLAY_MS = 800;
constexpr int PAUSE_MS = 400;
// The pauses between a nudge and the Space, taken in turn.
constexpr int AFTER_NUDGE_MS[] = {0, 10, 25, 50, 100, 200};
const char* PROGRAM = DRAVONEL_EXECUTABLE;

void press(Display* display, KeySym key) {
  const KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, code, True, 0);
  XTestFakeKeyEvent(display, code, False, 0);
  XFlush(display);
}

// Milliseconds from a Space sent now to the first read of silence; negative if none in 10 s.
double spaceToSilence(Display* display, real_program::SoundCardPace* pace) {
  pace->arm(true);
  const auto sent = Clock::now();
  press(display, XK_space);
  while (!pace->heard() && Clock::now() - sent < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return pace->heard() ? 1000 * std::chrono::duration<double>(pace->heardAt() - sent).count() : -1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--program" && i + 1 < argc)
      PROGRAM = argv[++i];
    else
      RUNS = std::max(1, std::atoi(argv[i]));
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const BenchmarkHome home("nudge_stop_benchmark", 3);
  Display* display = openProgramDisplay();
  if (!display)
    return 1;
  real_program::presetHome(home.dir());
  real_program::SoundCardPace pace(home.dir());
  const auto file = real_program::lastTrack(home.dir(), TRACK_SECONDS);
  std::printf("%s, %d rounds each; load before: %s\n", PROGRAM, RUNS, real_program::load().c_str());

  auto watch = std::make_unique<MapWatch>(display);
  const pid_t pid = orv::test::spawnChild(
      {PROGRAM},
      {"HOME=" + home.dir().getFullPathName().toStdString(),
       "XDG_RUNTIME_DIR=" + home.dir().getChildFile("run").getFullPathName().toStdString()},
      orv::test::DISCARDED_OUTPUT, orv::test::DISCARDED_OUTPUT);
  if (pid <= 0)
    return 1;
  std::vector<double> plain, nudged;
  int slow = 0;
  if (watch->wait(file.path(file.path_size() - 1), Clock::now()) >= 0) {
    // No window manager gives the window the focus: the keys go where the focus is.
    XSetInputFocus(display, watch->window(), RevertToParent, CurrentTime);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (int round = 0; round < 2 * RUNS; ++round) {
      if (spaceToSound(display, &pace) < 0)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(PLAY_MS));
      const bool nudge = round % 2 == 1;
      const int after = AFTER_NUDGE_MS[(round / 2) % std::size(AFTER_NUDGE_MS)];
      if (nudge) {
        press(display, (round / 2) % 2 ? XK_minus : XK_equal);
        std::this_thread::sleep_for(std::chrono::milliseconds(after));
      }
      const double ms = spaceToSilence(display, &pace);
      std::printf("round %2d  %-7s %3d ms after  Space -> silence %7.1f ms  load %s\n", round + 1,
                  nudge ? "nudged" : "plain", nudge ? after : 0, ms, real_program::load().c_str());
      if (ms < 0)
        break;
      (nudge ? nudged : plain).push_back(ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(PAUSE_MS));
    }
  }
  // The nudges took turns up and down: one more up shows in the stored speed that they were
  // taken.
  press(display, XK_equal);
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  orv::audio::stretch::Stretch stored;
  const bool read = orv::copy::copy(
      orv::util::file::getShadowDirectory(file).getChildFile(stored.GetTypeName()), &stored);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  watch.reset();  // before the display closes
  const real_program::Figures p = real_program::figures(plain), n = real_program::figures(nudged);
  for (double v : nudged)
    slow += v > 2.5 * p.median;
  std::printf("\n%-36s %8s %8s\n", "", "median", "worst");
  std::printf("%-36s %8.2f %8.2f\n", "plain Space -> silence (ms)", p.median, p.worst);
  std::printf("%-36s %8.2f %8.2f\n", "nudged Space -> silence (ms)", n.median, n.worst);
  std::printf("nudged stops over 2.5 x the plain median: %d of %zu\n", slow, nudged.size());
  std::printf("speed stored after one more nudge up: %s\n",
              read ? (std::to_string(stored.time_percent()) + " %").c_str() : "none");
  std::printf("load after: %s\n", real_program::load().c_str());
  XCloseDisplay(display);
  return 0;
}
