#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

#include "orv/base/SampleTime.h"

namespace RubberBand {
class RubberBandStretcher;
}

namespace orv {
namespace audio {
namespace stretch {

// The Rubber Band stretchers of one RubberBand: the current one, being heard; the spare, kept
// ready to start at a break; a retired one, faded out after a new rate came in, left for a
// control thread to delete. It builds them, warms them up (so that the audio thread never
// meets a buffer they have yet to grow), tunes them, and, for a new input rate, builds on the
// "Stretcher builder" thread and has the owner swap the new one in there. The outgoing
// stretcher of a fade is the CrossFade's while it plays out, and comes back here after it.
//
// Locks: the owner's settings lock (the implementation's lock_) is taken before its
// stretcher lock, never after it. The stretchers are written with both held and used by the
// producing thread with the stretcher lock held; the rates are under the settings lock.
class Stretchers {
 public:
  using Stretcher = ::RubberBand::RubberBandStretcher;

  // Silence fed at most at once: the start pad after a restart goes in in pieces this long.
  static constexpr int SILENCE_SIZE = 2048;

  // What a stretcher is built for: the output rate, the ratio of input to output rate, and
  // its time ratio and pitch scale.
  struct Settings {
    SampleRate rate = 0;
    double rateRatio = 0;
    double timeRatio = 1;
    double pitchScale = 1;
  };

  // What the builder thread asks of the set's owner.
  class Owner {
   public:
    virtual ~Owner() = default;
    // The settings now, with the settings lock held.
    virtual Settings settings() const = 0;
    // Whether a fade has an outgoing stretcher at work (the spare's place is empty then),
    // with both locks held.
    virtual bool fadingOut() const = 0;
    // Swaps in the stretcher awaited, built for `settings`, with the settings lock held.
    virtual void swapIn(std::unique_ptr<Stretcher> fresh, std::unique_ptr<Stretcher> spare,
                        const Settings& settings) = 0;
  };

  // `options` are Rubber Band's construction options; without `warmUp` the stretchers are
  // built cold. Inputs of up to `largestInput` samples. Any thread.
  Stretchers(Owner& owner, juce::CriticalSection& settingsLock,
             juce::CriticalSection& stretcherLock, int options, bool warmUp, int largestInput);
  // Stops the builder thread, waiting for a build under way. The thread that owns the
  // RubberBand.
  ~Stretchers();
  void stop();

  // A stretcher for `settings`, warmed up unless built cold; on a thread that may allocate
  // and wait (a control thread or the builder).
  std::unique_ptr<Stretcher> build(const Settings& settings) const;
  bool warmsUp() const { return warmUp_; }
  // Feeds `count` samples of `input` from `start` to `stretcher`. The thread using it.
  static void process(Stretcher& stretcher, const juce::AudioBuffer<float>& input, int start,
                      int count);

  // The stretchers. The producing thread with the stretcher lock held, or a control thread
  // with both locks held (as for every method below unless it says otherwise).
  Stretcher* current() const { return current_.get(); }
  Stretcher* spare() const { return spare_.get(); }
  bool spareTuned() const { return spareTuned_; }
  // `fresh` becomes the current stretcher, at pitch scale `pitchScale`, and `spare` the spare,
  // and the set no longer awaits one; the spare and the retired one they replace go to
  // `gone[0..1]`, to be deleted outside the locks, and the current one is handed back. A
  // control thread or the builder. Then, with the settings lock alone, installed(): the rates
  // they were built for and the thread that built them; the spare is built next if none came.
  std::unique_ptr<Stretcher> install(std::unique_ptr<Stretcher> fresh,
                                     std::unique_ptr<Stretcher> spare, double pitchScale,
                                     std::unique_ptr<Stretcher> gone[2]);
  void installed(const Settings& settings, SampleRate inputRate);
  // The spare takes the current one's place, at the current pitch scale (and, `retuned`, the
  // current time ratio), and the current one is handed back, to fade out.
  std::unique_ptr<Stretcher> toSpare(bool retuned);
  // An outgoing stretcher faded out comes back: as the spare (at the current ratios when
  // `tuned`) if that place is free and it does not `retire`, else retired.
  void takeBack(std::unique_ptr<Stretcher> outgoing, bool retire, bool tuned);
  // The retired stretcher, for the caller to delete outside the locks.
  std::unique_ptr<Stretcher> takeRetired();

  // The time ratio and pitch scale last given to the stretchers (0 before the first one).
  // Any thread; set by a control thread making a change.
  double timeRatio() const { return timeRatio_.load(std::memory_order_acquire); }
  double pitchScale() const { return pitchScale_.load(std::memory_order_acquire); }
  void setRatios(double timeRatio, double pitchScale);
  // Whether a step of the pitch across 1 still waits: the current stretcher keeps the pitch
  // scale it had, on another side of 1 than pitchScale().
  bool crossingWaits() const;
  // The current stretcher starts afresh, taking the pitch scale of a step across 1 waiting.
  void restarted();
  // A change retuned in place: the current stretcher, the spare and `outgoing` (one fading
  // out into becoming the spare, or null). A step across 1: the current one takes the time
  // ratio at once, the spare both. A take-over: both, which start afresh. On a thread that
  // may allocate: the spare given the ratios it missed while at work.
  void retune(double timeRatio, double pitchScale, Stretcher* outgoing);
  void retuneForCrossing(double timeRatio, double pitchScale);
  void tuneAll(double timeRatio, double pitchScale);
  void tuneSpare();

  // Whether a stretcher for a new input rate is awaited: the producing thread gives silence
  // meanwhile. Any thread.
  bool awaiting() const { return awaiting_.load(std::memory_order_acquire); }
  // With the settings lock held: the stretcher for `rateRatio` is to be built on the builder
  // thread; false when it already is. Then, with both locks, wait() (the retired stretcher
  // handed back, to delete) and, with the settings lock alone, wake().
  bool await(double rateRatio);
  std::unique_ptr<Stretcher> wait();
  void wake();
  // Back at the rate of the stretchers in place before the one awaited is built.
  void stopAwaiting();

  // With the settings lock held: the output rate the current stretcher was built for (0
  // before the first one), the input rate, the ratio of input to output rate it was warmed up
  // for, and the thread that built it.
  SampleRate rate() const { return rate_; }
  SampleRate inputRate() const { return inputRate_; }
  double warmedRateRatio() const { return warmedRateRatio_; }
  juce::Thread::ThreadID builtOn() const { return builtOn_; }

 private:
  class Builder : public juce::Thread {
   public:
    explicit Builder(Stretchers& owner) : juce::Thread("Stretcher builder"), owner_(owner) {}
    void run() override { owner_.buildAwaited(); }

   private:
    Stretchers& owner_;
  };

  // The builder's loop: the stretcher awaited, then a spare when none is in place.
  void buildAwaited();

  Owner& owner_;
  juce::CriticalSection& settingsLock_;
  juce::CriticalSection& stretcherLock_;
  const int options_;
  const bool warmUp_;
  const int largestInput_;

  std::unique_ptr<Stretcher> current_;
  std::unique_ptr<Stretcher> spare_;
  std::unique_ptr<Stretcher> retired_;
  // Whether the spare has the current ratios.
  bool spareTuned_ = true;

  std::atomic<double> timeRatio_{0.0};
  std::atomic<double> pitchScale_{0.0};
  // The pitch scale the current stretcher is set to.
  double liveScale_ = 0.0;

  SampleRate rate_ = 0;
  SampleRate inputRate_ = 0;
  double warmedRateRatio_ = 0;
  juce::Thread::ThreadID builtOn_ = nullptr;
  // The stretcher awaited, for this ratio of input to output rate (0: none).
  std::atomic<bool> awaiting_{false};
  double awaitedRatio_ = 0;
  // Last: it builds through everything above.
  Builder builder_;
};

}  // namespace stretch
}  // namespace audio
}  // namespace orv
