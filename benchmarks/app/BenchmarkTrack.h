#pragma once

// The application's benchmarks' set-up: the real instance, started as the application starts
// it, and the track it opens: a 16-bit stereo WAV at 44100 Hz, a sine on the left channel and
// silence on the right.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

#include "orv/drav/Components.h"
#include "orv/drav/CurrentFile.h"
#include "orv/drav/Hooks.h"
#include "orv/drav/Instance.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/widget/waveform/Waveform.h"

// Writes "track.wav" of `seconds` at `rate` into `directory`.
inline juce::File makeTrack(const juce::File& directory, int seconds, int rate = 44100) {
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

// The record store with the program's record types, from its start-up to its shutdown.
struct ProgramStore {
  ProgramStore() { orv::drav::initialize(nullptr); }
  ~ProgramStore() { orv::drav::shutdown(nullptr); }
};

// The real instance on the program's store, started; shut down, and then the store, when it
// goes. JUCE must be initialised for as long as it lives.
struct BenchmarkInstance {
  BenchmarkInstance() {
    instance.init();
    instance.startup();
  }
  ~BenchmarkInstance() { instance.shutdown(); }

  // Shows the main layout on the desktop, the waveform at `width` x `height`: its own size,
  // whatever the layout gives it (the layout runs again only on a resize). Null, showing
  // nothing, without a waveform.
  orv::widget::waveform::Waveform* showWaveform(int width, int height) {
    orv::widget::waveform::Waveform* waveform = instance.components_->waveform_;
    juce::Component* top = instance.components_->topComponent_.get();
    if (!waveform || !top)
      return nullptr;
    top->setBounds(0, 0, width + 400, height + 400);
    top->addToDesktop(0);
    top->setVisible(true);
    waveform->setBounds(waveform->getX(), waveform->getY(), width, height);
    return waveform;
  }

  // Makes the track of `seconds` in `directory` and opens it as the current file.
  orv::util::file::VirtualFile open(const juce::File& directory, int seconds) {
    const auto file = orv::util::file::toVirtualFile(makeTrack(directory, seconds), false);
    instance.currentFile_->setVirtualFile(file, false);
    return file;
  }

  ProgramStore store;  // made first, gone last
  orv::drav::Instance instance{nullptr};
};
