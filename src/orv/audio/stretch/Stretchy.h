#pragma once

#include <memory>

#include "orv/audio/source/Wrappy.h"
#include "orv/audio/stretch/Implementation.h"

namespace orv {
namespace audio {
namespace stretch {

// The playback chain's element for speed, pitch and sample-rate conversion. Positions and
// lengths above it are in output samples, those of the wrapped source in track samples.
//
// Everything below it works in stereo: a block with fewer channels is produced in a stereo
// buffer of its own and mixed down.
class Stretchy : public source::Wrappy {
 public:
  // The implementation reads from `source`, which this object owns.
  Stretchy(juce::PositionableAudioSource* source, std::unique_ptr<Implementation> implementation);
  ~Stretchy() override;

  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
  void setNextReadPosition(juce::int64 position) override;
  juce::int64 getNextReadPosition() const override;
  juce::int64 getTotalLength() const override;
  void setSource(juce::PositionableAudioSource* source) override;

  Implementation* implementation() const { return implementation_.get(); }

  // The settings, passed to the implementation.
  void setStretch(const Stretch& stretch) { implementation_->setStretch(stretch); }
  void setOutputSampleRate(SampleRate rate) { implementation_->setOutputSampleRate(rate); }
  void setMasterTune(double cents) { implementation_->setMasterTune(cents); }
  void setInputSampleRate(SampleRate rate) { implementation_->setInputSampleRate(rate); }

  // To be called after the source below was moved other than through this object (a seek or
  // a jump of the selection): the audio buffered from before is dropped. Safe from any thread.
  void reset() { implementation_->reset(); }
  // To be called from inside the source's getNextAudioBlock when the samples it is giving
  // break off at `offset` into that block (a wrap to the selection's first range, a gap
  // skipped): what came before is played out, then the stretcher goes on afresh. Called from
  // anywhere else it is reset().
  void sourceBreak(int offset) { implementation_->sourceBreak(offset); }

 private:
  // Fills a block of at least two channels, with lock_ held.
  void produce(const juce::AudioSourceChannelInfo& info);

  std::unique_ptr<Implementation> implementation_;
  juce::AudioBuffer<float> stereo_;
  // The last block was passed through untouched.
  bool bypassed_ = false;
};

}  // namespace stretch
}  // namespace audio
}  // namespace orv
