#pragma once

// What the benchmarks that run the real `dravonel` as a process share: the machine's load, a
// home preset for a quiet start on the tests' ALSA output, that output's pipe emptied at the
// pace of a sound card, a command's output and the CPU time of a process's threads.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkTrack.h"
#include "orv/app/Directories.h"
#include "orv/data/Copy.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/gui/WindowPosition.pb.h"
#include "orv/util/file/VirtualFile.h"

namespace real_program {

using Clock = std::chrono::steady_clock;

inline std::string load() {
  double averages[3] = {0, 0, 0};
  if (getloadavg(averages, 3) != 3)
    return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", averages[0], averages[1], averages[2]);
  return text;
}

// The ALSA file output's pipe at `rate`, read 10 ms of float stereo frames per 10 ms: over
// its null device the output would otherwise take frames as fast as the audio thread makes
// them and keep a core busy. Opened for reading and writing, the pipe never loses its last
// writer when a program ends, nor blocks the open of the next one. It holds one page (512
// frames, as a sound card's buffer would), not the 64 KiB that would delay every sound by
// 0.19 s. It notes when it first reads a frame that is not silent after arm(), or a read that
// is all silent.
class SoundCardPace {
 public:
  explicit SoundCardPace(const juce::File& home, int rate = 44100)
      : path_(home.getChildFile("capture-float-" + juce::String(rate) + ".raw")
                  .getFullPathName()
                  .toStdString()),
        rate_(rate) {
    ::unlink(path_.c_str());
    ::mkfifo(path_.c_str(), 0600);
    fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ::fcntl(fd_, F_SETPIPE_SZ, 4096);
    thread_ = std::thread([this] { run(); });
  }
  ~SoundCardPace() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
    ::unlink(path_.c_str());
  }

  // From now on, the next sound read is noted; with `silence`, the next read that is all silent.
  void arm(bool silence = false) {
    heard_ = false;
    silence_ = silence;
    armed_ = true;
  }
  bool heard() const { return heard_; }
  // When the sound was read; meaningful once heard().
  Clock::time_point heardAt() const { return Clock::time_point(Clock::duration(heardAt_.load())); }

 private:
  void run() {
    constexpr auto TICK = std::chrono::milliseconds(10);
    std::vector<float> buffer(static_cast<size_t>(rate_ / 100 * 2));
    auto next = Clock::now();
    while (!stop_) {
      next = std::max(next + TICK, Clock::now() - 5 * TICK);
      std::this_thread::sleep_until(next);
      const ssize_t got = ::read(fd_, buffer.data(), buffer.size() * sizeof(float));
      if (got < 0 && errno != EAGAIN)
        return;
      if (got <= 0 || !armed_)
        continue;
      const auto end = buffer.begin() + got / static_cast<ssize_t>(sizeof(float));
      if (std::any_of(buffer.begin(), end, [](float f) { return std::fabs(f) > 1e-4f; }) !=
          silence_.load()) {
        heardAt_ = Clock::now().time_since_epoch().count();
        armed_ = false;
        heard_ = true;
      }
    }
  }

  const std::string path_;
  const int rate_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> armed_{false};
  std::atomic<bool> silence_{false};
  std::atomic<bool> heard_{false};
  std::atomic<Clock::rep> heardAt_{0};
  std::thread thread_;
};

// What `command` wrote to its standard output, trimmed; empty if it could not start.
inline std::string output(const juce::StringArray& command) {
  juce::ChildProcess process;
  if (!process.start(command, juce::ChildProcess::wantStdOut))
    return {};
  const auto text = process.readAllProcessOutput().trim().toStdString();
  process.waitForProcessToFinish(10000);
  return text;
}

// Settings of a start without the update check and the About window, at a fixed place, on the
// tests' ALSA output at `rate`. HOME must be `home` already.
inline void presetHome(const juce::File& home, int rate = 44100) {
  const juce::File global = orv::app::getAppDirectory().getChildFile("global");
  global.createDirectory();
  const juce::File run = home.getChildFile("run");
  run.createDirectory();
  ::chmod(run.getFullPathName().toRawUTF8(), 0700);
  orv::drav::GuiSettings settings;
  settings.set_auto_check_for_updates(false);
  settings.set_show_about_on_startup(false);
  orv::copy::copy(settings, global.getChildFile(settings.GetTypeName()));
  orv::gui::WindowPosition position;
  position.set_juce_position("100 80 1200 800");
  orv::copy::copy(position, global.getChildFile(position.GetTypeName()));
  juce::XmlElement device("DEVICESETUP");
  device.setAttribute("deviceType", "ALSA");
  device.setAttribute("audioOutputDeviceName", "Test Output");
  device.setAttribute("audioInputDeviceName", "");
  device.setAttribute("audioDeviceRate", rate);
  device.writeTo(global.getChildFile("AudioDevice.xml"));
}

// A track of `seconds` in the music folder of `home`, stored as the last track, which the
// program reopens at its start. HOME must be `home` already.
inline orv::util::file::VirtualFile lastTrack(const juce::File& home, int seconds) {
  home.getChildFile("music").createDirectory();
  const juce::File track = makeTrack(home.getChildFile("music"), seconds);
  const auto file = orv::util::file::toVirtualFile(track, true);
  orv::copy::copy(file,
                  orv::app::getAppDirectory().getChildFile("global/orv.util.file.VirtualFile"));
  return file;
}

// The median and the worst (largest) of some timings; -1 for none.
struct Figures {
  double median = -1;
  double worst = -1;
};

inline Figures figures(std::vector<double> v) {
  Figures f;
  if (v.empty())
    return f;
  std::sort(v.begin(), v.end());
  f.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  f.worst = v.back();
  return f;
}

// CPU seconds (user and system) of each thread of process `pid`, by thread name; threads of
// one name add up. The time comes from the scheduler's own count in nanoseconds
// (/proc/.../schedstat); the user and system ticks of /proc/.../stat, which count 10 ms at a
// time where the thread happened to run at the tick, only where that is missing.
inline std::map<std::string, double> threadSeconds(pid_t pid) {
  std::map<std::string, double> seconds;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (!dir)
    return seconds;
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.')
      continue;
    const juce::String stat = juce::File(tasks + "/" + entry->d_name + "/stat").loadFileAsString();
    // "tid (name) state ..." where the name may hold spaces and parentheses.
    const int open = stat.indexOfChar('('), close = stat.lastIndexOfChar(')');
    if (open < 0 || close < open)
      continue;
    const std::string name = stat.substring(open + 1, close).toStdString();
    const juce::StringArray fields =
        juce::StringArray::fromTokens(stat.substring(close + 2), " ", "");
    const juce::String schedstat =
        juce::File(tasks + "/" + entry->d_name + "/schedstat").loadFileAsString();
    if (schedstat.isNotEmpty()) {
      seconds[name] += static_cast<double>(schedstat.getLargeIntValue()) / 1e9;
      continue;
    }
    // After the name: state is field 3, utime 14 and stime 15.
    if (fields.size() < 13)
      continue;
    seconds[name] += (fields[11].getLargeIntValue() + fields[12].getLargeIntValue()) / tick;
  }
  ::closedir(dir);
  return seconds;
}

inline double total(const std::map<std::string, double>& seconds) {
  double sum = 0;
  for (const auto& s : seconds)
    sum += s.second;
  return sum;
}

// What each thread used between two readings; threads that ended meanwhile are left out.
inline std::map<std::string, double> difference(const std::map<std::string, double>& after,
                                                const std::map<std::string, double>& before) {
  std::map<std::string, double> used;
  for (const auto& a : after) {
    const auto b = before.find(a.first);
    used[a.first] = a.second - (b == before.end() ? 0 : b->second);
  }
  return used;
}

}  // namespace real_program
