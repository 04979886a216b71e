// Audio export of a 3-minute 44.1 kHz stereo WAV at 75% speed and 2 semitones up to WAV, on the
// real instance through EXPORT_FILE, against the rubberband command-line tool with the player
// benchmark's engine options on the same file: wall-clock and processor time of each, and
// their ratios. The export is timed from the file accepted in the dialog to the closed file
// opened as the current track, once with the track already in memory and once started right
// after opening it (so its time includes the rest of the track's reading). The message
// thread's own processor time over the same span is the progress window's cost.
//
//   xvfb-run -a taskset -c N export_benchmark [runs, default 2]
//
// The record store and the files live in a temporary HOME.

#include <glog/logging.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchmarkAudio.h"
#include "BenchmarkHome.h"
#include "Harness.h"
#include "orv/audio/source/Player.h"
#include "orv/audio/stretch/Stretchy.h"
#include "orv/audio/util/BufferFiller.h"
#include "orv/data/Proto.h"
#include "orv/drav/CurrentFile.h"
#include "orv/drav/Hooks.h"
#include "orv/drav/Instance.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/gui/Dialog.h"
#include "orv/program/JuceModel.h"
#include "orv/util/file/VirtualFile.h"

namespace {

using orv::benchmark::Clock;
using orv::benchmark::Timing;

constexpr int TRACK_SECONDS = 180;
constexpr double SPEED_PERCENT = 75;
constexpr double SEMITONES = 2;

double threadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Chooses the target and notes when it did.
class Chooser : public orv::gui::dialog::Dialogs {
 public:
  void alert(const juce::String& title, const juce::String& message) override {
    std::printf("alert: %s %s\n", title.toRawUTF8(), message.toRawUTF8());
  }
  bool okCancel(const juce::String&, const juce::String&) override { return true; }
  juce::File chooseFile(const orv::gui::dialog::FileRequest&) override {
    accepted = Clock::now();
    cpu = orv::benchmark::processCpuSeconds();
    messageCpu = threadCpuSeconds();
    return target;
  }
  juce::File target;
  Clock::time_point accepted;
  double cpu = 0;
  double messageCpu = 0;
};

struct Export {
  Timing total;
  double messageCpu = -1;
};

void pumpUntil(const std::function<bool()>& done) {
  const auto limit = Clock::now() + std::chrono::seconds(120);
  while (!done() && Clock::now() < limit)
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
}

Export exportOnce(orv::drav::Instance* instance, Chooser* chooser, const juce::File& track,
                  bool inMemory) {
  const auto file = orv::util::file::toVirtualFile(track, false);
  instance->currentFile_->setVirtualFile(file, false);
  pumpUntil([&] { return !instance->currentFile_->isEmpty(); });
  if (inMemory)
    pumpUntil([&] { return instance->bufferFiller_->reader().isFull(); });
  chooser->target.deleteFile();
  instance->model_->commandManager().invokeDirectly(orv::drav::Command::EXPORT_FILE, false);
  Export result;
  result.total = {orv::benchmark::seconds(Clock::now() - chooser->accepted),
                  orv::benchmark::processCpuSeconds() - chooser->cpu};
  result.messageCpu = threadCpuSeconds() - chooser->messageCpu;
  return result;
}

Export best(const Export& a, const Export& b) {
  if (a.total.wall < 0)
    return b;
  return {{std::min(a.total.wall, b.total.wall), std::min(a.total.cpu, b.total.cpu)},
          std::min(a.messageCpu, b.messageCpu)};
}

juce::int64 lengthOf(const juce::File& file) {
  juce::AudioFormatManager formats;
  formats.registerBasicFormats();
  std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
  return reader ? reader->lengthInSamples : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  const BenchmarkHome benchmarkHome("export_benchmark", 3);
  const juce::File& home = benchmarkHome.dir();
  if (!orv::test::prepareXDisplay()) {
    std::printf("No X display\n");
    return 1;
  }
  {
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File track = home.getChildFile("track.wav");
    juce::WavAudioFormat wav;
    if (!orv::benchmark::writeTestAudio(track, wav, 0, TRACK_SECONDS)) {
      std::printf("Couldn't write %s\n", track.getFullPathName().toRawUTF8());
      return 1;
    }
    const juce::File theirs = home.getChildFile("tool.wav");
    const std::vector<std::string> command =
        orv::benchmark::rubberbandCommand(track, theirs, SPEED_PERCENT, SEMITONES);
    std::printf("%s (%d s) at %.0f%% speed, %+.0f semitones, best of %d runs.\n",
                track.getFileName().toRawUTF8(), TRACK_SECONDS, SPEED_PERCENT, SEMITONES, runs);
    std::printf("Reference: %s\n\n", orv::benchmark::joined(command).c_str());
    std::fflush(stdout);

    orv::drav::initialize(nullptr);
    Export inMemory, loading;
    Timing tool;
    juce::File ours;
    {
      orv::drav::Instance instance(nullptr);
      instance.init();
      instance.startup();
      (*instance.player_)(44100.0);
      Chooser chooser;
      chooser.target = home.getChildFile("exported.wav");
      ours = chooser.target;
      orv::gui::dialog::setDialogs(&chooser);

      const auto file = orv::util::file::toVirtualFile(track, false);
      instance.currentFile_->setVirtualFile(file, false);
      orv::audio::stretch::Stretch stretch;
      stretch.set_time_percent(SPEED_PERCENT);
      stretch.set_semitone_shift(SEMITONES);
      orv::data::setProto(stretch, file, orv::data::NOT_UNDOABLE);
      pumpUntil([&] {
        return instance.player_->stretchy()->implementation()->stretch().stretch().time_percent() ==
               SPEED_PERCENT;
      });

      for (int run = 0; run < runs; ++run) {
        inMemory = best(inMemory, exportOnce(&instance, &chooser, track, true));
        loading = best(loading, exportOnce(&instance, &chooser, track, false));
        const Timing t = orv::benchmark::timeCommandFully(command);
        if (t.wall < 0) {
          std::printf("Couldn't run rubberband (Debian package rubberband-cli)\n");
          return 1;
        }
        tool = {tool.wall < 0 ? t.wall : std::min(tool.wall, t.wall),
                tool.cpu < 0 ? t.cpu : std::min(tool.cpu, t.cpu)};
      }
      orv::gui::dialog::setDialogs(nullptr);
      instance.shutdown();
    }
    orv::drav::shutdown(nullptr);

    std::printf("%-28s %9s %9s %12s %14s\n", "", "wall s", "cpu s", "frames out", "message cpu s");
    std::printf("%-28s %9.2f %9.2f %12lld %14.3f\n", "export, track in memory", inMemory.total.wall,
                inMemory.total.cpu, static_cast<long long>(lengthOf(ours)), inMemory.messageCpu);
    std::printf("%-28s %9.2f %9.2f %12s %14.3f\n", "export, right after opening",
                loading.total.wall, loading.total.cpu, "", loading.messageCpu);
    std::printf("%-28s %9.2f %9.2f %12lld\n", "rubberband tool", tool.wall, tool.cpu,
                static_cast<long long>(lengthOf(theirs)));
    std::printf("%-28s %9.2f %9.2f\n", "ratio in memory / tool", inMemory.total.wall / tool.wall,
                inMemory.total.cpu / tool.cpu);
    std::printf("%-28s %9.2f %9.2f\n", "ratio after opening / tool", loading.total.wall / tool.wall,
                loading.total.cpu / tool.cpu);
  }
  return 0;
}
