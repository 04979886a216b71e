#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>

#include "orv/audio/stretch/CrossFade.h"
#include "orv/audio/stretch/Implementation.h"
#include "orv/audio/stretch/Ring.h"
#include "orv/audio/stretch/Stretchers.h"

namespace orv {
namespace audio {
namespace stretch {

// The current stretcher's run since its restart. After a restart, silence still to feed in
// and output still to drop so that the output lines up with the input; then the input from
// pendingStart for pendingCount samples goes in. The output the input given since the restart
// is owed, beyond what was taken (the time ratio in force when each input went in counts);
// and where the last read left the source (-1: nothing read since the restart), to notice
// seeks. The producing thread, or a control thread making a change, with the stretchers' lock
// held.
struct Run {
  size_t pad = 0;
  size_t delay = 0;
  int pendingStart = 0;
  int pendingCount = 0;
  double owed = 0;
  juce::int64 lastReadEnd = -1;

  // `count` input samples went in at time ratio `timeRatio`.
  void fed(int count, double timeRatio) { owed += std::max(count, 0) * timeRatio; }
};

// The take-over replay. The input read is kept (the last HISTORY_SIZE samples), so that a
// change can go over it again. A change offered what a read-ahead made at the old ratios
// (see Implementation::Offer) puts the input those frames were made from back in at the new
// ratios, a little of what came before it first for the stretcher to settle on, and fades the
// result in over the frames offered; into no stretching, that input is passed on untouched
// instead. A step into no stretching while the stretcher is heard likewise passes the source's
// own samples on from the input at the stretcher's next output sample, faded in over its next
// samples at its old ratios.
//
// With the stretchers' lock held throughout; which thread is said at each method.
class TakeOver {
 public:
  using Stretcher = Stretchers::Stretcher;

  // How the source's own samples are passed on: not at all; a step into no stretching waits
  // for the producing thread (enter()); the input kept is passed on (pass()).
  enum class Bypass { NONE, ENTERING, PASSING };

  // What the take-over has its owner do: a fresh start of the current stretcher; reading the
  // next input into input(), as much as the current stretcher asks for and across any break
  // in it (how many samples); reading the source's next samples straight into a block, as the
  // bypass does. On the thread calling.
  class Host {
   public:
    virtual ~Host() = default;
    virtual void restart() = 0;
    virtual int readOnward() = 0;
    virtual void readOn(const juce::AudioSourceChannelInfo& info) = 0;
    virtual juce::AudioBuffer<float>& input() = 0;
  };

  // Whether these ratios are no stretching at all.
  static bool untouched(double timeRatio, double pitchScale);

  TakeOver(Host& host, Stretchers& set, CrossFade& fade, Run& run);

  // The producing thread: the input read, kept; the current stretcher's run starts afresh at
  // the input now (restart()) or at number `at` of it; it has given `count` more output since
  // it was heard.
  void remember(const float* const* in, int count);
  juce::int64 count() const { return history_.end(); }
  void restart();
  void runFrom(juce::int64 at) { runStart_ = at; }
  void heard(int count) { heardRun_ += count; }

  // Any thread.
  Bypass bypass() const { return bypass_.load(std::memory_order_acquire); }
  // Drops the input still to go in again or to be passed on, and any step into no
  // stretching; `restarted`, the run starts afresh too. A control thread.
  void drop(bool restarted);

  // A control thread, the change's settings `timeRatio` and `pitchScale` not yet in force.
  // takeOver: the change offered `offer`, taken over if it can be; `bypassing` when the
  // source's samples are what is heard, `settled` when no seek or reset waits. How, if taken.
  enum class Taken { NO, FROM_BYPASS, FROM_RUN };
  Taken take(const Implementation::Offer& offer, double timeRatio, double pitchScale,
             bool bypassing, bool settled);
  // A step into no stretching: waits for the producing thread, the stretchers at their old
  // ratios meanwhile. leave(): a step still waiting is dropped and its old ratios are back.
  void enter(double timeRatio, double pitchScale);
  void leave();

  // The producing thread. A step into no stretching that waited, carried out; `settled` as
  // for take().
  void entered(bool settled);
  // Whether input kept is still to go in again; feeds up to `most` of it to the current
  // stretcher.
  bool replaying() const { return at_ < end_; }
  void replay(int most);
  // While passing: gives the input kept, then the source's; the fade from the samples made
  // runs over it. True once the input kept is passed on whole.
  bool pass(const juce::AudioSourceChannelInfo& info);
  // Stops passing: the stretcher starts over.
  void stopPassing();

  // The input kept that goes in again or is passed on, in output samples at `timeRatio`. A
  // control thread, while no block is being produced.
  double kept(double timeRatio) const;

 private:
  bool fromBypass(const Implementation::Offer& offer, double t, double p, int fade, int copied);
  bool fromRun(const Implementation::Offer& offer, double t, double p, int fade);

  Host& host_;
  Stretchers& set_;
  CrossFade& fade_;
  Run& run_;
  Ring history_;
  // Where in the input's count the current stretcher's run began, and the output it has
  // given since it was heard.
  juce::int64 runStart_ = 0;
  juce::int64 heardRun_ = 0;
  // Input kept that is still to go in again, from at_ to end_ (the output for what lies
  // before warmEnd_ dropped), or, while passing, to be passed on untouched.
  juce::int64 at_ = 0;
  juce::int64 end_ = 0;
  juce::int64 warmEnd_ = 0;
  std::atomic<Bypass> bypass_{Bypass::NONE};
  // The time ratio and pitch scale a step into no stretching comes from.
  double enteredFrom_[2] = {1.0, 1.0};
};

}  // namespace stretch
}  // namespace audio
}  // namespace orv
