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
// A change of output rate builds new stretchers on the calling thread, and one of input rate
// (a new track's) on the builder thread, warms them up there so that they have grown every
// buffer they will need, and swaps them in; any other change retunes the stretchers in place,
// on the calling thread, between two blocks (a pitch scale
// that leaves 1 or crosses it is a change of where Rubber Band resamples, which it does not
// make without a gap or a step: the spare, retuned, takes over then, faded in over the one
// being heard as at a break). Either holds
// stretcherLock_ only briefly; the audio thread only ever tries it, a bounded number of
// times, and would give a silent block rather than wait (a read-ahead's worker, making blocks
// ahead of it, waits for it). So the audio thread allocates nothing, not in the blocks after a
// retune or a restart either.
//
// The stretcher starts afresh whenever its input stops following on. After a seek (noticed
// from the source's position, or told through reset()) whatever it holds is dropped. At a
// break inside the input (sourceBreak) a second stretcher, kept ready for this, starts on what
// follows the break, while the first plays on through what came before and a little beyond;
// when the second one's output begins, the first is faded out over a few milliseconds as the
// second is faded in, and then it is kept ready for the next break. A new stretcher swapped in
// for a new rate is faded in over the old one in the same way. So wraps, skipped gaps and rate
// switches run on without a silence or a click. So does the end of a bypass: the source's
// samples go on untouched until the stretcher taking over is heard, and are faded out. A new
// input rate is a new track's, whose samples would sound wrong through the old stretcher or
// untouched: its stretcher starts afresh, on its own.
//
// Lock order: the implementation's lock_, then stretcherLock_. Control threads take both for a
// change, the builder thread both to swap a stretcher in, a read-ahead's worker waits for
// stretcherLock_ and the audio thread only tries it (LOCK_TRIES times).
class RubberBand : public Implementation {
 public:
  // `options` are Rubber Band's construction options, OPTIONS unless a measurement asks for
  // others. Without `warmUp` the stretchers are not run through every ratio when they are
  // built: a block may then allocate, which only a thread that may wait can take (an export's).
  // Any thread.
  RubberBand(juce::PositionableAudioSource* source, const StretchParameters& parameters,
             int options = OPTIONS, bool warmUp = true);
  ~RubberBand() override;

  // Rubber Band's finer engine (R3) in real-time mode, with its short window. The faster
  // engine (R2) gives a level that depends on the first sample of its input, up to 5 dB apart
  // from one start to the next on a steady tone; the finer one gives the same level from every
  // start, and with the short window it costs less than the faster one and has the shorter
  // start delay.
  static const int OPTIONS;

  // The producing thread (the audio thread or a read-ahead's worker).
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
  // The thread that built it, once.
  void init() override;
  // As init(), but the stretchers are built and warmed up on a thread of their own, which the
  // caller does not wait for: meanwhile what needs no stretching plays through the bypass at
  // once, and anything else waits for them in silence, its source unread. Without warm-up (an
  // export's stretcher) it is init(). The thread that built it, once.
  void initInBackground();
  // Any thread.
  bool canBypass() const override;
  // A control thread, with lock_ held.
  void stretchChanged() override;
  // Any thread.
  void reset() override;
  void sourceBreak(int offset) override;
  // The producing thread.
  void followBypass() override;
  // A control thread, once the producing thread has paused.
  double held() const override;

  // The time ratio and pitch scale last given to the stretcher (0 before the first one). Any
  // thread, as are the accessors below.
  double timeRatio() const { return timeRatio_.load(std::memory_order_acquire); }
  double pitchScale() const { return pitchScale_.load(std::memory_order_acquire); }
  // The output rate the current stretcher was built for (0 before the first one), the input
  // rate, and the thread that built it.
  SampleRate stretcherRate() const;
  SampleRate stretcherInputRate() const;
  juce::Thread::ThreadID builtOn() const;
  // How many fades from one stretcher into another have been played to their end.
  long fades() const { return fades_.load(std::memory_order_acquire); }
  // How many changes were taken over from what a read-ahead had made (see Stretchy).
  long takeOvers() const { return takeOvers_.load(std::memory_order_acquire); }

 private:
  using Stretcher = ::RubberBand::RubberBandStretcher;

  // A new output rate, or any new rate without warm-up: new stretchers, built here, are
  // swapped in.
  void rebuild(double timeRatio, double pitchScale, SampleRate rate, double rateRatio);
  // A new input rate: the stretcher for it is built and warmed up on builder_, then swapped
  // in, then its spare; meanwhile what the bypass can play is played and the rest waits in
  // silence, the new track unread.
  void await(double timeRatio, double pitchScale);
  // builder_'s loop.
  void buildAwaited();
  // Swaps in a new stretcher (and a spare, or none yet), built for `rate` and `rateRatio`;
  // with lock_ held.
  void swapIn(std::unique_ptr<Stretcher> fresh, std::unique_ptr<Stretcher> spare, double timeRatio,
              double pitchScale, SampleRate rate, double rateRatio);
  // Any other change: the stretchers are retuned in place, or, when the pitch scale leaves 1
  // or crosses it, the spare takes over, retuned, and the one being heard is faded out; into
  // no stretching while one is heard, the audio thread fades into the source's own samples
  // (enterBypass()).
  void retune(double timeRatio, double pitchScale);
  // Whether a step of the pitch across 1 waits for the spare to be free to take over, whether
  // it is, and the spare taking over at the current ratios while the current one fades out.
  bool crossingWaits() const;
  bool canHandOver() const;
  void handOver();
  // Gives a spare left at earlier ratios the current ones; on a thread that may allocate,
  // with stretcherLock_ held.
  void tuneSpare();
  // A change offered what a read-ahead made at the old ratios (offered_), with stretcherLock_
  // held: when the frames offered follow on from what the stretcher gave in one run, the
  // input they were made from (the source's own frames, after the bypass) goes in again at the
  // new ratios, a little of what came before it first for the stretcher to settle on, and the
  // result fades in over the frames offered from the offer's point on; at no stretching at all
  // that input is passed on untouched. Whether it was taken over.
  bool takeOver(double timeRatio, double pitchScale);
  // Sets the current stretcher and the spare, both about to start afresh, to new ratios.
  void tuneAll(double timeRatio, double pitchScale);

  // The rest run with stretcherLock_ held: on the thread producing a block (the audio thread
  // or a read-ahead's worker), and, for takeOver() and handOver() above and what they call, on
  // the control thread making a change.
  void produce(const juce::AudioSourceChannelInfo& info);
  // Gives up to `count` samples of output: the restarted stretcher's delay dropped, its output,
  // the outgoing one's alone up to the join, or the fade. How many were given (0 after a drop),
  // or -1 when there is nothing to give before more input goes in.
  int give(float* const* out, int count);
  // Gives the stretcher more input: its start pad, the input held back at a break, or the
  // next read from the source; or starts it over when it finished or the source was moved.
  void supply();
  // Whether the source was moved since the last read.
  bool moved() const;
  // A fresh start of the current stretcher: its pad of silence and the drop of its delay
  // follow.
  void restart();
  // A fresh start from wherever the source now is (after a seek), with any fade abandoned.
  void startOver();
  // At a break `offset` samples into the `count` just read: the spare stretcher goes on from
  // the break while the current one plays on into a fade, or, when there is nothing to fade
  // from, the current one starts afresh.
  void breakOff(int offset, int count);
  // The outgoing stretcher is done with: it becomes the spare, or is left for a control thread
  // to delete when it was built for another rate.
  void endFade();
  // Whether a fade is under way, from an outgoing stretcher or from samples passed on.
  bool fading() const;
  // What the outgoing sound has ready, takes from it, and is fed.
  int outgoingAvailable() const;
  int takeOutgoing(float* const* out, int count);
  void feedOutgoing(int start, int count);
  // Output of the current stretcher and of the outgoing one, mixed along the fade.
  int fade(float* const* out, int count);
  // Feeds `count` samples of the input buffer from `start` to the current stretcher, counting
  // the output they are owed.
  void feed(int start, int count);
  // Feeds `count` samples of the input buffer from `start`.
  static void process(Stretcher& stretcher, const juce::AudioBuffer<float>& input, int start,
                      int count);
  // Reads the next input from the source and feeds it to the current stretcher and to the
  // outgoing one, up to a break in it.
  void readAndProcess();
  // Reads into the input buffer as many samples as the current stretcher asks for (bounded by
  // its size), noting a break in them and keeping them in the input history; how many.
  int readInput();
  // The fade from `count` of `frames`, from `from` on, into what the stretcher or pass()
  // gives next.
  void fadeFrom(const juce::AudioBuffer<float>& frames, int from, int count);
  // Feeds the next input of a take-over from the history.
  void replay();
  // Gives the input kept from replayAt_ untouched, then the source's.
  void pass(const juce::AudioSourceChannelInfo& info);
  // Appends `count` samples of `frames` from `from` to the samples passed on (passed_), as
  // many as there is room for; how many.
  int appendPassed(const juce::AudioBuffer<float>& frames, int from, int count);
  // A step into no stretching asked for while the stretcher was heard (entering_): the
  // source's own samples are passed on from the input at the stretcher's next output sample,
  // faded in over its next samples at its old ratios;
  // with nothing heard to go on from, from the source's position at once.
  void enterBypass();
  // The input read, kept: appends `count` samples, or copies `count` from input number `at`.
  void remember(const float* const* in, int count);
  void recall(juce::int64 at, int count, float* const* out) const;

  juce::CriticalSection stretcherLock_;
  // Written under both lock_ and stretcherLock_; used by the audio thread under the latter.
  // The one being heard, the one kept ready to start at a break, and the one fading out.
  std::unique_ptr<Stretcher> stretcher_;
  std::unique_ptr<Stretcher> spare_;
  std::unique_ptr<Stretcher> outgoing_;
  // An outgoing stretcher of an earlier rate, faded out, for a control thread to delete.
  std::unique_ptr<Stretcher> retired_;
  const int options_;
  const bool warmUp_;
  SampleRate stretcherRate_ = 0;       // under lock_
  SampleRate stretcherInputRate_ = 0;  // the input rate it was built for; under lock_
  double warmedRateRatio_ = 0;         // input over output rate the stretchers were warmed up for

  std::atomic<double> timeRatio_{0.0};
  std::atomic<double> pitchScale_{0.0};
  // The pitch scale the current stretcher is set to: on another side of 1 than pitchScale()
  // while a step across it waits. Under stretcherLock_.
  double liveScale_ = 0.0;

  std::atomic<bool> resetPending_{false};
  std::atomic<bool> followPending_{false};

  // Which thread is reading the source just now, so that sourceBreak knows a break inside
  // the input from a seek elsewhere.
  std::atomic<juce::Thread::ThreadID> readingThread_{nullptr};
  int breakOffset_ = -1;

  // Audio-thread state, under stretcherLock_. After a restart, silence still to feed in and
  // output still to drop so that the output lines up with the input; then the input from
  // pendingStart_ for pendingCount_ samples goes in.
  size_t padRemaining_ = 0;
  size_t delayRemaining_ = 0;
  int pendingStart_ = 0;
  int pendingCount_ = 0;
  // The output the input given to the current stretcher since its restart is owed, beyond what
  // was taken; and what the outgoing one still owes for the input before its break, after which
  // its fade begins. The time ratio in force when each input went in counts.
  double owed_ = 0;
  double outgoingOwed_ = 0;
  // The fade from the outgoing stretcher: the shortest one at this rate and this one's length
  // in output samples, how far it has come, and whether the outgoing one was built for an
  // earlier rate.
  int shortestFade_ = 1;
  int fadeLength_ = 1;
  int fadePosition_ = 0;
  bool outgoingRetires_ = false;
  // The outgoing stretcher keeps the ratios of before a retune that crossed 1 (it becomes an
  // untuned spare), and whether the spare has the current ratios.
  bool outgoingUntuned_ = false;
  bool spareTuned_ = true;
  // The outgoing sound is the source's own samples, read since the stretcher took over from
  // the bypass and waiting in passed_.
  bool outgoingPassed_ = false;
  // The bypass being left was the old track's, at its rate: the stretcher for the new track's
  // takes over from silence rather than from its samples passed on untouched.
  bool dropFollow_ = false;
  // The outgoing sound in passed_ was made at the old ratios, the stretcher's last output (see
  // enterBypass()) or frames a read-ahead made (see takeOver()): only faded from, from the
  // first sample of what takes over.
  bool outgoingMade_ = false;
  juce::AudioBuffer<float> passed_;
  juce::AbstractFifo passedFifo_;
  // The last HISTORY_SIZE input samples read (after a take-over from the bypass, the frames
  // offered), the count of all read, where in that count the current stretcher's run of input
  // began, and the output it has given since it was heard.
  juce::AudioBuffer<float> history_;
  juce::int64 inputCount_ = 0;
  juce::int64 runStart_ = 0;
  juce::int64 heardRun_ = 0;
  // Input kept that is still to go in again after a take-over, from replayAt_ to replayEnd_
  // (the output for what lies before replayWarmEnd_ dropped), or, while passing_, to be passed
  // on untouched.
  juce::int64 replayAt_ = 0;
  juce::int64 replayEnd_ = 0;
  juce::int64 replayWarmEnd_ = 0;
  std::atomic<bool> passing_{false};
  // A step into no stretching waits for the audio thread (see enterBypass()), from these time
  // ratio and pitch scale, which the stretchers are still at. Under stretcherLock_.
  std::atomic<bool> entering_{false};
  double enteredFrom_[2] = {1.0, 1.0};
  // Where the last read left the source (-1: nothing read since the restart), to notice seeks.
  juce::int64 lastReadEnd_ = -1;
  juce::AudioBuffer<float> silence_;
  // The outgoing stretcher's output while it is mixed in, and output dropped.
  juce::AudioBuffer<float> scratch_;

  std::atomic<long> fades_{0};
  std::atomic<long> takeOvers_{0};

  // The stretcher for a new input rate is awaited (the audio thread gives silence meanwhile),
  // for this ratio of input to output rate (under lock_; 0: none); who built the current one.
  std::atomic<bool> awaiting_{false};
  double awaitedRatio_ = 0;
  juce::Thread::ThreadID builtOn_ = nullptr;
  class Builder : public juce::Thread {
   public:
    explicit Builder(RubberBand& owner) : juce::Thread("Stretcher builder"), owner_(owner) {}
    void run() override { owner_.buildAwaited(); }

   private:
    RubberBand& owner_;
  };
  // Last: it builds through everything above.
  Builder builder_;
  std::atomic<bool> reportedNoStretcher_{false};
};

}  // namespace stretch
}  // namespace audio
}  // namespace orv
