#pragma once

#include <atomic>
#include <memory>

#include "orv/audio/stretch/CrossFade.h"
#include "orv/audio/stretch/Implementation.h"
#include "orv/audio/stretch/Producer.h"
#include "orv/audio/stretch/Stretchers.h"
#include "orv/audio/stretch/TakeOver.h"

namespace orv {
namespace audio {
namespace stretch {

// The Rubber Band real-time stretcher. It takes the changes; its parts do the rest: the
// stretchers' set (Stretchers, with the builder thread), what the producing thread does with
// them (Producer), the fade from an outgoing sound into the one being heard (CrossFade) and
// the take-over replay (TakeOver).
//
// A change of output rate builds new stretchers on the calling thread, and one of input rate
// (a new track's) on the builder thread, warms them up there so that they have grown every
// buffer they will need, and swaps them in; any other change retunes the stretchers in place,
// on the calling thread, between two blocks (a pitch scale that leaves 1 or crosses it is a
// change of where Rubber Band resamples, which it does not make without a gap or a step: the
// spare, retuned, takes over then, faded in over the one being heard as at a break). So the
// audio thread allocates nothing, not in the blocks after a retune or a restart either.
//
// The stretcher starts afresh whenever its input stops following on. After a seek (noticed
// from the source's position, or told through reset()) whatever it holds is dropped. At a
// break inside the input (sourceBreak) the spare starts on what follows the break, while the
// current one plays on through what came before and a little beyond; when the spare's output
// begins, the other is faded out over a few milliseconds as it is faded in, and then it is
// kept as the spare for the next break. A new stretcher swapped in for a new rate is faded in
// over the old one in the same way. So wraps, skipped gaps and rate switches run on without a
// silence or a click. So does the end of a bypass: the source's samples go on untouched until
// the stretcher taking over is heard, and are faded out. A new input rate is a new track's,
// whose samples would sound wrong through the old stretcher or untouched: its stretcher starts
// afresh, on its own.
//
// Locks: the implementation's lock_ is taken before stretcherLock_, never after it. lock_
// guards the settings and the rates; stretcherLock_ guards the stretchers and everything the
// producing thread uses (the run, the fade, the take-over). Control threads take both for a
// change, the builder thread both to swap a stretcher in; a read-ahead's worker waits for
// stretcherLock_ and the audio thread only tries it (LOCK_TRIES times), giving a silent block
// rather than wait.
class RubberBand : public Implementation, private Stretchers::Owner {
 public:
  // `options` are Rubber Band's construction options, OPTIONS unless a measurement asks for
  // others. Without `warmUp` the stretchers are not run through every ratio when they are
  // built: a block may then allocate, which only a thread that may wait can take (an export's).
  // Any thread.
  RubberBand(juce::PositionableAudioSource* source, const StretchParameters& parameters,
             int options = OPTIONS, bool warmUp = true);
  // The thread that built it; waits for a build under way.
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
  double timeRatio() const { return set_.timeRatio(); }
  double pitchScale() const { return set_.pitchScale(); }
  // The output rate the current stretcher was built for (0 before the first one), the input
  // rate, and the thread that built it.
  SampleRate stretcherRate() const;
  SampleRate stretcherInputRate() const;
  juce::Thread::ThreadID builtOn() const;
  // How many fades from one stretcher into another have been played to their end.
  long fades() const { return fade_.fades(); }
  // How many changes were taken over from what a read-ahead had made (see Stretchy).
  long takeOvers() const { return takeOvers_.load(std::memory_order_acquire); }

 private:
  using Stretcher = Stretchers::Stretcher;
  using Settings = Stretchers::Settings;

  // The changes; a control thread, with lock_ held. A new output rate, or any new rate without
  // warm-up: new stretchers, built here, are swapped in. A new input rate: the stretcher for
  // it is built and warmed up on the builder thread, then swapped in, then its spare;
  // meanwhile what the bypass can play is played and the rest waits in silence, the new track
  // unread. Any other change: the stretchers are retuned in place, or, when the pitch scale
  // leaves 1 or crosses it, the spare takes over, retuned, and the one being heard is faded
  // out; into no stretching while one is heard, the producing thread fades into the source's
  // own samples (TakeOver::enter()); a change offered what a read-ahead made (offered_) is
  // taken over from its point when it can be (TakeOver::take()).
  void rebuild(const Settings& settings);
  void await(double timeRatio, double pitchScale);
  void retune(double timeRatio, double pitchScale);
  bool takeOver(double timeRatio, double pitchScale);
  // The owner's part for the builder thread (see Stretchers::Owner); with lock_ held.
  Settings settings() const override;
  bool fadingOut() const override;
  void swapIn(std::unique_ptr<Stretcher> fresh, std::unique_ptr<Stretcher> spare,
              const Settings& settings) override;

  juce::CriticalSection stretcherLock_;
  // Under stretcherLock_, but for what each says is safe from any thread.
  Run run_;
  CrossFade fade_;
  Producer producer_;
  TakeOver takeOver_;

  std::atomic<long> takeOvers_{0};
  // Last: its builder thread works through everything above.
  Stretchers set_;
};

}  // namespace stretch
}  // namespace audio
}  // namespace orv
