#include "orv/audio/stretch/RubberBand.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

#include "orv/audio/stretch/ReadAhead.h"

namespace orv {
namespace audio {
namespace stretch {

namespace {

using Stretcher = Stretchers::Stretcher;
using Outgoing = CrossFade::Outgoing;
using Bypass = TakeOver::Bypass;

constexpr double TINY = 1e-6;
// How often the audio thread tries the stretcher's lock before giving up on a block. Other
// threads hold it only to swap a stretcher in or to retune one, both quick.
constexpr int LOCK_TRIES = 200;

}  // namespace

const int RubberBand::OPTIONS = Stretcher::OptionProcessRealTime | Stretcher::OptionEngineFiner |
                                Stretcher::OptionWindowShort | Stretcher::OptionPitchHighQuality;

RubberBand::RubberBand(juce::PositionableAudioSource* source, const StretchParameters& parameters,
                       int options, bool warmUp)
    : Implementation(source, parameters),
      producer_(set_, fade_, takeOver_, run_, source_, input_, inputInfo_, INPUT_SIZE),
      takeOver_(producer_, set_, fade_, run_),
      set_(*this, lock_, stretcherLock_, options, warmUp, INPUT_SIZE) {}

RubberBand::~RubberBand() { set_.stop(); }

void RubberBand::init() {
  const juce::ScopedLock sl(lock_);
  stretchChanged();
}

void RubberBand::initInBackground() {
  const juce::ScopedLock sl(lock_);
  if (set_.current() || !set_.warmsUp()) {
    stretchChanged();
    return;
  }
  await(stretch::timeScale(parameters_), stretch::pitchScale(parameters_));
}

bool RubberBand::canBypass() const {
  return TakeOver::untouched(timeRatio(), pitchScale()) && takeOver_.bypass() == Bypass::NONE;
}

double RubberBand::held() const {
  const juce::ScopedLock sl(stretcherLock_);
  // What a start afresh drops is never heard.
  if (!set_.current() || producer_.resetPending() || producer_.moved())
    return 0.0;
  // Read and not fed yet, fed and not given out, what an outgoing stretcher still plays for the
  // input before its break, and the input kept that goes in again or is passed on.
  return run_.pendingCount * timeRatio() + std::max(run_.owed, 0.0) + fade_.owed() +
         takeOver_.kept(timeRatio());
}

SampleRate RubberBand::stretcherRate() const {
  const juce::ScopedLock sl(lock_);
  return set_.rate();
}

SampleRate RubberBand::stretcherInputRate() const {
  const juce::ScopedLock sl(lock_);
  return set_.inputRate();
}

juce::Thread::ThreadID RubberBand::builtOn() const {
  const juce::ScopedLock sl(lock_);
  return set_.builtOn();
}

void RubberBand::reset() { producer_.reset(); }

void RubberBand::followBypass() { producer_.followBypass(); }

void RubberBand::sourceBreak(int offset) { producer_.sourceBreak(offset); }

Stretchers::Settings RubberBand::settings() const {
  Settings s;
  s.rate = parameters_.output_sample_rate();
  s.rateRatio = parameters_.input_sample_rate() / s.rate;
  s.timeRatio = stretch::timeScale(parameters_);
  s.pitchScale = stretch::pitchScale(parameters_);
  return s;
}

bool RubberBand::fadingOut() const { return fade_.fromStretcher(); }

void RubberBand::stretchChanged() {
  const juce::ScopedLock sl(lock_);
  const Settings s = settings();
  if (!set_.current() && set_.awaiting()) {
    // The first stretchers are being built (initInBackground): they take these settings.
    await(s.timeRatio, s.pitchScale);
  } else if (!set_.current() || set_.rate() != s.rate ||
             (set_.warmedRateRatio() != s.rateRatio && !set_.warmsUp())) {
    rebuild(s);
  } else if (set_.warmedRateRatio() != s.rateRatio) {
    // A new input rate comes with a new track; its stretchers are warmed up for it.
    await(s.timeRatio, s.pitchScale);
  } else {
    if (set_.awaiting()) {
      // Back at the rate of the stretchers in place before the one awaited is built.
      const juce::ScopedLock swap(stretcherLock_);
      set_.stopAwaiting();
      run_.lastReadEnd = -1;
      producer_.reset();
    }
    retune(s.timeRatio, s.pitchScale);
  }
}

void RubberBand::await(double t, double p) {
  // What the new settings bypass plays at once; anything else waits for its stretcher, in
  // silence.
  set_.setRatios(t, p);
  if (!set_.await(settings().rateRatio))
    return;
  {
    std::unique_ptr<Stretcher> gone[2];  // deleted outside stretcherLock_
    const juce::ScopedLock swap(stretcherLock_);
    gone[0] = set_.wait();
    gone[1] = fade_.cut(true);
    takeOver_.drop(false);
    run_.lastReadEnd = -1;
  }
  set_.wake();
}

void RubberBand::rebuild(const Settings& s) {
  // Built and warmed up here, off the audio thread, then swapped in.
  swapIn(set_.build(s), set_.build(s), s);
}

void RubberBand::swapIn(std::unique_ptr<Stretcher> fresh, std::unique_ptr<Stretcher> spare,
                        const Settings& s) {
  // Nothing of a new track is heard but through the stretcher built for it: neither through
  // the one of the old rate nor passed on untouched, as the old track was in the bypass.
  const bool newTrack = set_.current() && set_.inputRate() != parameters_.input_sample_rate();
  const bool leavesBypass = canBypass() && !TakeOver::untouched(s.timeRatio, s.pitchScale);
  const size_t pad = fresh->getPreferredStartPad();
  const size_t delay = fresh->getStartDelay();
  // Stretchers to delete here, outside stretcherLock_.
  std::unique_ptr<Stretcher> gone[4];
  {
    const juce::ScopedLock swap(stretcherLock_);
    gone[0] = fade_.cut(newTrack);  // a fade still under way is cut short
    takeOver_.drop(true);
    if (newTrack && leavesBypass)
      producer_.dropFollow();
    std::unique_ptr<Stretcher> old =
        set_.install(std::move(fresh), std::move(spare), s.pitchScale, gone + 1);
    if (fade_.outgoing() == Outgoing::PASSED) {
      // The samples passed on from the bypass carry the sound until the new one comes in.
      gone[3] = std::move(old);
      fade_.rewind();
    } else if (old && !newTrack && run_.delay == 0 && run_.lastReadEnd >= 0) {
      // What the stretcher being heard holds plays on while the new one starts on the same
      // input, and is faded out when the new one is heard.
      fade_.start(std::move(old), run_.owed, Outgoing::RETIRES);
    } else {
      gone[3] = std::move(old);
      run_.lastReadEnd = -1;
    }
    fade_.setRate(s.rate);
    fade_.setLength(fade_.lengthFor(delay, s.timeRatio));
    run_.pad = pad;
    run_.delay = delay;
    run_.pendingCount = 0;
    run_.owed = 0;
  }
  set_.installed(s, parameters_.input_sample_rate());
}

void RubberBand::retune(double t, double p) {
  std::unique_ptr<Stretcher> gone;  // deleted here, outside stretcherLock_
  const juce::ScopedLock retune(stretcherLock_);
  gone = set_.takeRetired();
  takeOver_.leave();
  if (std::abs(t - timeRatio()) <= TINY && std::abs(p - pitchScale()) <= TINY)
    return;
  if (offered_ && takeOver(t, p)) {
    offered_->taken = true;
    takeOvers_.fetch_add(1, std::memory_order_acq_rel);
    return;
  }
  if (TakeOver::untouched(t, p) && set_.current() && run_.lastReadEnd >= 0 &&
      takeOver_.bypass() != Bypass::PASSING) {
    // Into no stretching while the stretcher is heard: the source's own samples take over.
    takeOver_.enter(t, p);
    return;
  }
  set_.setRatios(t, p);
  if (set_.crossingWaits() && set_.current() && run_.lastReadEnd >= 0) {
    // A pitch scale that leaves 1 or crosses it changes where Rubber Band resamples (before
    // stretching, after it, or not at all), and the stretcher retuned in place would give a
    // gap or a step there. The spare, retuned, takes over instead: now, or, while a fade or the
    // start of the one being heard is still under way (a step soon after another), as soon as
    // it ends. Until then the one being heard keeps its pitch, and takes a new speed at once.
    set_.retuneForCrossing(t, p);
    fade_.untune();
    if (producer_.canHandOver())
      producer_.handOver();
    return;
  }
  // Retuned here rather than on the audio thread: Rubber Band reallocates its transient
  // detector whenever a new ratio changes its window size. Gapless: the audio thread goes on
  // with the same stretcher at its next block. The spare and a stretcher fading out into
  // becoming the spare are retuned too, so as to be ready for the next break.
  set_.retune(t, p, fade_.tuned());
}

bool RubberBand::takeOver(double t, double p) {
  const bool settled = !producer_.moved() && !producer_.resetPending();
  switch (takeOver_.take(*offered_, t, p, canBypass(), settled)) {
    case TakeOver::Taken::NO: return false;
    case TakeOver::Taken::FROM_BYPASS: producer_.goOnFromSource(); return true;
    case TakeOver::Taken::FROM_RUN: return true;
  }
  return false;
}

void RubberBand::getNextAudioBlock(const juce::AudioSourceChannelInfo& info) {
  if (info.numSamples < 1)
    return;
  if (ReadAhead::onWorker()) {
    // Making a block ahead of the audio thread, which may wait; at its real-time priority
    // only a wait lets the thread holding the lock go on.
    const juce::ScopedLock sl(stretcherLock_);
    set_.tuneSpare();
    producer_.produce(info);
    return;
  }
  for (int i = 0; i < LOCK_TRIES; ++i) {
    if (stretcherLock_.tryEnter()) {
      if (!set_.warmsUp())
        set_.tuneSpare();  // a thread that may allocate
      producer_.produce(info);
      stretcherLock_.exit();
      return;
    }
    std::this_thread::yield();
  }
  info.clearActiveBufferRegion();  // silence rather than a wait
}

}  // namespace stretch
}  // namespace audio
}  // namespace orv
