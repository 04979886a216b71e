// How long a segment command takes on a track with 2000 loop points, from its invocation
// through the model's command manager to the track's Viewport delivered to a record listener:
// SELECT_ONLY + NEXT, JUMP + NEXT and TOGGLE_WHOLE_SONG_LOOP, 200 times each, on the real
// instance with its threads running. The reference is the record store alone: storing the same
// Viewport and waiting for its delivery.
//
//   xvfb-run -a taskset -c N command_benchmark
//
// The record store and the track live in a temporary HOME.

#include <glog/logging.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchmarkHome.h"
#include "BenchmarkTrack.h"
#include "orv/data/DataListener.h"
#include "orv/data/Proto.h"
#include "orv/drav/CurrentFile.h"
#include "orv/drav/Hooks.h"
#include "orv/drav/Instance.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/program/JuceModel.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/widget/waveform/Viewport.pb.h"

namespace {

using Clock = std::chrono::steady_clock;
using orv::widget::waveform::Viewport;

const int RATE = 44100;
const int SECONDS = 120;
const int LOOP_POINTS = 2000;
const int RUNS = 200;

// Counts the deliveries of the current track's Viewport and notes when the last one came.
class Deliveries : public orv::data::DataListener<Viewport> {
 public:
  void operator()(const Viewport&) override {
    last = Clock::now();
    ++count;
  }
  std::atomic<int> count{0};
  Clock::time_point last;
};

// Runs `action` RUNS times, each time waiting for the delivery it causes; mean and worst in ms.
template <typename Action>
std::pair<double, double> measure(Deliveries* deliveries, Action action) {
  std::vector<double> times;
  for (int run = 0; run < RUNS; ++run) {
    // Whatever the previous run left to deliver comes first.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    const int before = deliveries->count;
    const auto start = Clock::now();
    action();
    const auto limit = start + std::chrono::seconds(2);
    while (deliveries->count == before && Clock::now() < limit)
      juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    if (deliveries->count == before) {
      std::printf("no delivery after run %d\n", run);
      continue;
    }
    times.push_back(std::chrono::duration<double, std::milli>(deliveries->last - start).count());
  }
  if (times.empty())
    return {0.0, 0.0};
  double sum = 0;
  for (const double t : times)
    sum += t;
  return {sum / times.size(), *std::max_element(times.begin(), times.end())};
}

}  // namespace

int main() {
  const BenchmarkHome home("command_benchmark", 3);
  {
    juce::ScopedJuceInitialiser_GUI juce;
    {
      BenchmarkInstance started;
      orv::drav::Instance& instance = started.instance;
      // Bound to the track's Viewport when the track opens.
      Deliveries deliveries;
      const auto file = started.open(home.dir(), SECONDS);

      Viewport viewport = orv::data::getProto<Viewport>(file);
      auto* list = viewport.mutable_loop_points();
      list->clear_loop_point();
      const orv::SampleTime step = list->length() / LOOP_POINTS;
      for (int i = 0; i < LOOP_POINTS; ++i) {
        auto* point = list->add_loop_point();
        point->set_time(i * step);
        point->set_selected(true);
      }
      orv::data::setProto(viewport, file, orv::data::NOT_UNDOABLE);

      // The store's deliveries between commands, as the idle message loop runs them.
      juce::MessageManager::getInstance()->runDispatchLoopUntil(500);
      auto& manager = instance.model_->commandManager();
      const struct {
        const char* name;
        int id;
      } commands[] = {
          {"SELECT_ONLY:3", orv::drav::Command::SELECT_ONLY + 3},
          {"JUMP:3", orv::drav::Command::JUMP + 3},
          {"TOGGLE_WHOLE_SONG_LOOP", orv::drav::Command::TOGGLE_WHOLE_SONG_LOOP},
      };
      const auto reference = measure(&deliveries, [&] {
        orv::data::setProto(orv::data::getProto<Viewport>(file), file, orv::data::UNDOABLE);
      });
      std::printf("%d loop points, %d runs each; times from invoke to delivery, ms\n", LOOP_POINTS,
                  RUNS);
      std::printf("%-24s mean %7.3f  worst %7.3f\n", "store alone (reference)", reference.first,
                  reference.second);
      for (const auto& command : commands) {
        const auto result =
            measure(&deliveries, [&] { manager.invokeDirectly(command.id, false); });
        std::printf("%-24s mean %7.3f  worst %7.3f  mean/reference %.2f\n", command.name,
                    result.first, result.second, result.first / reference.first);
      }
    }
  }
  return 0;
}
