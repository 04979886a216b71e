#pragma once

#include <atomic>
#include <memory>

#include "orv/audio/stretch/Implementation.h"

namespace RubberBand {
class RubberBandStretcher;
}

namespace orv {
namespace audio {
namespace stretch {

// The Rubber Band real-time stretcher.
//
// A change of output or input rate builds a new stretcher on the calling thread, warms it up
// there so that it has grown every buffer it will need, and swaps it in; any other change
// retunes the stretcher in place, also on the calling thread, between two blocks. Either holds
// stretcherLock_ only briefly; the audio thread only ever tries it, a bounded number of
// times, and would give a silent block rather than wait. So the audio thread allocates
// nothing, not in the blocks after a retune or a restart either.
//
// The stretcher starts afresh whenever its input stops following on: after a seek (noticed
// from the source's position, or told through reset()) whatever it holds is dropped; at a
// break inside the input (sourceBreak) it first plays out what came before the break.
class RubberBand : public Implementation {
 public:
  RubberBand(juce::PositionableAudioSource* source, const StretchParameters& parameters);
  ~RubberBand() override;

  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
  void init() override;
  bool canBypass() const override;
  void stretchChanged() override;
  void reset() override;
  void sourceBreak(int offset) override;

  // The time ratio and pitch scale last given to the stretcher (0 before the first one).
  double timeRatio() const { return timeRatio_.load(std::memory_order_acquire); }
  double pitchScale() const { return pitchScale_.load(std::memory_order_acquire); }
  // The output rate the current stretcher was built for (0 before the first one).
  SampleRate stretcherRate() const;

 private:
  // The rest run on the audio thread with stretcherLock_ held.
  void produce(const juce::AudioSourceChannelInfo& info);
  // A fresh start, keeping the input that waits to go in.
  void restart();
  // A fresh start from wherever the source now is (after a seek).
  void startOver();
  // Feeds `count` samples of the input buffer from `start`.
  void process(int start, int count, bool final);
  // Reads the next input from the source and feeds it, up to a break in it.
  void readAndProcess();

  juce::CriticalSection stretcherLock_;
  // Written under both lock_ and stretcherLock_; used by the audio thread under the latter.
  std::unique_ptr<::RubberBand::RubberBandStretcher> stretcher_;
  SampleRate stretcherRate_ = 0;  // under lock_
  double warmedRateRatio_ = 0;    // input over output rate the stretcher was warmed up for

  std::atomic<double> timeRatio_{0.0};
  std::atomic<double> pitchScale_{0.0};

  std::atomic<bool> resetPending_{false};

  // Which thread is reading the source just now, so that sourceBreak knows a break inside
  // the input from a seek elsewhere.
  std::atomic<juce::Thread::ThreadID> readingThread_{nullptr};
  int breakOffset_ = -1;

  // Audio-thread state, under stretcherLock_. After a restart, silence still to feed in and
  // output still to drop so that the output lines up with the input.
  size_t padRemaining_ = 0;
  size_t delayRemaining_ = 0;
  // Playing out what came before a break; then the input from pendingStart_ for
  // pendingCount_ samples goes into the restarted stretcher.
  bool draining_ = false;
  int pendingStart_ = 0;
  int pendingCount_ = 0;
  // Where the last read left the source (-1: nothing read since the restart), to notice seeks.
  juce::int64 lastReadEnd_ = -1;
  juce::AudioBuffer<float> silence_;

  std::atomic<bool> reportedNoStretcher_{false};
};

}  // namespace stretch
}  // namespace audio
}  // namespace orv
