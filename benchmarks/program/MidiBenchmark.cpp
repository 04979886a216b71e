// How long a MIDI message takes from the MIDI thread's handleIncomingMidiMessage to its
// command's callback running on an idle message thread: the message looked up in the MIDI map,
// its id posted and invoked through the model's command manager. Against the reference of
// JUCE posting a bare function to the message thread and running it, the two taking turns.
// Each round trip starts after the message thread has gone idle again.
//
//   midi_benchmark [round trips, default 2000]
//
// Run it pinned to one core (taskset -c N) for steady figures. The record store lives in a
// temporary HOME.

#include <glog/logging.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "orv/command/map/MidiCommandMap.h"
#include "orv/data/DataCenter.h"
#include "orv/program/JuceModel.h"

#include "BenchmarkProgram.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stamps the time its command ran.
class Stamp : public orv::program::Callback {
 public:
  explicit Stamp(std::function<void()> ran) : ran_(std::move(ran)) {}
  bool operator()() override {
    ran_();
    return true;
  }

 private:
  const std::function<void()> ran_;
};

class StampingProgram : public BenchmarkProgram {
 public:
  explicit StampingProgram(std::function<void()> ran) : ran_(std::move(ran)) {}
  std::unique_ptr<orv::program::Callback> makeCallback(int id) override {
    if (id == orv::drav::Command::OPEN)
      return std::make_unique<Stamp>(ran_);
    return BenchmarkProgram::makeCallback(id);
  }

 private:
  const std::function<void()> ran_;
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1,
                         static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// Runs each of `senders` in turn from a thread of its own, `trips` times each, every time
// waiting until `arrived` has been set on the message thread, which runs its loop meanwhile
// and stops once all have been sent (it cannot run again): the latencies in ms of each sender.
std::vector<std::vector<double>> roundTrips(int trips,
                                            const std::vector<std::function<void()>>& senders,
                                            std::atomic<int>* arrived) {
  std::vector<std::vector<double>> latencies(senders.size());
  std::thread sender([&] {
    for (int trip = 0; trip < trips; ++trip) {
      for (size_t s = 0; s < senders.size(); ++s) {
        // Let the message thread go idle.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int before = arrived->load();
        const auto start = Clock::now();
        senders[s]();
        while (arrived->load() == before)
          std::this_thread::yield();
        latencies[s].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      }
    }
    juce::MessageManager::getInstance()->stopDispatchLoop();
  });
  // The message loop as the application runs it: blocked until a message comes.
  juce::MessageManager::getInstance()->runDispatchLoop();
  sender.join();
  return latencies;
}

void report(const char* what, const std::vector<double>& latencies) {
  std::printf("%s: median %.3f ms, 99th percentile %.3f ms, worst %.3f ms over %zu\n", what,
              percentile(latencies, 0.5), percentile(latencies, 0.99), percentile(latencies, 1.0),
              latencies.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int trips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  const juce::File home = juce::File::createTempFile("midi-benchmark");
  home.createDirectory();
  setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
  FLAGS_logtostderr = true;
  google::InitGoogleLogging("midi_benchmark");
  {
    juce::ScopedJuceInitialiser_GUI juce;
    std::atomic<int> arrived{0};
    StampingProgram program([&arrived] { ++arrived; });
    // The model's records are not registered here: keep its complaints out of the figures.
    FLAGS_minloglevel = google::GLOG_FATAL;
    orv::program::JuceModel model(&program);
    juce::ApplicationCommandManager& manager = model.commandManager();
    manager.setFirstCommandTarget(&model);
    manager.registerAllCommandsForTarget(&model);
    FLAGS_minloglevel = google::GLOG_INFO;

    orv::command::MidiCommandMap map;
    const juce::MidiMessage note = juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100));
    map.add(orv::command::MidiCommandMap::normalisedKey(note), orv::drav::Command::OPEN);

    const auto latencies =
        roundTrips(trips,
                   {[&] { map.handleIncomingMidiMessage(nullptr, note); },
                    [&] { juce::MessageManager::callAsync([&arrived] { ++arrived; }); }},
                   &arrived);
    const std::vector<double>& midi = latencies[0];
    const std::vector<double>& bare = latencies[1];
    report("MIDI message to its command's callback", midi);
    report("bare function posted by JUCE (reference)", bare);
    std::printf("ratio of medians %.2f (target: median < 2 ms, 99th percentile < 10 ms)\n",
                percentile(midi, 0.5) / percentile(bare, 0.5));
  }
  orv::data::deleteDC();
  home.deleteRecursively();
  return 0;
}
