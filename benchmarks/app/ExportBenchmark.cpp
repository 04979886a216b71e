// Audio export of a 3-minute 44.1 kHz stereo WAV at 75% speed and 2 semitones up to WAV, on the
// real instance through EXPORT_FILE, against the rubberband command-line tool with the player
// benchmark's engine options on the same file: wall-clock and processor time of each, and
// their ratios. The export is timed from the file accepted in the dialog to the closed file
// opened as the current track, once with the track already in memory and once started right
// after opening it (so its time includes the rest of the track's reading). The message
// thread's own processor time over the same span is the progress window's cost; the fill
// thread's and the writing thread's (with the stretcher) are given beside it. The three take
// turns in every run; each is given as its median and best, and the processor times as ratios
// to the tool's. Rubber Band alone, fed from memory in a plain loop in this process, shows
// what the library itself costs beside the tool.
//
//   xvfb-run -a taskset -c N export_benchmark [runs, default 5]
//
// The record store and the files live in a temporary HOME.

#include <glog/logging.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <time.h>
#include <unistd.h>

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchmarkAudio.h"
#include "BenchmarkHome.h"
#include "Harness.h"
#include "orv/audio/source/Player.h"
#include "orv/audio/stretch/RubberBand.h"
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

// Each living thread of this process: its name and its processor time so far, by thread id.
std::map<std::string, std::pair<std::string, double>> threadTimes() {
  std::map<std::string, std::pair<std::string, double>> times;
  const double tick = double(sysconf(_SC_CLK_TCK));
  for (const auto& task :
       juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false, "*")) {
    const juce::String stat = task.getChildFile("stat").loadFileAsString();
    const int open = stat.indexOfChar('('), close = stat.lastIndexOfChar(')');
    if (open < 0 || close < open)
      continue;
    const auto fields = juce::StringArray::fromTokens(stat.substring(close + 2), " ", "");
    // utime and stime, fields 14 and 15 of the line, are the 12th and 13th after the name.
    if (fields.size() < 13)
      continue;
    times[task.getFileName().toStdString()] = {
        stat.substring(open + 1, close).toStdString(),
        (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / tick};
  }
  return times;
}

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
  bool ask(juce::MessageBoxIconType, const juce::String&, const juce::String&, const juce::String&,
           const juce::String&) override {
    return true;
  }
  juce::File chooseFile(const orv::gui::dialog::FileRequest&) override {
    accepted = Clock::now();
    cpu = orv::benchmark::processCpuSeconds();
    messageCpu = threadCpuSeconds();
    threads = threadTimes();
    return target;
  }
  juce::File target;
  Clock::time_point accepted;
  double cpu = 0;
  double messageCpu = 0;
  std::map<std::string, std::pair<std::string, double>> threads;
};

struct Export {
  Timing total;
  double messageCpu = -1;
  // The processor time of the fill thread, and of the threads that ended meanwhile (the
  // writing thread, with the stretcher), over the same span.
  double fillCpu = 0;
  double endedCpu = 0;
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
  // Ticks of 10 ms: the living threads' share is known to that, the ended ones are the rest.
  double living = 0;
  for (const auto& [tid, thread] : threadTimes()) {
    const auto before = chooser->threads.find(tid);
    const double used =
        thread.second - (before == chooser->threads.end() ? 0 : before->second.second);
    living += used;
    if (thread.first == "Filler")
      result.fillCpu += used;
  }
  result.endedCpu = result.total.cpu - living;
  return result;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Wall and processor times of one side over the runs.
struct Runs {
  std::vector<double> wall, cpu, messageCpu, fillCpu, endedCpu;
  void add(double w, double c, double m = 0, double f = 0, double e = 0) {
    wall.push_back(w);
    cpu.push_back(c);
    messageCpu.push_back(m);
    fillCpu.push_back(f);
    endedCpu.push_back(e);
  }
  void add(const Export& e) { add(e.total.wall, e.total.cpu, e.messageCpu, e.fillCpu, e.endedCpu); }
  bool failed() const { return wall.empty() || best(wall) < 0; }
};

// Rubber Band alone on the same file with the same options, in this process: the WAV read
// into memory, then fed to one stretcher in a plain loop as it asks, its output taken and
// dropped. What the library itself costs, beneath the chain and beneath the tool.
Timing plainStretcher(const juce::File& track) {
  const auto start = Clock::now();
  const double cpu = threadCpuSeconds();
  juce::AudioFormatManager formats;
  formats.registerBasicFormats();
  std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(track));
  if (!reader)
    return {-1, -1};
  juce::AudioBuffer<float> input(2, int(reader->lengthInSamples));
  reader->read(&input, 0, input.getNumSamples(), 0, true, true);
  RubberBand::RubberBandStretcher stretcher(size_t(reader->sampleRate), 2,
                                            orv::audio::stretch::RubberBand::OPTIONS,
                                            100.0 / SPEED_PERCENT, std::pow(2.0, SEMITONES / 12));
  constexpr int LARGEST = 16384;
  stretcher.setMaxProcessSize(LARGEST);
  juce::AudioBuffer<float> output(2, LARGEST);
  for (int at = 0; at < input.getNumSamples();) {
    const int n = std::min({int(std::max<size_t>(stretcher.getSamplesRequired(), 512)), LARGEST,
                            input.getNumSamples() - at});
    const float* channels[2] = {input.getReadPointer(0, at), input.getReadPointer(1, at)};
    stretcher.process(channels, size_t(n), at + n == input.getNumSamples());
    at += n;
    for (int a; (a = stretcher.available()) > 0;)
      stretcher.retrieve(output.getArrayOfWritePointers(), size_t(std::min(a, LARGEST)));
  }
  return {orv::benchmark::seconds(Clock::now() - start), threadCpuSeconds() - cpu};
}

juce::int64 lengthOf(const juce::File& file) {
  juce::AudioFormatManager formats;
  formats.registerBasicFormats();
  std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
  return reader ? reader->lengthInSamples : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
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
    std::printf("%s (%d s) at %.0f%% speed, %+.0f semitones, %d runs taking turns.\n",
                track.getFileName().toRawUTF8(), TRACK_SECONDS, SPEED_PERCENT, SEMITONES, runs);
    std::printf("Reference: %s\n\n", orv::benchmark::joined(command).c_str());
    std::fflush(stdout);

    orv::drav::initialize(nullptr);
    Runs inMemory, loading, tool, plain;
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
        inMemory.add(exportOnce(&instance, &chooser, track, true));
        loading.add(exportOnce(&instance, &chooser, track, false));
        const Timing t = orv::benchmark::timeCommandFully(command);
        if (t.wall < 0) {
          std::printf("Couldn't run rubberband (Debian package rubberband-cli)\n");
          return 1;
        }
        tool.add(t.wall, t.cpu);
        const Timing p = plainStretcher(track);
        plain.add(p.wall, p.cpu);
      }
      orv::gui::dialog::setDialogs(nullptr);
      instance.shutdown();
    }
    orv::drav::shutdown(nullptr);

    if (inMemory.failed() || loading.failed()) {
      std::printf("An export failed\n");
      return 1;
    }
    std::printf("%-28s %9s %9s %9s %9s %9s %9s %9s\n", "", "wall s", "best", "cpu s", "best",
                "message", "fill", "writer");
    const auto row = [](const char* name, const Runs& r) {
      std::printf("%-28s %9.2f %9.2f %9.2f %9.2f %9.3f %9.3f %9.2f\n", name, median(r.wall),
                  best(r.wall), median(r.cpu), best(r.cpu), median(r.messageCpu), median(r.fillCpu),
                  median(r.endedCpu));
    };
    row("export, track in memory", inMemory);
    row("export, right after opening", loading);
    row("rubberband tool", tool);
    row("Rubber Band alone, in memory", plain);
    std::printf("frames out: ours %lld, the tool's %lld\n", static_cast<long long>(lengthOf(ours)),
                static_cast<long long>(lengthOf(theirs)));
    std::printf("%-28s %9.2f %9.2f (medians, best)\n", "ratio in memory / tool",
                median(inMemory.wall) / median(tool.wall), best(inMemory.wall) / best(tool.wall));
    std::printf("%-28s %9.2f %9.2f (medians, best)\n", "ratio after opening / tool",
                median(loading.wall) / median(tool.wall), best(loading.wall) / best(tool.wall));
    std::printf("%-28s %9.2f %9.2f (medians, best)\n", "cpu in memory / tool",
                median(inMemory.cpu) / median(tool.cpu), best(inMemory.cpu) / best(tool.cpu));
    std::printf("%-28s %9.2f %9.2f (medians, best)\n", "cpu after opening / tool",
                median(loading.cpu) / median(tool.cpu), best(loading.cpu) / best(tool.cpu));
    std::printf("%-28s %9.2f %9.2f (medians, best)\n", "cpu Rubber Band alone / tool",
                median(plain.cpu) / median(tool.cpu), best(plain.cpu) / best(tool.cpu));
    std::printf("%-28s %9.2f %9.2f (medians, best)\n", "writer cpu after opening / tool",
                median(loading.endedCpu) / median(tool.cpu),
                best(loading.endedCpu) / best(tool.cpu));
    std::printf(
        "message: the message thread's processor seconds, fill: the fill thread's,\n"
        "writer: the threads that ended meanwhile (the writing thread), all from the\n"
        "file accepted to the export opened as the track; load %s\n",
        juce::File("/proc/loadavg").loadFileAsString().trim().toRawUTF8());
  }
  return 0;
}
