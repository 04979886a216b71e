// How long a wheel step or a pan move on the waveform takes to show: from the event at the
// window's peer through the mouse listener, the stored Viewport, its delivery to the waveform,
// the layout and the repaint to the paint that shows the new zoom. 100 wheel steps (zooming in
// and out in turn) and 100 pan moves of 5 pixels on a 10-minute stereo track, the waveform at
// 1920 x 400 pixels, on the real instance with its threads running. The reference is the paint
// alone: a repaint of the whole waveform asked for and waited for in the same way.
// Medians and worsts in ms, and as a ratio to the reference's median.
//
//   xvfb-run -a -s "-screen 0 2560x1440x24" taskset -c N mouse_benchmark
//
// The record store and the track live in a temporary HOME.

#include <glog/logging.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "BenchmarkHome.h"
#include "BenchmarkTrack.h"
#include "orv/audio/util/BufferFiller.h"
#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/drav/Components.h"
#include "orv/drav/CurrentFile.h"
#include "orv/drav/Hooks.h"
#include "orv/drav/Instance.h"
#include "orv/util/Mode.pb.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/widget/waveform/Viewport.pb.h"
#include "orv/widget/waveform/Waveform.h"
#include "orv/widget/waveform/WaveformModel.h"

// Last: Xlib's macros would break the headers above.
#include "BenchmarkDisplay.h"

namespace {

using Clock = std::chrono::steady_clock;
using orv::widget::waveform::Viewport;
using orv::widget::waveform::Waveform;

constexpr int RATE = 44100;
constexpr int SECONDS = 600;
constexpr int WIDTH = 1920;
constexpr int HEIGHT = 400;
constexpr int STEPS = 100;
constexpr double FRAME_MS = 1000.0 / 60.0;

// Lies over the whole waveform, painted in the same pass as the waveform below it: notes the
// zoom the waveform showed at its last paint.
class PaintWatcher : public juce::Component {
 public:
  explicit PaintWatcher(Waveform* waveform) : waveform_(waveform) {
    setInterceptsMouseClicks(false, false);
  }
  void paint(juce::Graphics&) override {
    const juce::ScopedLock sl(waveform_->lock());
    painted = waveform_->model()->viewport.zoom().SerializeAsString();
    ++paints;
  }
  Waveform* const waveform_;
  std::string painted;
  int paints = 0;
};

struct Figures {
  double median = 0;
  double worst = 0;
  int missed = 0;
};

// Runs `step` STEPS times, each time until `done` holds; median and worst in ms.
Figures measure(const std::function<void(int)>& step, const std::function<bool()>& done) {
  std::vector<double> times;
  Figures figures;
  auto* messages = juce::MessageManager::getInstance();
  for (int i = 0; i < STEPS; ++i) {
    messages->runDispatchLoopUntil(5);
    const auto start = Clock::now();
    step(i);
    const auto limit = start + std::chrono::seconds(2);
    while (!done() && Clock::now() < limit)
      messages->runDispatchLoopUntil(1);
    if (!done()) {
      ++figures.missed;
      continue;
    }
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  if (times.empty())
    return figures;
  std::sort(times.begin(), times.end());
  figures.median = times[times.size() / 2];
  figures.worst = times.back();
  return figures;
}

void report(const char* what, const Figures& f, double reference) {
  std::printf("%-26s median %7.3f ms (%5.1f%% of a frame)  worst %7.3f ms  median/reference %.2f",
              what, f.median, 100.0 * f.median / FRAME_MS, f.worst, f.median / reference);
  if (f.missed > 0)
    std::printf("  (%d steps never painted)", f.missed);
  if (f.median < 0.05)
    std::printf("  (nothing to paint?)");
  std::printf("\n");
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const BenchmarkHome home("mouse_benchmark", 3);
  if (!prepareDisplay()) {
    std::fprintf(stderr, "No X display: run under xvfb-run\n");
    return 1;
  }
  {
    juce::ScopedJuceInitialiser_GUI juce;
    {
      BenchmarkInstance started;
      orv::drav::Instance& instance = started.instance;
      Waveform* waveform = started.showWaveform(WIDTH, HEIGHT);
      if (!waveform) {
        std::fprintf(stderr, "No waveform\n");
        return 1;
      }
      juce::Component* top = instance.components_->topComponent_.get();
      PaintWatcher watcher(waveform);
      waveform->addAndMakeVisible(watcher);
      watcher.setBounds(waveform->getLocalBounds());

      const auto file = started.open(home.dir(), SECONDS);
      auto* messages = juce::MessageManager::getInstance();
      const auto loadLimit = Clock::now() + std::chrono::seconds(120);
      while (!instance.bufferFiller_->thumbnail().isFullyLoaded() && Clock::now() < loadLimit)
        messages->runDispatchLoopUntil(10);

      // A 60-second view in the middle of the track, and a few loop points.
      Viewport viewport = orv::data::getProto<Viewport>(file);
      auto* list = viewport.mutable_loop_points();
      for (int i = 1; i < 20; ++i) {
        auto* point = list->add_loop_point();
        point->set_time(static_cast<orv::SampleTime>(i) * 30 * RATE);
        point->set_selected(i % 3 == 0);
      }
      viewport.mutable_zoom()->set_begin(270LL * RATE);
      viewport.mutable_zoom()->set_end(330LL * RATE);
      orv::data::setProto(viewport, file, orv::data::NOT_UNDOABLE);
      messages->runDispatchLoopUntil(500);
      std::printf("waveform %d x %d, track %d s, %d steps each\n", waveform->getWidth(),
                  waveform->getHeight(), SECONDS, STEPS);

      juce::ComponentPeer* peer = top->getPeer();
      const auto at = [&](float x) {
        return top->getLocalPoint(waveform, juce::Point<float>(x, HEIGHT / 2.0f));
      };
      const auto shown = [&] {
        return watcher.painted == orv::data::getProto<Viewport>(file).zoom().SerializeAsString();
      };
      juce::int64 time = juce::Time::currentTimeMillis();

      int before = 0;
      const Figures reference = measure(
          [&](int) {
            before = watcher.paints;
            waveform->repaint();
          },
          [&] { return watcher.paints > before; });

      const Figures wheel = measure(
          [&](int i) {
            juce::MouseWheelDetails details{};
            details.deltaY = i % 2 == 0 ? 0.125f : -0.125f;
            peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, at(700.0f),
                                   time += 1000, details);
          },
          shown);

      orv::util::Mode mode;
      mode.set_click(orv::util::Mode::DRAG);
      orv::data::setProto(mode, orv::data::global(), orv::data::NOT_UNDOABLE);
      messages->runDispatchLoopUntil(200);
      const auto send = [&](float x, juce::ModifierKeys buttons) {
        peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at(x), buttons,
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, time += 20);
      };
      // Between two loop points, clear of their cursors.
      const float x0 = 800.0f;
      const auto beginNow = [&] { return orv::data::getProto<Viewport>(file).zoom().begin(); };
      const orv::SampleTime begin = beginNow();
      send(x0, juce::ModifierKeys::leftButtonModifier);
      orv::SampleTime farthest = begin;
      const Figures pan = measure(
          [&](int i) {
            // Right for the first half, back to the left for the second.
            const int k = i < STEPS / 2 ? i + 1 : STEPS - 1 - i;
            send(x0 + 5.0f * static_cast<float>(k), juce::ModifierKeys::leftButtonModifier);
            farthest = std::min(farthest, beginNow());
          },
          shown);
      send(x0, {});
      std::printf("the pan went %.2f s back and returned\n",
                  static_cast<double>(begin - farthest) / RATE);

      std::printf("%-26s median %7.3f ms (%5.1f%% of a frame)  worst %7.3f ms\n",
                  "repaint alone (reference)", reference.median,
                  100.0 * reference.median / FRAME_MS, reference.worst);
      report("wheel step to paint", wheel, reference.median);
      report("pan move to paint", pan, reference.median);
      waveform->removeChildComponent(&watcher);
      top->removeFromDesktop();
    }
  }
  return 0;
}
