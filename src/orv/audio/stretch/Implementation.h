#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/base/SampleTime.h"

namespace orv {
namespace audio {
namespace stretch {

// The speed slider's range, in percent: what a stored speed is held to.
constexpr double MINIMUM_SPEED_PERCENT = 5.0;
constexpr double MAXIMUM_SPEED_PERCENT = 200.0;
// Sample rates outside this range are refused: no device, or a stored rate of 0.
constexpr SampleRate MINIMUM_SAMPLE_RATE = 8000.0;
constexpr SampleRate MAXIMUM_SAMPLE_RATE = 384000.0;

bool isUsableSampleRate(SampleRate rate);
// The speed in percent that a record asks for, held to the slider's range (100 when unset or
// not a number).
double speedPercent(const Stretch& stretch);
// Output samples per track sample.
double timeScale(const StretchParameters& parameters);
// The stretcher's pitch scale: the transposition, with the master tune, times the ratio of
// the input rate to the output rate.
double pitchScale(const StretchParameters& parameters);
// The parameters with unusable sample rates replaced by the default rate.
StretchParameters usable(const StretchParameters& parameters);

// Changes the speed and the pitch of the audio read from a source, and converts it from the
// track's sample rate to the output's.
//
// The setters run on control threads (record updates, the message thread) and may be slow.
// getNextAudioBlock runs on the thread that produces the sound (a read-ahead's worker, which
// waits for a setter, or the audio thread when the ring runs short, which only tries the locks
// and gives silence rather than wait; see RubberBand and ReadAhead).
class Implementation {
 public:
  // Any thread.
  Implementation(juce::PositionableAudioSource* source, const StretchParameters& parameters);
  virtual ~Implementation();

  // Fills the block with stretched audio. The buffer must have at least two channels. The
  // producing thread.
  virtual void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) = 0;
  // Once, before the first block, on the thread that built it.
  virtual void init() = 0;
  // True when the audio can be passed through untouched. Any thread.
  virtual bool canBypass() const = 0;
  // Reacts to a change of the parameters; called with lock_ held, on a control thread.
  virtual void stretchChanged() = 0;
  // Forgets the audio buffered inside: the next block starts from the source's position.
  // Safe from any thread, the audio thread included.
  virtual void reset() = 0;
  // The samples that the source is giving break off at `offset` into the block being read:
  // what follows does not continue what came before (a loop's wrap, a gap skipped). Called
  // from inside the source's getNextAudioBlock; from anywhere else it is a reset().
  virtual void sourceBreak(int offset) = 0;
  // The source's samples have been passed on untouched (the bypass) and the next block is to
  // be stretched: a reset after which the stretcher may come in gradually over them. Called on
  // the audio thread before that block.
  virtual void followBypass() { reset(); }
  // The output still owed for the source's samples read so far: what the next blocks give
  // before any sample read from here on is heard, in output samples. Only while no block is
  // being produced.
  virtual double held() const { return 0.0; }

  // What a read-ahead made at the settings being changed and still holds (see
  // ReadAhead::cut): `frames` holds `behind` frames up to the point where the change could be
  // heard, then up to `dropped` frames from there on, which the ring drops if the change is
  // taken over from that point; `bypassed` of the frames up to the ring's end are the source's
  // own, passed on untouched as one run. An implementation that can make the frame at that
  // point next, at the new settings, says so in `taken`.
  struct Offer {
    const juce::AudioBuffer<float>* frames = nullptr;
    int behind = 0;
    int dropped = 0;
    juce::int64 bypassed = 0;
    bool taken = false;
  };

  // Control threads. With `offer`, the change may be taken over from the point it gives.
  void setStretch(const Stretch& stretch, Offer* offer = nullptr);
  void setOutputSampleRate(SampleRate rate);
  void setMasterTune(double cents, Offer* offer = nullptr);
  void setInputSampleRate(SampleRate rate);

  // Any thread.
  double timeScale() const { return timeScale_.load(std::memory_order_acquire); }
  StretchParameters stretch() const;

  // Where the input is read; not owned. Only while no block is being produced.
  void setSource(juce::PositionableAudioSource* source) { source_ = source; }

 protected:
  // Largest number of input samples read at once.
  static constexpr int INPUT_SIZE = 16384;

  // Stores the parameters' time scale and calls stretchChanged; with lock_ held.
  void parametersChanged();

  juce::CriticalSection lock_;
  StretchParameters parameters_;
  juce::PositionableAudioSource* source_;
  juce::AudioBuffer<float> input_;
  juce::AudioSourceChannelInfo inputInfo_;
  // The offer of the change under way, for stretchChanged; null otherwise.
  Offer* offered_ = nullptr;

 private:
  std::atomic<double> timeScale_{1.0};

  JUCE_DECLARE_NON_COPYABLE(Implementation)
};

}  // namespace stretch
}  // namespace audio
}  // namespace orv
