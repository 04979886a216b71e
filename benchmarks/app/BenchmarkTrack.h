#pragma once

// The track the application's benchmarks open: a 16-bit stereo WAV at 44100 Hz, a sine on the
// left channel and silence on the right.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

// Writes "track.wav" of `seconds` into `directory`.
inline juce::File makeTrack(const juce::File& directory, int seconds) {
  constexpr int rate = 44100;
  const juce::File file = directory.getChildFile("track.wav");
  juce::AudioBuffer<float> buffer(2, rate);
  for (int i = 0; i < rate; ++i)
    buffer.setSample(0, i, 0.5f * std::sin(i * 0.0627f)), buffer.setSample(1, i, 0.0f);
  juce::WavAudioFormat wav;
  std::unique_ptr<juce::AudioFormatWriter> writer(
      wav.createWriterFor(new juce::FileOutputStream(file), rate, 2, 16, {}, 0));
  for (int s = 0; s < seconds; ++s)
    writer->writeFromAudioSampleBuffer(buffer, 0, rate);
  return file;
}
