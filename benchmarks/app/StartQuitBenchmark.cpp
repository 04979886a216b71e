// How long the real program takes to start and to quit, 10 runs each: from the launch to the
// main window mapped on the display, with an empty data directory; and from Ctrl+Q, with nothing
// left to do, to the end of the process. Medians against the targets of 1 s and 0.5 s, with the
// CPU time the program used in each phase.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" start_quit_benchmark [dravonel] [--log]
//
// Each run has a fresh HOME, TMPDIR and XDG_RUNTIME_DIR. With --log the program's log lines of
// the median run are shown with their time since the launch, to see where the time goes.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <X11/keysym.h>
#include "XWindows.h"

extern char** environ;

namespace {

const int RUNS = 10;
// After the window is mapped the start-up still reopens the last track and starts its threads;
// the quit is measured once that is over.
const int SETTLE_MS = 1500;
const double START_TARGET_S = 1.0;
const double QUIT_TARGET_S = 0.5;

double wallSeconds() {
  timeval now;
  gettimeofday(&now, nullptr);
  return now.tv_sec + now.tv_usec / 1e6;
}

double cpuSeconds(const rusage& usage) {
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

// The CPU time of the running child so far, from /proc.
double childCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos)
    return 0;
  std::vector<std::string> fields;
  size_t at = close + 2;
  while (at < text.size()) {
    const size_t space = text.find(' ', at);
    fields.push_back(text.substr(at, space - at));
    if (space == std::string::npos)
      break;
    at = space + 1;
  }
  // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
  if (fields.size() < 13)
    return 0;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  return (std::stod(fields[11]) + std::stod(fields[12])) / tick;
}

// Sends one key event to the window, as the X server delivers it.
void sendKey(Display* display, Window window, int type, KeySym symbol, unsigned int state) {
  XKeyEvent event{};
  event.type = type;
  event.display = display;
  event.window = window;
  event.root = DefaultRootWindow(display);
  event.time = CurrentTime;
  event.same_screen = True;
  event.keycode = XKeysymToKeycode(display, symbol);
  event.state = state;
  XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
             reinterpret_cast<XEvent*>(&event));
}

void pressCtrlQ(Display* display, Window window) {
  sendKey(display, window, KeyPress, XK_Control_L, 0);
  sendKey(display, window, KeyPress, XK_q, ControlMask);
  sendKey(display, window, KeyRelease, XK_q, ControlMask);
  sendKey(display, window, KeyRelease, XK_Control_L, ControlMask);
  XFlush(display);
}

struct Run {
  double start = 0;     // launch to the window mapped
  double quit = 0;      // Ctrl+Q to the process's end
  double startCpu = 0;  // CPU time used until the window was mapped
  double quitCpu = 0;   // CPU time used by the quit
  double launched = 0;  // wall-clock time of the launch
  std::string log;
  bool ok = false;
};

Run runOnce(Display* display, const std::string& program) {
  Run run;
  char pattern[] = "/tmp/startquit-XXXXXX";
  const std::filesystem::path root = mkdtemp(pattern);
  const std::filesystem::path home = root / "home", tmp = root / "tmp", runtime = root / "run";
  for (const auto& directory : {home, tmp, runtime})
    std::filesystem::create_directory(directory);
  chmod(runtime.c_str(), 0700);
  setenv("HOME", home.c_str(), 1);
  setenv("TMPDIR", tmp.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  setenv("GLOG_logtostderr", "1", 1);
  const std::string logFile = (root / "log").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};

  // Every window made on the root is reported: the program's main window is mapped there.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, True);
  pid_t pid;
  run.launched = wallSeconds();
  const auto launched = std::chrono::steady_clock::now();
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) {
    std::perror("posix_spawn");
    return run;
  }
  posix_spawn_file_actions_destroy(&actions);

  Window window = 0;
  while (!window) {
    // The program may die before it shows anything.
    if (!XPending(display)) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::fprintf(stderr, "the program ended before its window was shown\n");
        return run;
      }
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(ConnectionNumber(display), &readable);
      timeval wait{0, 100000};
      select(ConnectionNumber(display) + 1, &readable, nullptr, nullptr, &wait);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && smoke::windowClass(display, event.xmap.window) == "Dravonel")
      window = event.xmap.window;
  }
  run.start = std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();
  run.startCpu = childCpuSeconds(pid);
  XSelectInput(display, DefaultRootWindow(display), NoEventMask);

  usleep(SETTLE_MS * 1000);
  const double cpuBefore = childCpuSeconds(pid);
  const auto asked = std::chrono::steady_clock::now();
  pressCtrlQ(display, window);
  int status = 0;
  rusage usage{};
  // JUCE reads X events only when its connection becomes readable: the pointer moves over
  // the window, as it does on a desktop, so that an event already queued is not held up.
  for (int moves = 0;; ++moves) {
    const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
    if (ended == pid)
      break;
    XWarpPointer(display, 0, window, 0, 0, 0, 0, 10 + moves % 2, 10);
    XFlush(display);
    usleep(1000);
    if (moves > 20000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      std::fprintf(stderr, "the program did not quit\n");
      return run;
    }
  }
  run.quit = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  run.quitCpu = cpuSeconds(usage) - cpuBefore;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!run.ok)
    std::fprintf(stderr, "the program ended with status %d\n", status);
  std::ifstream log(logFile);
  run.log.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(root);
  return run;
}

// glog's lines "Lyyyymmdd hh:mm:ss.uuuuuu ..." with their time since the launch.
void showLog(const Run& run) {
  const time_t launched = static_cast<time_t>(run.launched);
  tm day;
  localtime_r(&launched, &day);
  size_t at = 0;
  while (at < run.log.size()) {
    size_t end = run.log.find('\n', at);
    if (end == std::string::npos)
      end = run.log.size();
    const std::string line = run.log.substr(at, end - at);
    at = end + 1;
    int hours, minutes;
    double seconds;
    if (line.size() > 22 &&
        std::sscanf(line.c_str() + 10, "%d:%d:%lf", &hours, &minutes, &seconds) == 3) {
      tm when = day;
      when.tm_hour = hours;
      when.tm_min = minutes;
      when.tm_sec = 0;
      const double t = static_cast<double>(mktime(&when)) + seconds - run.launched;
      std::printf("  %8.3f  %s\n", t, line.c_str() + 26);
    }
  }
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = DRAVONEL_EXECUTABLE;
  bool showLogs = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--log") == 0)
      showLogs = true;
    else
      program = argv[i];
  }
  Display* display = smoke::openDisplay();
  if (!display) {
    std::fprintf(stderr, "no X display: run under xvfb-run\n");
    return 1;
  }

  std::vector<Run> runs;
  std::vector<double> starts, quits, startCpus, quitCpus;
  for (int i = 0; i < RUNS; ++i) {
    Run run = runOnce(display, program);
    if (!run.ok)
      return 1;
    std::printf("run %2d: start %.3f s (cpu %.3f s), quit %.3f s (cpu %.3f s)\n", i + 1, run.start,
                run.startCpu, run.quit, run.quitCpu);
    starts.push_back(run.start);
    quits.push_back(run.quit);
    startCpus.push_back(run.startCpu);
    quitCpus.push_back(run.quitCpu);
    runs.push_back(std::move(run));
  }
  const double start = median(starts), quit = median(quits);
  std::printf(
      "median start %.3f s (target %.1f s, cpu %.3f s); median quit %.3f s (target %.1f s, "
      "cpu %.3f s)\n",
      start, START_TARGET_S, median(startCpus), quit, QUIT_TARGET_S, median(quitCpus));
  if (showLogs) {
    // The run whose start is the median's, or the nearest.
    const Run* shown = &runs[0];
    for (const Run& run : runs)
      if (std::abs(run.start - start) < std::abs(shown->start - start))
        shown = &run;
    std::printf("log of the run that started in %.3f s and quit in %.3f s:\n", shown->start,
                shown->quit);
    showLog(*shown);
  }
  XCloseDisplay(display);
  return start < START_TARGET_S && quit < QUIT_TARGET_S ? 0 : 2;
}
