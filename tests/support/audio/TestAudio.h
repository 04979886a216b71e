#pragma once

// Real audio files for the audio tests, made with sox and lame, and ways to compare what a
// reader decodes with what was encoded.

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

#include "Harness.h"

namespace orv {
namespace test {

// Runs a command; true when it exited with 0. Its output is added to the failure message.
inline ::testing::AssertionResult runCommand(const juce::StringArray& command) {
  juce::ChildProcess process;
  if (!process.start(command))
    return ::testing::AssertionFailure() << "couldn't start " << command.joinIntoString(" ");
  const auto output = process.readAllProcessOutput();
  if (!process.waitForProcessToFinish(60000) || process.getExitCode() != 0)
    return ::testing::AssertionFailure() << command.joinIntoString(" ") << ": " << output;
  return ::testing::AssertionSuccess();
}

inline juce::File audioDirectory() {
  auto dir = homeDirectory().getChildFile("audio");
  dir.createDirectory();
  return dir;
}

// The synthesised sound of the audio files below: a rising sweep in every channel, which
// unlike a steady tone lines up with a copy of itself at one delay only.
inline juce::StringArray sweep() { return {"sine", "200-4000"}; }

// A file made by sox from `synth` (sox's synth arguments, one set per channel or one for all)
// at `volume`. `options` are sox's output options ("-b", "16", "-t", "wav", ...).
inline juce::File makeAudio(const juce::String& name, double rate, int channels, double seconds,
                            const juce::StringArray& options = {},
                            const juce::StringArray& synth = sweep(), double volume = 0.5) {
  const auto file = audioDirectory().getChildFile(name);
  juce::StringArray command{
      "sox", "-R", "-n", "-r", juce::String(rate), "-c", juce::String(channels)};
  command.addArray(options);
  command.addArray({file.getFullPathName(), "synth", juce::String(seconds)});
  command.addArray(synth);
  command.addArray({"vol", juce::String(volume)});
  EXPECT_TRUE(runCommand(command));
  return file;
}

// The same as an MP3 made by lame, which writes the encoder delay and padding into the file
// so that a decoder can give back exactly the samples that went in. The 16-bit WAV it was
// encoded from is `name` with ".wav" appended.
inline juce::File makeMp3(const juce::String& name, double rate, int channels, double seconds,
                          const juce::StringArray& synth = sweep(), double volume = 0.5) {
  const auto wav = makeAudio(name + ".wav", rate, channels, seconds, {"-b", "16"}, synth, volume);
  const auto file = audioDirectory().getChildFile(name);
  EXPECT_TRUE(runCommand({"lame", "--quiet", wav.getFullPathName(), file.getFullPathName()}));
  return file;
}

inline std::unique_ptr<juce::AudioBuffer<float>> readAll(juce::AudioFormatReader& reader) {
  auto buffer = std::make_unique<juce::AudioBuffer<float>>(int(reader.numChannels),
                                                           int(reader.lengthInSamples));
  EXPECT_TRUE(reader.read(buffer.get(), 0, int(reader.lengthInSamples), 0, true, true));
  return buffer;
}

// The normalised correlation of `a` from `lag` on with `b` from 0 on, over the overlap.
inline double correlation(const float* a, int sizeA, const float* b, int sizeB, int lag) {
  double ab = 0, aa = 0, bb = 0;
  for (int i = 0; i + lag < sizeA && i < sizeB; ++i) {
    ab += double(a[i + lag]) * b[i];
    aa += double(a[i + lag]) * a[i + lag];
    bb += double(b[i]) * b[i];
  }
  return (aa > 0 && bb > 0) ? ab / std::sqrt(aa * bb) : 0;
}

struct Match {
  int lag = 0;
  double correlation = 0;
};

// The delay of `decoded` against `source` (up to maxLag samples) at which channel `channel`
// of both correlates best.
inline Match bestMatch(const juce::AudioBuffer<float>& decoded,
                       const juce::AudioBuffer<float>& source, int channel, int maxLag) {
  Match best;
  for (int lag = 0; lag <= maxLag; ++lag) {
    const auto c = correlation(decoded.getReadPointer(channel), decoded.getNumSamples(),
                               source.getReadPointer(channel), source.getNumSamples(), lag);
    if (c > best.correlation)
      best = {lag, c};
  }
  return best;
}

}  // namespace test
}  // namespace orv
