// Two costs of the current track on the real instance with its threads running.
//
// The switch: between two ten-minute tracks, a WAV and an MP3 whose thumbnails are cached,
// while the old one is still being read into memory (100 ms after it opened), from
// setVirtualFile to its return, against the part that cannot be avoided: the music file reader
// made for the same track plus BufferFiller::setReader alone. Target: at most 50 ms more.
//
// The position: CurrentTime::setTime across a track with 2000 loop points, a position every
// 10 ms of track time as the "timer" thread gives them, so that "time_is_close_to_loop_point"
// changes as loop points pass; plain, and with a next segment to watch for. Target: under
// 0.2 ms a call.
//
//   xvfb-run -a taskset -c N switch_benchmark
//
// The record store and the tracks live in a temporary HOME; the tracks are made by sox and lame.

#include <glog/logging.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchmarkHome.h"
#include "orv/audio/util/BufferFiller.h"
#include "orv/data/Proto.h"
#include "orv/drav/CurrentFile.h"
#include "orv/drav/CurrentTime.h"
#include "orv/drav/Hooks.h"
#include "orv/drav/Instance.h"
#include "orv/music/MusicFileReader.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/widget/waveform/Viewport.pb.h"

namespace {

using Clock = std::chrono::steady_clock;
using orv::util::file::VirtualFile;
using orv::widget::waveform::Viewport;

const int RATE = 44100;
const int MINUTES = 10;
const int SWITCHES = 10;  // into each track
const int FILLING_MS = 100;
const int LOOP_POINTS = 2000;
const double SWITCH_TARGET_MS = 50.0;
const double SET_TIME_TARGET_MS = 0.2;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool run(const juce::StringArray& command) {
  juce::ChildProcess process;
  if (!process.start(command, 0))
    return false;
  return process.waitForProcessToFinish(600000) && process.getExitCode() == 0;
}

// Ten minutes of a sweep with a little noise, 16-bit stereo at 44100 Hz.
juce::File makeWav(const juce::File& directory, const juce::String& name) {
  const juce::File file = directory.getChildFile(name);
  run({"sox", "-R", "-n", "-r", juce::String(RATE), "-c", "2", "-b", "16", file.getFullPathName(),
       "synth", juce::String(MINUTES * 60), "sine", "200-4000", "vol", "0.5"});
  return file;
}

juce::File makeMp3(const juce::File& directory, const juce::String& name) {
  const juce::File wav = makeWav(directory, name + ".wav");
  const juce::File file = directory.getChildFile(name);
  run({"lame", "--quiet", wav.getFullPathName(), file.getFullPathName()});
  wav.deleteFile();
  return file;
}

void pump(int milliseconds) {
  juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Opens the track and lets the fill thread read all of it, so that its thumbnail is cached.
bool readWhole(orv::drav::Instance& instance, const VirtualFile& track) {
  instance.currentFile_->setVirtualFile(track, false);
  if (instance.currentFile_->isEmpty())
    return false;
  const auto limit = Clock::now() + std::chrono::minutes(5);
  while (instance.fillerThread_->isThreadRunning() && Clock::now() < limit)
    pump(50);
  return instance.bufferFiller_->reader().isFull();
}

// What any switch to the track must do: its reader, and the track in memory sized for it.
double referenceMs(orv::audio::util::BufferFiller* filler, const VirtualFile& track) {
  const auto start = Clock::now();
  orv::music::MusicFileReader reader(track);
  filler->setReader(track, reader.reader().release());
  return ms(Clock::now() - start);
}

// Mean milliseconds of a setTime call, a position every 10 ms of track time, over the track.
double setTimeMs(orv::drav::CurrentTime* time, orv::SampleTime length) {
  const orv::SampleTime step = RATE / 100;
  int calls = 0;
  const auto start = Clock::now();
  for (orv::SampleTime t = 0; t < length; t += step, ++calls)
    time->setTime(t);
  return ms(Clock::now() - start) / calls;
}

}  // namespace

int main() {
  const BenchmarkHome benchmarkHome("switch_benchmark", 3);
  const juce::File& home = benchmarkHome.dir();
  int result = 0;
  {
    juce::ScopedJuceInitialiser_GUI juce;
    orv::drav::initialize(nullptr);
    {
      std::printf("making two %d-minute tracks...\n", MINUTES);
      std::fflush(stdout);
      const juce::File directory = home.getChildFile("music");
      directory.createDirectory();
      const VirtualFile tracks[] = {
          orv::util::file::toVirtualFile(makeWav(directory, "track.wav"), false),
          orv::util::file::toVirtualFile(makeMp3(directory, "track.mp3"), false)};
      const char* const names[] = {"WAV", "MP3"};

      orv::drav::Instance instance(nullptr);
      instance.init();
      instance.startup();
      for (const auto& track : tracks) {
        if (!readWhole(instance, track)) {
          std::printf("couldn't read %s\n", track.DebugString().c_str());
          return 1;
        }
      }

      std::vector<double> switches[2], references[2];
      orv::audio::util::BufferFiller reference;
      for (int i = 0; i < 2 * SWITCHES; ++i) {
        const int to = i % 2;
        // The old track opens and is being read when the switch comes.
        instance.currentFile_->setVirtualFile(tracks[1 - to], false);
        pump(FILLING_MS);
        if (!instance.fillerThread_->isThreadRunning())
          std::printf("the old track was no longer being read\n");
        const auto start = Clock::now();
        instance.currentFile_->setVirtualFile(tracks[to], false);
        switches[to].push_back(ms(Clock::now() - start));
        pump(FILLING_MS);
        references[to].push_back(referenceMs(&reference, tracks[to]));
      }
      std::printf(
          "switch while the old track fills, from setVirtualFile to its return, median "
          "of %d (ms):\n",
          SWITCHES);
      for (int to = 0; to < 2; ++to) {
        const double s = median(switches[to]), r = median(references[to]);
        std::printf(
            "  to the %s: switch %7.2f  reader + setReader %7.2f  more %7.2f  (target "
            "%.0f)\n",
            names[to], s, r, s - r, SWITCH_TARGET_MS);
        if (s - r > SWITCH_TARGET_MS)
          result = 2;
      }

      // The WAV with 2000 loop points over it, stopped, the view on the whole track.
      instance.currentFile_->setVirtualFile(tracks[0], false);
      pump(FILLING_MS);
      Viewport viewport = orv::data::getProto<Viewport>(tracks[0]);
      auto* list = viewport.mutable_loop_points();
      list->clear_loop_point();
      const orv::SampleTime length = list->length();
      for (int i = 0; i < LOOP_POINTS; ++i)
        list->add_loop_point()->set_time(i * (length / LOOP_POINTS));
      orv::data::setProto(viewport, tracks[0], orv::data::NOT_UNDOABLE);
      pump(500);
      orv::drav::CurrentTime* time = instance.currentTime_.get();
      const double plain = setTimeMs(time, length);
      // A segment near the end that the positions reach only at the last.
      time->setNextSegment(LOOP_POINTS - 1);
      const double watching = setTimeMs(time, length);
      std::printf(
          "setTime with %d loop points, mean per call (ms): plain %.5f, watching for a "
          "next segment %.5f  (target %.1f)\n",
          LOOP_POINTS, plain, watching, SET_TIME_TARGET_MS);
      if (std::max(plain, watching) > SET_TIME_TARGET_MS)
        result = 2;
      instance.shutdown();
    }
    orv::drav::shutdown(nullptr);
  }
  return result;
}
