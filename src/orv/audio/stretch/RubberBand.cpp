#include "orv/audio/stretch/RubberBand.h"

#include <glog/logging.h>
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
constexpr int CHANNELS = Ring::CHANNELS;
// What is fed when the stretcher asks for nothing yet has nothing to give.
constexpr size_t DEFAULT_REQUIRED = 512;
// Bounds the work for one output block, should the stretcher never answer.
constexpr int MAXIMUM_ROUNDS = 4096;
constexpr int REPORTED_SHORTFALLS = 4;
// How often the audio thread tries the stretcher's lock before giving up on a block. Other
// threads hold it only to swap a stretcher in or to retune one, both quick.
constexpr int LOCK_TRIES = 200;
// Output scratch space for the output dropped after a restart.
constexpr int SCRATCH_SIZE = 8192;

std::atomic<int> shortfalls{0};

}  // namespace

const int RubberBand::OPTIONS = Stretcher::OptionProcessRealTime | Stretcher::OptionEngineFiner |
                                Stretcher::OptionWindowShort | Stretcher::OptionPitchHighQuality;

RubberBand::RubberBand(juce::PositionableAudioSource* source, const StretchParameters& parameters,
                       int options, bool warmUp)
    : Implementation(source, parameters),
      takeOver_(*this, set_, fade_, run_),
      silence_(CHANNELS, Stretchers::SILENCE_SIZE),
      scratch_(CHANNELS, SCRATCH_SIZE),
      set_(*this, lock_, stretcherLock_, options, warmUp, INPUT_SIZE) {
  silence_.clear();
}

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
  if (!set_.current() || resetPending_.load(std::memory_order_acquire) || moved())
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

void RubberBand::reset() { resetPending_.store(true, std::memory_order_release); }

void RubberBand::followBypass() {
  followPending_.store(true, std::memory_order_release);
  reset();
}

void RubberBand::sourceBreak(int offset) {
  if (readingThread_.load(std::memory_order_acquire) == juce::Thread::getCurrentThreadId()) {
    // Only the first break of a read is honoured; a later one in the same read is spliced.
    if (breakOffset_ < 0)
      breakOffset_ = std::max(offset, 0);
  } else {
    reset();
  }
}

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
      set_.cancelAwait();
      const juce::ScopedLock swap(stretcherLock_);
      set_.stopWaiting();
      run_.lastReadEnd = -1;
      reset();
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
  set_.cancelAwait();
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
      dropFollow_ = true;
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
    if (canHandOver())
      handOver();
    return;
  }
  // Retuned here rather than on the audio thread: Rubber Band reallocates its transient
  // detector whenever a new ratio changes its window size. Gapless: the audio thread goes on
  // with the same stretcher at its next block. The spare and a stretcher fading out into
  // becoming the spare are retuned too, so as to be ready for the next break.
  set_.retune(t, p, fade_.tuned());
}

bool RubberBand::takeOver(double t, double p) {
  const bool settled = !moved() && !resetPending_.load(std::memory_order_acquire);
  switch (takeOver_.take(*offered_, t, p, canBypass(), settled)) {
    case TakeOver::Taken::NO: return false;
    case TakeOver::Taken::FROM_BYPASS:
      // The source goes on from where the bypass left it, through the stretcher.
      run_.lastReadEnd = source_->getNextReadPosition();
      resetPending_.store(false, std::memory_order_release);
      followPending_.store(false, std::memory_order_release);
      dropFollow_ = false;
      return true;
    case TakeOver::Taken::FROM_RUN: return true;
  }
  return false;
}

bool RubberBand::canHandOver() const {
  return set_.spare() && !fade_.active() && run_.delay == 0 && run_.lastReadEnd >= 0;
}

void RubberBand::handOver() {
  // The one being heard plays out what it holds at its pitch and is faded out as the spare
  // comes in; it becomes the spare then, still at its ratios.
  fade_.start(set_.toSpare(true), run_.owed, Outgoing::UNTUNED);
  restart();
}

void RubberBand::restart() {
  set_.restarted();
  takeOver_.restart();
  run_.pad = set_.current()->getPreferredStartPad();
  run_.delay = set_.current()->getStartDelay();
  run_.pendingCount = 0;
  run_.owed = 0;
  fade_.setLength(fade_.lengthFor(run_.delay, timeRatio()));
}

void RubberBand::startOver() {
  // A reset asked for before is carried out here: left pending, it would start over once more
  // and drop the samples passed on that this start over goes on from.
  resetPending_.store(false, std::memory_order_release);
  if (fade_.active())
    fade_.end(set_);
  takeOver_.stopPassing();
  restart();
  run_.lastReadEnd = -1;
  const bool follow = followPending_.exchange(false, std::memory_order_acq_rel);
  if (follow && !dropFollow_) {
    // The source's samples went out untouched until now: they go on doing so until the
    // stretcher comes in, and are faded out as it does.
    fade_.fromBypass();
  }
  dropFollow_ = false;
}

void RubberBand::feed(int start, int count) {
  Stretchers::process(*set_.current(), input_, start, count);
  run_.fed(count, timeRatio());
}

void RubberBand::breakOff(int offset, int count) {
  if (fade_.active()) {
    // A fade is under way: this break is spliced.
    feed(0, count);
    fade_.feed(input_, 0, count);
    return;
  }
  if (run_.delay == 0 && set_.spare() && set_.spareTuned()) {
    // The stretcher being heard plays on through what came before the break, and on into what
    // follows it until the spare one, starting now on that, can take over.
    feed(0, offset);
    Stretchers::process(*set_.current(), input_, offset, count - offset);
    // One that kept its pitch for a step across 1 still waiting becomes a spare to retune.
    const Outgoing kind = set_.crossingWaits() ? Outgoing::UNTUNED : Outgoing::SPARE;
    fade_.start(set_.toSpare(false), run_.owed, kind);
  }
  if (run_.delay > 0 && run_.owed > 0) {
    // Nothing of the stretcher's has been heard yet, but it has taken input since its start:
    // starting afresh would drop that input unheard, and a segment shorter than the start
    // delay, looped, would restart it at every pass and never sound. The break is spliced.
    feed(0, count);
    return;
  }
  // Otherwise nothing of the stretcher's has been heard yet, or the spare is still at the
  // ratios of before a retune across 1: the stretcher simply starts afresh.
  restart();
  takeOver_.runFrom(takeOver_.count() - count + offset);
  run_.pendingStart = offset;
  run_.pendingCount = count - offset;
}

int RubberBand::wanted() const {
  size_t required = set_.current()->getSamplesRequired();
  if (required == 0)
    required = DEFAULT_REQUIRED;
  return int(std::min(required, size_t(INPUT_SIZE)));
}

int RubberBand::readInput() {
  const int k = wanted();
  inputInfo_.startSample = 0;
  inputInfo_.numSamples = k;
  breakOffset_ = -1;
  readingThread_.store(juce::Thread::getCurrentThreadId(), std::memory_order_release);
  source_->getNextAudioBlock(inputInfo_);
  readingThread_.store(nullptr, std::memory_order_release);
  run_.lastReadEnd = source_->getNextReadPosition();
  takeOver_.remember(input_.getArrayOfReadPointers(), k);
  return k;
}

int RubberBand::readOnward() {
  const int k = readInput();
  breakOffset_ = -1;  // the input kept runs on across a break as it was read
  return k;
}

void RubberBand::readOn(const juce::AudioSourceChannelInfo& info) {
  readingThread_.store(juce::Thread::getCurrentThreadId(), std::memory_order_release);
  source_->getNextAudioBlock(info);
  readingThread_.store(nullptr, std::memory_order_release);
  breakOffset_ = -1;
  run_.lastReadEnd = source_->getNextReadPosition();
}

void RubberBand::readAndProcess() {
  const int k = readInput();
  if (breakOffset_ >= 0) {
    breakOff(std::min(breakOffset_, k), k);
    return;
  }
  feed(0, k);
  if (fade_.active())
    fade_.feed(input_, 0, k);
}

int RubberBand::fade(float* const* out, int count) {
  const int m = std::min(set_.current()->available(), fade_.room(count));
  if (m <= 0)
    return 0;
  const int in = int(set_.current()->retrieve(out, size_t(m)));
  fade_.mix(out, in);
  run_.owed -= in;
  takeOver_.heard(in);
  if (fade_.done())
    fade_.finish(set_);
  return in;
}

void RubberBand::getNextAudioBlock(const juce::AudioSourceChannelInfo& info) {
  if (info.numSamples < 1)
    return;
  if (ReadAhead::onWorker()) {
    // Making a block ahead of the audio thread, which may wait; at its real-time priority
    // only a wait lets the thread holding the lock go on.
    const juce::ScopedLock sl(stretcherLock_);
    set_.tuneSpare();
    produce(info);
    return;
  }
  for (int i = 0; i < LOCK_TRIES; ++i) {
    if (stretcherLock_.tryEnter()) {
      if (!set_.warmsUp())
        set_.tuneSpare();  // a thread that may allocate
      produce(info);
      stretcherLock_.exit();
      return;
    }
    std::this_thread::yield();
  }
  info.clearActiveBufferRegion();  // silence rather than a wait
}

bool RubberBand::moved() const {
  return run_.lastReadEnd >= 0 && source_->getNextReadPosition() != run_.lastReadEnd;
}

void RubberBand::produce(const juce::AudioSourceChannelInfo& info) {
  juce::AudioBuffer<float>& out = *info.buffer;
  if (set_.awaiting()) {
    // The stretcher for a new track's rate is being built: the track waits for it, unread.
    followPending_.store(false, std::memory_order_release);
    resetPending_.store(false, std::memory_order_release);
    info.clearActiveBufferRegion();
    return;
  }
  if (!set_.current() || out.getNumChannels() < CHANNELS) {
    if (!set_.current() && !reportedNoStretcher_.exchange(true))
      LOG(ERROR) << "No stretcher!";
    info.clearActiveBufferRegion();
    return;
  }
  if (moved())
    startOver();  // the source was moved since the last read
  if (takeOver_.bypass() == Bypass::ENTERING)
    takeOver_.entered(!moved() && !resetPending_.load(std::memory_order_acquire));
  if (takeOver_.bypass() == Bypass::PASSING) {
    if (resetPending_.exchange(false, std::memory_order_acq_rel)) {
      startOver();
    } else {
      if (takeOver_.pass(info))
        resetPending_.store(true, std::memory_order_release);  // afresh when next used
      for (int c = CHANNELS; c < out.getNumChannels(); ++c)
        out.clear(c, info.startSample, info.numSamples);
      return;
    }
  }

  const int n = info.numSamples;
  int done = 0;
  for (int round = 0; done < n && round < MAXIMUM_ROUNDS; ++round) {
    if (resetPending_.exchange(false, std::memory_order_acq_rel)) {
      startOver();
      continue;
    }
    if (set_.crossingWaits() && canHandOver())
      handOver();  // a step across 1 that came during a fade or a start
    float* channels[CHANNELS] = {out.getWritePointer(0, info.startSample + done),
                                 out.getWritePointer(1, info.startSample + done)};
    const int given = give(channels, n - done);
    if (given >= 0)
      done += given;
    else
      supply();
  }

  if (done < n)
    out.clear(info.startSample + done, n - done);
  for (int c = CHANNELS; c < out.getNumChannels(); ++c)
    out.clear(c, info.startSample, n);
}

int RubberBand::give(float* const* out, int count) {
  Stretcher& stretcher = *set_.current();
  const int available = stretcher.available();
  if (available > 0 && run_.delay > 0) {
    // The start of a restarted stretcher's output is its delay: dropped.
    const size_t asked = std::min({size_t(available), run_.delay, size_t(SCRATCH_SIZE)});
    run_.delay -=
        std::min(run_.delay, stretcher.retrieve(scratch_.getArrayOfWritePointers(), asked));
    return 0;
  }
  const bool heard = run_.delay == 0;
  if (!fade_.active()) {
    if (!heard || available <= 0)
      return -1;
    const size_t asked = size_t(std::min(available, count));
    const size_t received = stretcher.retrieve(out, asked);
    if (received < asked && shortfalls.fetch_add(1) < REPORTED_SHORTFALLS)
      LOG(ERROR) << "Not enough: " << received << " vs " << asked;
    run_.owed -= double(received);
    takeOver_.heard(int(received));
    return int(received);
  }
  if (fade_.leads(heard)) {
    // Up to the join the outgoing stretcher plays on alone: through the output it owes for
    // the input before the break (or before the swap). Samples passed on from the bypass
    // play on until the stretcher is heard.
    return fade_.lead(out, count);
  }
  if (!heard || available <= 0)
    return -1;
  // From the join on, the fade, for as long as both have output.
  const int mixed = fade(out, count);
  return mixed > 0 ? mixed : -1;
}

void RubberBand::supply() {
  Stretcher& stretcher = *set_.current();
  if (stretcher.available() < 0) {
    // Finished (which a stretcher never fed a final block should not be).
    startOver();
  } else if (run_.pad > 0) {
    const size_t k = std::min(run_.pad, size_t(Stretchers::SILENCE_SIZE));
    stretcher.process(silence_.getArrayOfReadPointers(), k, false);
    run_.pad -= k;
  } else if (run_.pendingCount > 0) {
    feed(run_.pendingStart, run_.pendingCount);
    run_.pendingCount = 0;
  } else if (takeOver_.replaying()) {
    takeOver_.replay(wanted());
  } else if (moved()) {
    // The source was moved since the last read: what the stretcher holds is from before.
    startOver();
  } else {
    readAndProcess();
  }
}

}  // namespace stretch
}  // namespace audio
}  // namespace orv
