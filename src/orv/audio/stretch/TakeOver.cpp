#include "orv/audio/stretch/TakeOver.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace orv {
namespace audio {
namespace stretch {

namespace {

constexpr double TINY = 1e-6;
// The input kept for a take-over and for a step into no stretching: more than the frames a
// read-ahead holds at the highest speed, with what its stretcher still owes and the input to
// settle on.
constexpr int HISTORY_SIZE = 32768;
// The input before a take-over's point that goes in first, its output dropped, so that the
// stretcher taking over has settled by that point.
constexpr int SETTLE_INPUT = 1024;
// Bounds the input read for the stretcher's last samples before a step into no stretching,
// should it never answer.
constexpr int MAXIMUM_ROUNDS = 4096;

}  // namespace

bool TakeOver::untouched(double t, double p) {
  return std::abs(t - 1.0) <= TINY && std::abs(p - 1.0) <= TINY;
}

TakeOver::TakeOver(Host& host, Stretchers& set, CrossFade& fade, Run& run)
    : host_(host), set_(set), fade_(fade), run_(run), history_(HISTORY_SIZE) {}

void TakeOver::remember(const float* const* in, int count) { history_.write(in, count); }

void TakeOver::restart() {
  at_ = end_;
  runStart_ = count();
  heardRun_ = 0;
}

void TakeOver::drop(bool restarted) {
  bypass_.store(Bypass::NONE, std::memory_order_release);
  at_ = end_;
  if (restarted) {
    runStart_ = count();
    heardRun_ = 0;
  }
}

TakeOver::Taken TakeOver::take(const Implementation::Offer& offer, double t, double p,
                               bool bypassing, bool settled) {
  const juce::AudioBuffer<float>& frames = *offer.frames;
  const int copied = std::min(offer.dropped, frames.getNumSamples() - offer.behind);
  if (!set_.current() || bypass() == Bypass::PASSING || set_.awaiting())
    return Taken::NO;
  // As long as a fade into a stretcher restarted at a break, for it settles over its start
  // delay: a shorter one, from the few frames a ring behind holds, would click.
  const int fade = fade_.lengthFor(set_.current()->getStartDelay(), t);
  if (copied < fade)
    return Taken::NO;
  if (offer.bypassed > 0)
    return bypassing && fromBypass(offer, t, p, fade, copied) ? Taken::FROM_BYPASS : Taken::NO;
  if (bypassing || !settled)
    return Taken::NO;
  return fromRun(offer, t, p, fade) ? Taken::FROM_RUN : Taken::NO;
}

bool TakeOver::fromBypass(const Implementation::Offer& offer, double t, double p, int fade,
                          int copied) {
  // After the bypass the frames dropped are the source's own, the last it gave: they go in
  // again, after those before them in the same run.
  if (untouched(t, p) || offer.dropped > copied || offer.dropped > offer.bypassed ||
      offer.dropped > HISTORY_SIZE)
    return false;
  const int settle = int(std::min<juce::int64>(
      {SETTLE_INPUT, offer.behind, offer.bypassed - offer.dropped, HISTORY_SIZE - offer.dropped}));
  if (fade_.active())
    fade_.end(set_);  // left from before the bypass, or its samples passed on
  set_.tuneAll(t, p);
  host_.restart();
  const juce::AudioBuffer<float>& frames = *offer.frames;
  const float* in[Ring::CHANNELS] = {frames.getReadPointer(0, offer.behind - settle),
                                     frames.getReadPointer(1, offer.behind - settle)};
  remember(in, settle + offer.dropped);
  runStart_ = at_ = count() - settle - offer.dropped;
  warmEnd_ = runStart_ + settle;
  end_ = count();
  run_.delay += size_t(std::lround(settle * t));
  fade_.fadeFrom(frames, offer.behind, fade);
  return true;
}

bool TakeOver::fromRun(const Implementation::Offer& offer, double t, double p, int fade) {
  // The frames are the output of the stretcher being heard, in one run: the input they were
  // made from, and what followed, go in again.
  if ((fade_.active() && fade_.outgoing() != CrossFade::Outgoing::MADE) || run_.delay > 0 ||
      run_.pad > 0 || run_.pendingCount > 0 || replaying() || run_.lastReadEnd < 0 ||
      heardRun_ < offer.dropped)
    return false;
  const double before = set_.timeRatio();
  const auto at = juce::int64(std::llround(double(count()) - (run_.owed + offer.dropped) / before));
  const juce::int64 oldest = count() - HISTORY_SIZE;
  if (at < runStart_ || at < oldest || at > count())
    return false;
  const bool untouched = TakeOver::untouched(t, p);
  if (untouched && count() - at < fade)
    return false;
  if (fade_.active())
    fade_.end(set_);  // what is left of an earlier take-over's fade is in the frames offered
  if (untouched) {
    // Passed on untouched from that point, as the bypass will go on doing; the stretcher
    // starts afresh when it is next used.
    set_.setRatios(t, p);
    bypass_.store(Bypass::PASSING, std::memory_order_release);
    run_.owed = 0;  // what the stretcher owed is for the input passed on from `at`
    at_ = warmEnd_ = at;
    end_ = count();
    fade_.fadeFrom(*offer.frames, offer.behind, fade);
    return true;
  }
  const int settle = int(std::min<juce::int64>({SETTLE_INPUT, at - runStart_, at - oldest}));
  set_.tuneAll(t, p);
  host_.restart();
  runStart_ = at_ = at - settle;
  warmEnd_ = at;
  end_ = count();
  run_.delay += size_t(std::lround(settle * t));
  fade_.fadeFrom(*offer.frames, offer.behind, fade);
  return true;
}

void TakeOver::enter(double t, double p) {
  // The source's own samples take over from the input at the point the stretcher has given
  // out (see entered()), on the producing thread at its next block. The stretchers keep their
  // ratios until then.
  enteredFrom_[0] = set_.timeRatio();
  enteredFrom_[1] = set_.pitchScale();
  set_.setRatios(t, p);
  bypass_.store(Bypass::ENTERING, std::memory_order_release);
}

void TakeOver::leave() {
  if (bypass() != Bypass::ENTERING)
    return;
  // Not carried out yet: the stretchers are still at the ratios of before it.
  bypass_.store(Bypass::NONE, std::memory_order_release);
  set_.setRatios(enteredFrom_[0], enteredFrom_[1]);
}

void TakeOver::entered(bool settled) {
  bypass_.store(Bypass::PASSING, std::memory_order_release);
  at_ = end_;
  if (fade_.active() || run_.delay > 0 || run_.pad > 0 || run_.pendingCount > 0 ||
      run_.lastReadEnd < 0 || !settled || heardRun_ <= 0) {
    // Nothing heard to go on from alone (or a fade under way): the source's samples follow at
    // once.
    if (fade_.active())
      fade_.end(set_);
    return;
  }
  Stretcher& stretcher = *set_.current();
  // The input at the stretcher's next output sample, from which the source's samples go on.
  const auto at = juce::int64(
      std::llround(double(count()) - std::max(run_.owed, 0.0) / stretcher.getTimeRatio()));
  if (at < runStart_ || at > count())
    return;
  // The stretcher's next samples, at its old ratios, to fade from: made on more of the source
  // where it holds too few, that input kept to be passed on in its turn.
  for (int round = 0; stretcher.available() < fade_.shortest() && round < MAXIMUM_ROUNDS; ++round) {
    const int k = host_.readOnward();
    Stretchers::process(stretcher, host_.input(), 0, k);
  }
  const int m =
      std::min({std::max(stretcher.available(), 0), fade_.shortest(), CrossFade::SCRATCH_SIZE});
  if (count() - at > HISTORY_SIZE || m <= 0) {
    at_ = end_ = count();
    return;
  }
  at_ = at;
  end_ = count();
  fade_.fadeFrom(stretcher, m);
}

void TakeOver::replay(int most) {
  juce::AudioBuffer<float>& input = host_.input();
  const int k = int(std::min<juce::int64>(end_ - at_, most));
  const int settle = int(std::clamp<juce::int64>(warmEnd_ - at_, 0, k));
  history_.copy(at_, k, input.getArrayOfWritePointers());
  at_ += k;
  // What goes in to settle on is owed nothing: its output is dropped with the start delay.
  Stretchers::process(*set_.current(), input, 0, settle);
  Stretchers::process(*set_.current(), input, settle, k - settle);
  run_.fed(k - settle, set_.timeRatio());
}

bool TakeOver::pass(const juce::AudioSourceChannelInfo& info) {
  const int n = info.numSamples;
  float* out[Ring::CHANNELS] = {info.buffer->getWritePointer(0, info.startSample),
                                info.buffer->getWritePointer(1, info.startSample)};
  const int kept = int(std::min<juce::int64>(n, end_ - at_));
  history_.copy(at_, kept, out);
  at_ += kept;
  if (kept < n) {
    // The source goes on from where the input kept ends: the bypass takes over from here.
    host_.readOn(juce::AudioSourceChannelInfo(info.buffer, info.startSample + kept, n - kept));
  }
  if (fade_.fromSamples()) {
    fade_.mix(out, fade_.room(n));
    if (fade_.done() || fade_.available() == 0)
      fade_.finish(set_);
  }
  if (at_ < end_)
    return false;
  bypass_.store(Bypass::NONE, std::memory_order_release);
  return true;
}

void TakeOver::stopPassing() {
  if (bypass() == Bypass::PASSING)
    bypass_.store(Bypass::NONE, std::memory_order_release);
}

double TakeOver::kept(double t) const {
  const bool passing = bypass() == Bypass::PASSING;
  const juce::int64 kept = passing ? end_ - at_ : end_ - std::max(at_, warmEnd_);
  return double(std::max<juce::int64>(kept, 0)) * (passing ? 1.0 : t);
}

}  // namespace stretch
}  // namespace audio
}  // namespace orv
