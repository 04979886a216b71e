// How a track with many stored loop points opens and drags in the real program:
//
// - The real `dravonel`, run as a process, starting with its last track (a 10-minute 44.1 kHz
//   WAV whose thumbnail is cached) holding 0, 1,000, 10,000 or 20,000 loop points evenly spaced,
//   written by the program's own record classes, or 15 points named "Verse 1" and so on, or
//   15 points each named by a mebibyte (a record of 15 MiB, within a record file's limits):
//   from the launch to the main window shown and to the first paint of the track (the
//   program's step log, GLOG_v=1). RUNS starts each, the lists taking turns; median and best
//   in seconds, with the machine's load before and after.
// - One loop point among 20,000 dragged on the real instance in this process, through the
//   window's peer, 100 steps of 5 pixels (50 right, then back): each step from the mouse event
//   to the paint that shows the cursor at its new place and the waveform holding the stored
//   move. The reference is a repaint of the cursor alone, asked for and waited for in the same
//   way. Median, best and worst in ms.
//
//   xvfb-run -a -s "-screen 0 2560x1440x24" taskset -c N loop_points_benchmark [open|drag]
//
// With an argument, only the starts or only the drag.
//
// Everything lives in a temporary HOME. Sound goes to the tests' ALSA file output, whose pipe
// this program empties at the pace of a sound card.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glog/logging.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BenchmarkHome.h"
#include "BenchmarkTrack.h"
#include "RealProgram.h"
#include "Spawn.h"
#include "orv/app/Directories.h"
#include "orv/audio/util/BufferFiller.h"
#include "orv/data/Copy.h"
#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/drav/Components.h"
#include "orv/drav/CurrentFile.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/drav/Instance.h"
#include "orv/gui/WindowPosition.pb.h"
#include "orv/util/Mode.pb.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/widget/waveform/Cursor.h"
#include "orv/widget/waveform/Viewport.pb.h"
#include "orv/widget/waveform/Waveform.h"
#include "orv/widget/waveform/WaveformModel.h"

// Last: Xlib's macros would break the headers above.
#include "BenchmarkDisplay.h"

namespace {

using Clock = std::chrono::steady_clock;
using orv::SampleTime;
using orv::util::file::VirtualFile;
using orv::widget::waveform::Viewport;
using real_program::load;
using real_program::presetHome;
using real_program::SoundCardPace;

constexpr int RUNS = 7;
constexpr int RATE = 44100;
constexpr int SECONDS = 600;
constexpr SampleTime LENGTH = SampleTime(RATE) * SECONDS;
constexpr int WIDTH = 1920;
constexpr int HEIGHT = 400;
constexpr int STEPS = 100;
const char* const FIRST_PAINT = "Start-up: first paint of a track";

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A list as the program keeps it: the first point at the start, selected and without a time,
// then the others at `times`.
Viewport viewportWith(const std::vector<SampleTime>& times) {
  Viewport viewport;
  auto* list = viewport.mutable_loop_points();
  list->add_loop_point()->set_selected(true);
  for (const SampleTime t : times)
    list->add_loop_point()->set_time(t);
  list->set_length(LENGTH);
  list->set_sample_rate(RATE);
  viewport.mutable_zoom()->set_begin(0);
  viewport.mutable_zoom()->set_end(LENGTH);
  return viewport;
}

// `n` points evenly spaced over the track, the first at its start (n = 0 leaves only that one).
Viewport evenlySpaced(int n) {
  std::vector<SampleTime> times;
  for (int i = 1; i < n; ++i)
    times.push_back(LENGTH * i / n);
  return viewportWith(times);
}

// `evenlySpaced(15)` with every point named: "Verse 1" and so on, or `length` characters.
Viewport named(int length) {
  Viewport viewport = evenlySpaced(15);
  auto* points = viewport.mutable_loop_points()->mutable_loop_point();
  for (int i = 0; i < points->size(); ++i)
    points->Mutable(i)->set_name(length > 0 ? std::string(static_cast<size_t>(length), 'W')
                                            : "Verse " + std::to_string(i + 1));
  return viewport;
}

void store(const Viewport& viewport, const VirtualFile& track) {
  const juce::File record =
      orv::util::file::getShadowDirectory(track).getChildFile("orv.widget.waveform.Viewport");
  record.getParentDirectory().createDirectory();
  if (!orv::copy::copy(viewport, record))
    std::fprintf(stderr, "Couldn't write %s\n", record.getFullPathName().toRawUTF8());
}

struct Start {
  double shown = -1;
  double painted = -1;
};

// One start of the real program with HOME at `home`, killed once it has painted the track (or
// after a minute). `until`: true once the start has done what the caller waits for.
Start startOnce(const juce::File& home, const std::function<bool()>& until = {}) {
  const juce::File log = home.getChildFile("dravonel.log");
  const int fd =
      ::open(log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const auto start = Clock::now();
  const pid_t pid = orv::test::spawnChild(
      {DRAVONEL_EXECUTABLE},
      {"HOME=" + home.getFullPathName().toStdString(),
       "XDG_RUNTIME_DIR=" + home.getChildFile("run").getFullPathName().toStdString(),
       "GLOG_logtostderr=1", "GLOG_v=1"},
      orv::test::DISCARDED_OUTPUT, fd);
  ::close(fd);
  Start result;
  while (pid > 0 && since(start) < 60 && (result.painted < 0 || (until && !until()))) {
    const juce::String text = log.loadFileAsString();
    if (result.shown < 0 && text.contains("Start-up: window shown"))
      result.shown = since(start);
    if (result.painted < 0 && text.contains(FIRST_PAINT))
      result.painted = since(start);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return result;
}

void printTimes(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  if (times.empty() || times.front() < 0) {
    std::printf(" %8s %8s", "-", "-");
    return;
  }
  std::printf(" %8.3f %8.3f", times[times.size() / 2], times.front());
}

void opens(const juce::File& home) {
  home.getChildFile("music").createDirectory();
  const juce::File track = makeTrack(home.getChildFile("music"), SECONDS);
  const VirtualFile file = orv::util::file::toVirtualFile(track, true);
  orv::copy::copy(file,
                  orv::app::getAppDirectory().getChildFile("global/orv.util.file.VirtualFile"));
  // The first start fills the track and writes its thumbnail's cache.
  const juce::File thumbnail = orv::util::file::getShadowDirectory(file).getChildFile(
      orv::audio::util::BufferFiller::CACHE_FILE_NAME);
  store(evenlySpaced(0), file);
  startOnce(home, [&] { return thumbnail.existsAsFile(); });
  if (!thumbnail.existsAsFile())
    std::fprintf(stderr, "The thumbnail's cache was not written\n");

  const std::vector<int> counts = {0, 1000, 10000, 20000};
  std::vector<Viewport> viewports;
  std::vector<std::string> labels;
  for (const int n : counts) {
    viewports.push_back(evenlySpaced(n));
    labels.push_back(std::to_string(n));
  }
  viewports.push_back(named(0));
  labels.push_back("15 named");
  viewports.push_back(named(1 << 20));
  labels.push_back("15 x 1 MiB names");
  std::vector<std::vector<double>> shown(viewports.size()), painted(viewports.size());
  const std::string loadBefore = load();
  for (int run = 0; run < RUNS; ++run) {
    for (size_t k = 0; k < viewports.size(); ++k) {
      store(viewports[k], file);
      const Start s = startOnce(home);
      shown[k].push_back(s.shown);
      painted[k].push_back(s.painted);
    }
  }
  std::printf("The real program's start with its last track, %d runs per list taking turns (s)\n",
              RUNS);
  std::printf("load before: %s, after: %s\n", loadBefore.c_str(), load().c_str());
  std::printf("%16s  %17s  %17s\n", "", "window shown", "track painted");
  std::printf("%16s %8s %8s %8s %8s\n", "points", "median", "best", "median", "best");
  for (size_t k = 0; k < viewports.size(); ++k) {
    std::printf("%16s", labels[k].c_str());
    printTimes(shown[k]);
    printTimes(painted[k]);
    std::printf("\n");
  }
}

// Lies over the whole waveform and is painted with it: notes where the dragged cursor was.
class PaintWatcher : public juce::Component {
 public:
  explicit PaintWatcher(orv::widget::waveform::Waveform* waveform) : waveform_(waveform) {
    setInterceptsMouseClicks(false, false);
  }
  void paint(juce::Graphics&) override {
    const juce::ScopedLock sl(waveform_->lock());
    if (watched)
      paintedX = watched->getX();
    ++paints;
  }
  orv::widget::waveform::Waveform* const waveform_;
  orv::widget::waveform::Cursor* watched = nullptr;
  int paintedX = -1;
  int paints = 0;
};

void drag(const juce::File& home) {
  BenchmarkInstance started;
  orv::drav::Instance& instance = started.instance;
  orv::widget::waveform::Waveform* waveform = started.showWaveform(WIDTH, HEIGHT);
  if (!waveform) {
    std::fprintf(stderr, "No waveform\n");
    return;
  }
  juce::Component* top = instance.components_->topComponent_.get();
  PaintWatcher watcher(waveform);
  waveform->addAndMakeVisible(watcher);
  watcher.setBounds(waveform->getLocalBounds());

  // 19,999 points over the first half and the dragged one alone in the second, with room to
  // move 250 pixels either way.
  std::vector<SampleTime> times;
  for (int i = 1; i < 19999; ++i)
    times.push_back(LENGTH / 2 * i / 19999);
  times.push_back(LENGTH * 3 / 4);
  const int index = 19999;
  home.getChildFile("drag").createDirectory();
  const juce::File track = makeTrack(home.getChildFile("drag"), SECONDS);
  const VirtualFile file = orv::util::file::toVirtualFile(track, false);
  store(viewportWith(times), file);
  instance.currentFile_->setVirtualFile(file, false);
  auto* messages = juce::MessageManager::getInstance();
  const auto limit = Clock::now() + std::chrono::seconds(120);
  while (!instance.bufferFiller_->thumbnail().isFullyLoaded() && Clock::now() < limit)
    messages->runDispatchLoopUntil(10);
  messages->runDispatchLoopUntil(500);

  orv::widget::waveform::Cursor* cursor = nullptr;
  for (auto* c : waveform->cursors())
    if (c->index() == index)
      cursor = c;
  if (!cursor) {
    std::fprintf(stderr, "No cursor for loop point %d among %zu\n", index,
                 waveform->cursors().size());
    return;
  }
  watcher.watched = cursor;
  orv::data::Data* record = orv::data::getData<Viewport>(file);
  const auto storedTime = [&] {
    const orv::data::Reader<Viewport> reader(record);
    return reader->loop_points().loop_point(index).time();
  };
  const auto shownTime = [&] {
    const juce::ScopedLock sl(waveform->lock());
    return waveform->model()->viewport.loop_points().loop_point(index).time();
  };

  juce::ComponentPeer* peer = top->getPeer();
  juce::int64 time = juce::Time::currentTimeMillis();
  const float x0 = static_cast<float>(cursor->getX() + cursor->getWidth() / 2);
  const auto send = [&](float x, juce::ModifierKeys buttons) {
    const auto at = top->getLocalPoint(waveform, juce::Point<float>(x, HEIGHT / 2.0f));
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, buttons,
                           juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, time += 20);
  };
  // The reference: a repaint of the cursor alone, asked for and waited for in the same way.
  std::vector<double> repaints;
  for (int i = 0; i < STEPS; ++i) {
    messages->runDispatchLoopUntil(5);
    const int paints = watcher.paints;
    const auto start = Clock::now();
    waveform->repaint(cursor->getBounds());
    const auto stepLimit = start + std::chrono::seconds(2);
    while (watcher.paints == paints && Clock::now() < stepLimit)
      messages->runDispatchLoopUntil(1);
    repaints.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }

  send(x0, {});
  send(x0, juce::ModifierKeys::leftButtonModifier);
  messages->runDispatchLoopUntil(100);
  std::vector<double> steps;
  int missed = 0;
  for (int i = 0; i < STEPS; ++i) {
    messages->runDispatchLoopUntil(5);
    const SampleTime before = storedTime();
    const int paints = watcher.paints;
    // Right for the first half, back to the left for the second.
    const int k = i < STEPS / 2 ? i + 1 : STEPS - 1 - i;
    const auto start = Clock::now();
    send(x0 + 5.0f * static_cast<float>(k), juce::ModifierKeys::leftButtonModifier);
    const auto done = [&] {
      const SampleTime stored = storedTime();
      return stored != before && shownTime() == stored && watcher.paints > paints &&
             watcher.paintedX == cursor->getX();
    };
    const auto stepLimit = start + std::chrono::seconds(2);
    while (!done() && Clock::now() < stepLimit)
      messages->runDispatchLoopUntil(1);
    if (done())
      steps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    else
      ++missed;
  }
  send(x0, {});
  messages->runDispatchLoopUntil(200);
  std::printf("\nA drag of loop point %d among %d, %d steps of 5 px, waveform %d x %d (ms)\n",
              index, static_cast<int>(times.size()) + 1, STEPS, waveform->getWidth(),
              waveform->getHeight());
  const auto print = [](const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%-36s median %7.3f  best %7.3f  worst %7.3f\n", what, times[times.size() / 2],
                times.front(), times.back());
  };
  print("repaint of the cursor alone", repaints);
  if (steps.empty())
    std::printf("no step was shown\n");
  else
    print("drag step to paint", steps);
  if (missed)
    std::printf("(%d steps never shown)\n", missed);
  std::printf("load: %s\n", load().c_str());
  watcher.watched = nullptr;
  waveform->removeChildComponent(&watcher);
  top->removeFromDesktop();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const BenchmarkHome home("loop_points_benchmark", 3);
  unsetenv("XDG_CONFIG_HOME");
  // The tests' ALSA outputs, for the program's starts and the instance here.
  setenv("ALSA_CONFIG_PATH", ORV_SOURCE_DIR "/tests/support/audio/alsa/asoundrc", 1);
  if (!prepareDisplay()) {
    std::fprintf(stderr, "No X display: run under xvfb-run\n");
    return 1;
  }
  juce::ScopedJuceInitialiser_GUI juce;
  presetHome(home.dir());
  const SoundCardPace pace(home.dir());
  if (only != "drag")
    opens(home.dir());
  if (only != "open")
    drag(home.dir());
  return 0;
}
