// The message thread's longest stall (the largest gap between ticks of a 5 ms timer) while a
// support request packs the records of 2000 tracks, and while CHECK_FOR_UPDATES asks a server
// on 127.0.0.1 that answers after 1.5 s. The reference is the same timer on the idle message
// loop for as long. A fake "xdg-open" on PATH stands in for the desktop; alerts are answered
// at once.
//
//   xvfb-run -a taskset -c N site_benchmark
//
// Everything lives in a temporary HOME.

#include <glog/logging.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "BenchmarkHome.h"
#include "orv/app/Directories.h"
#include "orv/app/DownloadVersion.h"
#include "orv/base/Trans.h"
#include "orv/drav/Hooks.h"
#include "orv/drav/callbacks/InstanceCallbacks.h"
#include "orv/gui/Dialog.h"
#include "orv/support/RequestSupport.h"
#include "orv/widget/waveform/Viewport.pb.h"
#include "support/app/VersionServer.h"

namespace {

using Clock = std::chrono::steady_clock;

const int TRACKS = 2000;
const int LOOP_POINTS = 100;

class QuietDialogs : public orv::gui::dialog::Dialogs {
 public:
  void alert(const juce::String&, const juce::String&) override { ++alerts; }
  bool ask(juce::MessageBoxIconType, const juce::String&, const juce::String&, const juce::String&,
           const juce::String&) override {
    return false;
  }
  juce::File chooseFile(const orv::gui::dialog::FileRequest&) override { return {}; }
  int alerts = 0;
};

// The largest gap between ticks while it runs, in ms.
class GapTimer : public juce::Timer {
 public:
  GapTimer() {
    last_ = Clock::now();
    startTimer(5);
  }
  ~GapTimer() override { stopTimer(); }
  void timerCallback() override {
    const auto now = Clock::now();
    worst = std::max(worst, std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
  }
  double worst = 0;

 private:
  Clock::time_point last_;
};

template <typename Done>
double stallWhile(Done done, double* seconds) {
  const auto start = Clock::now();
  GapTimer timer;
  while (!done() && Clock::now() - start < std::chrono::seconds(30))
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
  *seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return timer.worst;
}

double idleStall(double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  double ignored;
  return stallWhile([&] { return Clock::now() >= end; }, &ignored);
}

// The records of TRACKS tracks, as the record writer leaves them: a directory per track.
void makeTrackRecords() {
  orv::widget::waveform::Viewport viewport;
  auto* list = viewport.mutable_loop_points();
  list->set_length(44100 * 180);
  for (int i = 0; i < LOOP_POINTS; ++i)
    list->add_loop_point()->set_time(i * 44100);
  const std::string bytes = viewport.SerializeAsString();
  const juce::File tracks = orv::app::getAppDirectory().getChildFile("benchmark-tracks");
  for (int t = 0; t < TRACKS; ++t) {
    const juce::File dir = tracks.getChildFile("track " + juce::String(t) + ".wav");
    dir.createDirectory();
    dir.getChildFile(viewport.GetTypeName()).replaceWithData(bytes.data(), bytes.size());
  }
}

void makeFakeOpener(const juce::File& home) {
  const juce::File bin = home.getChildFile("bin");
  bin.createDirectory();
  const juce::File opener = bin.getChildFile("xdg-open");
  opener.replaceWithText("#!/bin/sh\necho \"$@\" >> \"$HOME/opened\"\n", false, false, "\n");
  opener.setExecutePermission(true);
  setenv("PATH", (bin.getFullPathName() + ":" + juce::String(getenv("PATH"))).toRawUTF8(), 1);
}

}  // namespace

int main() {
  const BenchmarkHome benchmarkHome("site_benchmark", 3);
  const juce::File& home = benchmarkHome.dir();
  {
    juce::ScopedJuceInitialiser_GUI juce;
    orv::drav::initialize(nullptr);
    QuietDialogs dialogs;
    orv::gui::dialog::setDialogs(&dialogs);
    makeFakeOpener(home);
    makeTrackRecords();
    // As in the running program, the translations and the look are loaded before any request.
    std::printf("warming up: %s\n", juce::String(orv::t_OK).toRawUTF8());
    juce::LookAndFeel::getDefaultLookAndFeel().setUsingNativeAlertWindows(true);
    const juce::File opened = home.getChildFile("opened");
    {
      double seconds = 0;
      orv::support::requestSupport();
      const double stall = stallWhile(
          [&] {
            return !orv::support::isRequestRunning() &&
                   opened.loadFileAsString().contains(home.getFullPathName());
          },
          &seconds);
      const double reference = idleStall(seconds);
      std::printf(
          "support request, %d tracks' records: %.2f s, longest stall %.2f ms, idle %.2f "
          "ms, ratio %.2f\n",
          TRACKS, seconds, stall, reference, stall / reference);
    }
    {
      orv::test::VersionServer server;
      server.setText("8.1.1");
      server.setDelay(1500);
      const int before = dialogs.alerts;
      double seconds = 0;
      orv::drav::callbacks::checkForUpdates();
      const double stall = stallWhile([&] { return dialogs.alerts > before; }, &seconds);
      const double reference = idleStall(seconds);
      std::printf(
          "CHECK_FOR_UPDATES, server answering after 1.5 s: %.2f s, longest stall %.2f ms, "
          "idle %.2f ms, ratio %.2f\n",
          seconds, stall, reference, stall / reference);
      orv::app::stopUpdateCheck();
    }
    orv::gui::dialog::setDialogs(nullptr);
    orv::drav::shutdown(nullptr);
  }
  return 0;
}
