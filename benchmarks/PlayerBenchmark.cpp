// The player's chain rendering a track offline at 75% speed and 2 semitones up, against the
// rubberband command-line tool doing the same with the same engine options, the two run in
// turn: wall-clock and processor time of each, median and best of the runs, and their ratios.
// Pin it to one core (taskset -c N) so that both sides run there.
//
// The chain is the player's own (level, stereo, stretcher, selection, timer, the track in
// memory), built without a device and pulled in device-sized blocks; its time includes reading
// the WAV file into memory and writing the result as a 16-bit WAV file, as the tool's does.
//
//   player_benchmark [input.wav, default a 3-minute test file] [runs, default 5]

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchmarkAudio.h"
#include "BenchmarkRecords.h"
#include "orv/audio/PlayState.pb.h"
#include "orv/audio/source/Player.h"
#include "orv/audio/source/Stereo.pb.h"
#include "orv/audio/source/Timer.h"
#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/audio/util/BufferedReader.h"
#include "orv/audio/util/Gain.pb.h"
#include "orv/data/DataCenter.h"
#include "orv/util/MessageMaker.h"
#include "orv/widget/waveform/Viewport.pb.h"

namespace {

using orv::benchmark::Clock;
using orv::benchmark::Timing;

constexpr int TRACK_SECONDS = 180;
constexpr double SPEED_PERCENT = 75;
constexpr double SEMITONES = 2;
constexpr int BLOCK = 512;

struct Render {
  Timing total;
  double loadWall = 0;
  juce::int64 frames = 0;
};

Render renderThroughChain(const juce::File& input, const juce::File& output) {
  Render result;
  const double cpuStart = orv::benchmark::processCpuSeconds();
  const auto start = Clock::now();

  juce::AudioFormatManager formats;
  formats.registerBasicFormats();
  orv::audio::util::BufferedReaderImpl<short, 2> track;
  juce::AudioFormatReader* reader = formats.createReaderFor(input);
  if (!reader)
    return result;
  const double rate = reader->sampleRate;
  track.setReader(reader);
  while (track.fillNextBlock() > 0) {
  }
  result.loadWall = orv::benchmark::seconds(Clock::now() - start);

  orv::audio::source::Player player(nullptr);
  player.timer()->setSource(track.makeSource());
  player(orv::widget::waveform::Viewport());  // the whole track
  orv::audio::stretch::Stretch stretch;
  stretch.set_time_percent(SPEED_PERCENT);
  stretch.set_semitone_shift(SEMITONES);
  player(stretch);

  output.deleteFile();
  auto stream = std::make_unique<juce::FileOutputStream>(output);
  std::unique_ptr<juce::AudioFormatWriter> writer(
      juce::WavAudioFormat().createWriterFor(stream.get(), rate, 2, 16, {}, 0));
  if (!writer)
    return result;
  stream.release();  // the writer owns it now

  juce::AudioBuffer<float> buffer(2, BLOCK);
  const juce::int64 total = player.level()->getTotalLength();
  for (juce::int64 done = 0; done < total; done += BLOCK) {
    const int n = int(std::min<juce::int64>(BLOCK, total - done));
    player.level()->getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 0, n));
    writer->writeFromAudioSampleBuffer(buffer, 0, n);
  }
  writer.reset();
  result.frames = total;
  result.total = {orv::benchmark::seconds(Clock::now() - start),
                  orv::benchmark::processCpuSeconds() - cpuStart};
  return result;
}

juce::int64 lengthOf(const juce::File& file) {
  juce::AudioFormatManager formats;
  formats.registerBasicFormats();
  std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
  return reader ? reader->lengthInSamples : -1;
}

// The median and the best of some timings, wall-clock and processor time each on its own.
std::pair<Timing, Timing> medianAndBest(const std::vector<Timing>& timings) {
  std::vector<double> wall, cpu;
  for (const Timing& t : timings) {
    wall.push_back(t.wall);
    cpu.push_back(t.cpu);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  const auto median = [](const std::vector<double>& x) {
    const size_t n = x.size();
    return n % 2 ? x[n / 2] : 0.5 * (x[n / 2 - 1] + x[n / 2]);
  };
  return {{median(wall), median(cpu)}, {wall.front(), cpu.front()}};
}

}  // namespace

int main(int argc, char** argv) {
  registerPlayerRecordTypes();
  std::vector<std::unique_ptr<juce::TemporaryFile>> temporaries;
  const juce::File input = orv::benchmark::inputFile(
      argc, argv, 1, ".wav", &temporaries,
      [](const juce::File& file) {
        juce::WavAudioFormat wav;
        return orv::benchmark::writeTestAudio(file, wav, 0, TRACK_SECONDS);
      },
      TRACK_SECONDS);
  if (input == juce::File())
    return 1;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

  juce::TemporaryFile ours(".wav"), theirs(".wav");
  const std::vector<std::string> command =
      orv::benchmark::rubberbandCommand(input, theirs.getFile(), SPEED_PERCENT, SEMITONES);

  std::printf("%s at %.0f%% speed, %+.0f semitones, %d runs of each in turn.\n",
              input.getFileName().toRawUTF8(), SPEED_PERCENT, SEMITONES, runs);
  std::printf("Reference: %s\n\n", orv::benchmark::joined(command).c_str());
  std::fflush(stdout);  // the tool reports its ratios on the standard error stream

  std::vector<Timing> chain, tool;
  Render render;
  for (int run = 0; run < runs; ++run) {
    render = renderThroughChain(input, ours.getFile());
    if (render.frames == 0) {
      std::printf("Couldn't render %s\n", input.getFullPathName().toRawUTF8());
      return 1;
    }
    chain.push_back(render.total);
    const Timing t = orv::benchmark::timeCommandFully(command);
    if (t.wall < 0) {
      std::printf("Couldn't run rubberband (Debian package rubberband-cli)\n");
      return 1;
    }
    tool.push_back(t);
  }

  const auto [chainMedian, chainBest] = medianAndBest(chain);
  const auto [toolMedian, toolBest] = medianAndBest(tool);
  std::printf("%-20s %9s %9s %9s %9s %12s\n", "", "wall med", "best", "cpu med", "best",
              "frames out");
  std::printf("%-20s %9.2f %9.2f %9.2f %9.2f %12lld  (reading into memory %.2f s)\n",
              "player chain", chainMedian.wall, chainBest.wall, chainMedian.cpu, chainBest.cpu,
              static_cast<long long>(lengthOf(ours.getFile())), render.loadWall);
  std::printf("%-20s %9.2f %9.2f %9.2f %9.2f %12lld\n", "rubberband tool", toolMedian.wall,
              toolBest.wall, toolMedian.cpu, toolBest.cpu,
              static_cast<long long>(lengthOf(theirs.getFile())));
  std::printf("%-20s %9.2f %9.2f %9.2f %9.2f\n", "ratio chain / tool",
              chainMedian.wall / toolMedian.wall, chainBest.wall / toolBest.wall,
              chainMedian.cpu / toolMedian.cpu, chainBest.cpu / toolBest.cpu);
  return 0;
}
