// The message thread's longest stall (the largest gap between two ticks of a 5 ms timer on it)
// on the real window and instance in this process, over:
//
//   start-up     the window's initialise on the message thread and its start-up on a thread
//                of its own, as the application runs them, reopening a 1-minute WAV;
//   help page    OPEN_MANUAL, with a fake "xdg-open" on PATH that takes 1 s to return;
//   60-min fill  opening a 60-minute WAV, its thumbnail's cache removed, until it is in memory,
//                its thumbnail completed and saved, and 0.3 s more for the last paint (also the
//                time until then and the number of filled ranges broadcast);
//   60-min reopen
//                switching to it again on a thread of its own, as the start-up reopens the
//                last track, its waveform from the cache the fill wrote, until 0.3 s after the
//                switch (measured with the 60-min fill only);
//   paste        PASTE_OVER_LOOP_POINTS of 2000 loop points from the clipboard, until the
//                view holds them and for 0.5 s more, which takes in the paint of their
//                cursors;
//   44.1 -> 48   opening a 1-minute WAV at 48000 Hz after the 1-minute one at 44100 Hz, until
//                it is in memory and the player's stretcher is the one for its rate; and
//   48 -> 44.1   back again;
//   export       EXPORT_FILE of the 1-minute track at 75 %, from the command to the export's
//                end (its progress window runs the message loop meanwhile).
//
// The reference is the same timer on the idle message loop for 2 s. RUNS rounds (3 unless
// given), the cases taking turns; median and best per case, and the worst.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c N stall_benchmark [runs] [--verbose]
//   [--no-paste] [--only=CASE,CASE...]
//
// --verbose tells for each case where its worst stall came and how many frames went over
// 16.7 ms, and when on the monotonic clock, to pick the gap out of `perf record -k
// CLOCK_MONOTONIC`. --only measures the cases named (as in the table, "60-min fill", "paste"...)
// and leaves the others out.
//
// Everything lives in a temporary HOME. Sound goes to the tests' ALSA file output, whose pipe
// this program empties at the pace of a sound card.

#include <glog/logging.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <time.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkHome.h"
#include "BenchmarkTrack.h"
#include "RealProgram.h"
#include "orv/audio/source/Player.h"
#include "orv/audio/stretch/RubberBand.h"
#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/audio/stretch/Stretchy.h"
#include "orv/audio/util/BufferFiller.h"
#include "orv/data/Copy.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Proto.h"
#include "orv/data/yaml/ReadLoopPoints.h"
#include "orv/drav/DravWindow.h"
#include "orv/drav/Hooks.h"
#include "orv/drav/Instance.h"
#include "orv/drav/callbacks/GlobalCallbacks.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/gui/Dialog.h"
#include "orv/program/JuceModel.h"
#include "orv/util/LoopPoint.pb.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/StateListener.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/util/thread/Trash.h"
#include "orv/widget/waveform/Viewport.pb.h"

// Last: Xlib's macros would break the headers above.
#include "BenchmarkDisplay.h"

namespace {

using orv::SampleTime;
using orv::widget::waveform::Viewport;
using real_program::Clock;

int RUNS = 3;
constexpr int SHORT_SECONDS = 60;
constexpr int LONG_SECONDS = 3600;
constexpr int PASTED_POINTS = 2000;
constexpr int LIMIT_SECONDS = 300;
constexpr double FRAME_MS = 1000.0 / 60;
// VERBOSE: each stall's place in its case and the count of frames over 16.7 ms.
bool VERBOSE = false;
// --no-paste leaves the paste out.
bool PASTE = true;
// --only=CASE,CASE...: the cases measured; the others, but for the start-up that makes the
// window, are left out. Empty: all of them.
std::vector<std::string> ONLY;

bool chosen(const std::string& name) {
  return ONLY.empty() || std::find(ONLY.begin(), ONLY.end(), name) != ONLY.end();
}

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Answers every dialog at once; a file request gets the export's target.
class QuietDialogs : public orv::gui::dialog::Dialogs {
 public:
  void alert(const juce::String&, const juce::String&) override { ++alerts; }
  bool ask(juce::MessageBoxIconType, const juce::String&, const juce::String&, const juce::String&,
           const juce::String&) override {
    return true;
  }
  juce::File chooseFile(const orv::gui::dialog::FileRequest&) override { return target; }
  juce::File target;
  int alerts = 0;
};

// The largest gap between ticks while it runs, in ms.
class GapTimer : public juce::Timer {
 public:
  GapTimer() {
    last_ = started_ = Clock::now();
    lastCpu_ = threadCpuMs();
    startTimer(5);
  }
  ~GapTimer() override { stopTimer(); }
  void timerCallback() override {
    const auto now = Clock::now();
    const double gap = std::chrono::duration<double, std::milli>(now - last_).count();
    const double cpu = threadCpuMs();
    if (gap > worst) {
      worst = gap;
      worstCpu = cpu - lastCpu_;
      worstAt = std::chrono::duration<double>(now - started_).count();
      worstFrom = last_;
      worstTo = now;
    }
    if (gap > FRAME_MS)
      ++long_;
    if (last_ >= after)
      worstAfter = std::max(worstAfter, gap);
    last_ = now;
    lastCpu_ = cpu;
  }
  double worst = 0;
  // The message thread's own processor time in the worst gap: the rest of it the thread waited,
  // for a lock or for the processor.
  double worstCpu = 0;
  double worstAt = 0;  // seconds since the timer started, at the end of the worst gap
  // The worst gap on the steady clock (CLOCK_MONOTONIC, as `perf record -k CLOCK_MONOTONIC`).
  Clock::time_point worstFrom, worstTo;
  int long_ = 0;  // gaps over a 60 Hz frame
  // The worst gap that began once `after` had passed.
  Clock::time_point after = Clock::time_point::max();
  double worstAfter = 0;

 private:
  static double threadCpuMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  }

  Clock::time_point last_;
  double lastCpu_ = 0;
  Clock::time_point started_;
};

// Counts the filled ranges broadcast.
class Fills : public orv::util::StateListener<orv::util::Range<SampleTime>> {
 public:
  Fills() : StateListener(false) {
    orv::util::StateBroadcaster::instance().addListener<orv::util::Range<SampleTime>>(this);
  }
  ~Fills() override { detach(); }
  void operator()(orv::util::Range<SampleTime>) override { ++count; }
  std::atomic<int> count{0};
};

// Runs the message loop until `done` (or the limit); the longest stall meanwhile. `act` runs
// first, on the message thread, once the timer ticks.
double stallOver(const std::function<void()>& act, const std::function<bool()>& done,
                 double* seconds = nullptr) {
  auto* messages = juce::MessageManager::getInstance();
  GapTimer timer;
  messages->runDispatchLoopUntil(50);
  const auto start = Clock::now();
  if (act)
    act();
  timer.after = Clock::now();
  while (!done() && since(start) < LIMIT_SECONDS)
    messages->runDispatchLoopUntil(1);
  if (seconds)
    *seconds = since(start);
  if (VERBOSE)
    std::printf(
        "  worst %.1f ms (%.1f ms of it on the message thread's processor time) at %.3f s (0.05 "
        "s before the act), %d frames over %.1f ms; after the act's own call %.1f ms\n",
        timer.worst, timer.worstCpu, timer.worstAt, timer.long_, FRAME_MS, timer.worstAfter);
  if (VERBOSE) {
    const auto seconds = [](Clock::time_point t) {
      return std::chrono::duration<double>(t.time_since_epoch()).count();
    };
    std::printf("  worst gap on the monotonic clock: %.6f to %.6f s (perf script --time)\n",
                seconds(timer.worstFrom), seconds(timer.worstTo));
  }
  return timer.worst;
}

void makeSlowOpener(const juce::File& home) {
  const juce::File bin = home.getChildFile("bin");
  bin.createDirectory();
  const juce::File opener = bin.getChildFile("xdg-open");
  opener.replaceWithText("#!/bin/sh\necho \"$@\" >> \"$HOME/opened\"\nsleep 1\n", false, false,
                         "\n");
  opener.setExecutePermission(true);
  setenv("PATH", (bin.getFullPathName() + ":" + juce::String(getenv("PATH"))).toRawUTF8(), 1);
}

juce::File trackOf(const juce::File& home, const char* name, int seconds, int rate = 44100) {
  const juce::File dir = home.getChildFile(name);
  dir.createDirectory();
  return makeTrack(dir, seconds, rate);
}

// Whether the player's stretcher is the one built for tracks at `rate`.
bool stretcherAt(orv::drav::Instance* instance, double rate) {
  if (!instance->player_)
    return false;
  const auto* stretcher = static_cast<const orv::audio::stretch::RubberBand*>(
      instance->player_->stretchy()->implementation());
  return stretcher->stretcherInputRate() == rate;
}

// The points spread over the short track, in YAML's flow style: the block style that
// yaml::write gives is longer than the loop-point limits read for this many points.
std::string pastedText() {
  std::string text = "---\ntype: orv.util.LoopPointList\nvalue:\n  loop_point: [";
  for (int i = 0; i < PASTED_POINTS; ++i)
    text += (i ? ",{time: " : "{time: ") +
            std::to_string(SampleTime(i) * 44100 * SHORT_SECONDS / PASTED_POINTS) + "}";
  text += "]\n";
  if (orv::util::LoopPointList list;
      text.size() > orv::yaml::LOOP_POINT_LIMITS.bytes || !orv::yaml::readLoopPoints(text, &list))
    std::fprintf(stderr, "The pasted text (%zu bytes) is not read\n", text.size());
  return text;
}

void invoke(int command) { orv::program::MODEL->commandManager().invokeDirectly(command, false); }

struct Cases {
  std::map<std::string, std::vector<double>> stalls;
  std::vector<double> fillSeconds;
  std::vector<int> fills;
};

void round(const juce::File& home, const juce::File& shortTrack, const juce::File& longTrack,
           const juce::File& track48, QuietDialogs* dialogs, Cases* cases) {
  auto& stalls = cases->stalls;
  stalls["idle (reference)"].push_back(
      stallOver({}, [start = Clock::now()] { return since(start) >= 2; }));

  auto window = std::make_unique<orv::drav::DravWindow>();
  std::atomic<bool> started{false};
  std::thread startup;
  stalls["start-up"].push_back(stallOver(
      [&] {
        window->initialise();
        startup = std::thread([&] {
          window->startup();
          started = true;
        });
      },
      [&] { return started.load(); }));
  startup.join();
  orv::drav::Instance* instance = orv::drav::INSTANCE;
  const auto isFull = [instance] {
    return instance->bufferFiller_->reader().isFull() &&
           instance->bufferFiller_->thumbnail().isFullyLoaded();
  };
  stallOver({}, isFull);

  const juce::File opened = home.getChildFile("opened");
  opened.deleteFile();
  if (chosen("help page"))
    stalls["help page"].push_back(stallOver(
        [] { invoke(orv::drav::Command::OPEN_MANUAL); },
        [&, start = Clock::now()] {
          return opened.loadFileAsString().contains("DravonelManual") && since(start) > 1.6;
        }));

  if (chosen("60-min fill")) {
    // The waveform fills in as the track is read, as on its first opening.
    orv::util::file::getShadowDirectory(orv::util::file::toVirtualFile(longTrack, true))
        .getChildFile(orv::audio::util::BufferFiller::CACHE_FILE_NAME)
        .deleteFile();
    Fills fills;
    double seconds = 0;
    // Then until the fill thread has completed the thumbnail and ended, and 0.3 s more, which
    // takes in the painting of the last stretch.
    stalls["60-min fill"].push_back(stallOver([&] { window->openFile(longTrack); },
                                              [&, ended = Clock::time_point::max()]() mutable {
                                                if (ended == Clock::time_point::max() && isFull() &&
                                                    !instance->fillerThread_->isThreadRunning())
                                                  ended = Clock::now();
                                                return ended != Clock::time_point::max() &&
                                                       since(ended) >= 0.3;
                                              },
                                              &seconds));
    cases->fillSeconds.push_back(seconds);
    cases->fills.push_back(fills.count);
  }
  stallOver([&] { window->openFile(shortTrack); }, isFull);
  if (chosen("60-min fill") && chosen("60-min reopen")) {
    // As the start-up reopens the last track: the switch on a thread of its own, the waveform
    // from the cache the fill above wrote.
    std::atomic<bool> switched{false};
    std::thread switcher;
    stalls["60-min reopen"].push_back(stallOver(
        [&] {
          switcher = std::thread([&] {
            instance->currentFile_->setFile(longTrack, false);
            switched = true;
          });
        },
        [&, done = Clock::time_point::max()]() mutable {
          if (done == Clock::time_point::max() && switched.load())
            done = Clock::now();
          return done != Clock::time_point::max() && since(done) >= 0.3;
        }));
    switcher.join();
    stallOver([&] { window->openFile(shortTrack); }, isFull);
  }
  stallOver({}, [start = Clock::now()] { return since(start) >= 1; });
  // The switches are made in every round: the cases after them start from the 44.1 kHz track.
  const double to48 = stallOver([&] { window->openFile(track48); },
                                [&] { return isFull() && stretcherAt(instance, 48000); });
  if (chosen("44.1 -> 48 kHz"))
    stalls["44.1 -> 48 kHz"].push_back(to48);
  stallOver({}, [start = Clock::now()] { return since(start) >= 1; });
  const double to44 = stallOver([&] { window->openFile(shortTrack); },
                                [&] { return isFull() && stretcherAt(instance, 44100); });
  if (chosen("48 -> 44.1 kHz"))
    stalls["48 -> 44.1 kHz"].push_back(to44);
  stallOver({}, [start = Clock::now()] { return since(start) >= 1; });

  const auto file = instance->currentFile_->file();
  const std::string text = pastedText();
  if (PASTE && chosen("paste"))
    stalls["paste"].push_back(stallOver(
        [&] {
          juce::SystemClipboard::copyTextToClipboard(text);
          invoke(orv::drav::Command::PASTE_OVER_LOOP_POINTS);
        },
        // Then half a second more, for the paint of the new cursors.
        [&, in = Clock::time_point::max()]() mutable {
          if (in == Clock::time_point::max() &&
              orv::data::getProto<Viewport>(file).loop_points().loop_point_size() ==
                  PASTED_POINTS &&
              !orv::data::getDC()->updater()->hasUpdates())
            in = Clock::now();
          return in != Clock::time_point::max() && since(in) >= 0.5;
        }));

  orv::audio::stretch::Stretch stretch;
  stretch.set_time_percent(75);
  orv::data::setProto(stretch, file, orv::data::NOT_UNDOABLE);
  stallOver({}, [start = Clock::now()] { return since(start) >= 1; });
  dialogs->target = home.getChildFile("exported.wav");
  dialogs->target.deleteFile();
  if (chosen("export"))
    stalls["export"].push_back(
        stallOver([] { invoke(orv::drav::Command::EXPORT_FILE); }, [] { return true; }));

  window->shutdown();
  window.reset();
  orv::util::thread::trash::waitForAllThreadsToExit(2000);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--verbose")
      VERBOSE = true;
    else if (std::string(argv[i]) == "--no-paste")
      PASTE = false;
    else if (std::string(argv[i]).rfind("--only=", 0) == 0)
      for (const auto& name : juce::StringArray::fromTokens(argv[i] + 7, ",", ""))
        ONLY.push_back(name.toStdString());
    else
      RUNS = std::max(1, std::atoi(argv[i]));
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const BenchmarkHome home("stall_benchmark", 3);
  unsetenv("XDG_CONFIG_HOME");
  setenv("ALSA_CONFIG_PATH", ORV_SOURCE_DIR "/tests/support/audio/alsa/asoundrc", 1);
  if (!prepareDisplay()) {
    std::fprintf(stderr, "No X display: run under xvfb-run\n");
    return 1;
  }
  real_program::presetHome(home.dir());
  real_program::SoundCardPace pace(home.dir());
  makeSlowOpener(home.dir());
  const juce::File shortTrack = trackOf(home.dir(), "short", SHORT_SECONDS);
  const juce::File longTrack =
      trackOf(home.dir(), "long", chosen("60-min fill") ? LONG_SECONDS : 1);
  const juce::File track48 = trackOf(home.dir(), "at48", SHORT_SECONDS, 48000);
  orv::copy::copy(orv::util::file::toVirtualFile(shortTrack, true),
                  orv::app::getAppDirectory().getChildFile("global/orv.util.file.VirtualFile"));

  Cases cases;
  const std::string loadBefore = real_program::load();
  {
    juce::ScopedJuceInitialiser_GUI juce;
    orv::drav::initialize(nullptr);
    QuietDialogs dialogs;
    orv::gui::dialog::setDialogs(&dialogs);
    juce::LookAndFeel::getDefaultLookAndFeel().setUsingNativeAlertWindows(true);
    for (int r = 0; r < RUNS; ++r) {
      round(home.dir(), shortTrack, longTrack, track48, &dialogs, &cases);
      std::printf("round %d done, load %s\n", r + 1, real_program::load().c_str());
    }
    orv::gui::dialog::setDialogs(nullptr);
    orv::drav::shutdown(nullptr);
  }
  std::printf("\nThe message thread's longest stall, %d rounds (ms); load before: %s, after: %s\n",
              RUNS, loadBefore.c_str(), real_program::load().c_str());
  std::printf("%-18s %8s %8s %8s\n", "", "median", "best", "worst");
  for (const char* name :
       {"idle (reference)", "start-up", "help page", "60-min fill", "60-min reopen",
        "44.1 -> 48 kHz", "48 -> 44.1 kHz", "paste", "export"}) {
    const auto& v = cases.stalls[name];
    if (v.empty())
      continue;
    std::printf("%-18s %8.1f %8.1f %8.1f\n", name, median(v), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()));
  }
  std::vector<double> fills(cases.fills.begin(), cases.fills.end());
  if (!fills.empty())
    std::printf("60-min fill: %.2f s median, %.0f filled ranges broadcast (median)\n",
                median(cases.fillSeconds), median(fills));
  return 0;
}
