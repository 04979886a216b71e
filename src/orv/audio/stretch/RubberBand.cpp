#include "orv/audio/stretch/RubberBand.h"

#include <glog/logging.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

#include "orv/audio/stretch/Fade.h"
#include "orv/audio/stretch/ReadAhead.h"

namespace orv {
namespace audio {
namespace stretch {

namespace {

using Stretcher = ::RubberBand::RubberBandStretcher;

constexpr double TINY = 1e-6;
constexpr int CHANNELS = 2;
// What is fed when the stretcher asks for nothing yet has nothing to give.
constexpr size_t DEFAULT_REQUIRED = 512;
constexpr int SILENCE_SIZE = 2048;
// Bounds the work for one output block, should the stretcher never answer.
constexpr int MAXIMUM_ROUNDS = 4096;
constexpr int REPORTED_SHORTFALLS = 4;
// How often the audio thread tries the stretcher's lock before giving up on a block. Other
// threads hold it only to swap a stretcher in or to retune one, both quick.
constexpr int LOCK_TRIES = 200;
// Output scratch space for warming up a stretcher, for the output dropped after a restart and
// for the outgoing stretcher's output while it is faded out.
constexpr int SCRATCH_SIZE = 8192;
// The shortest fade from one stretcher into the next: long enough that the fade adds no more
// than a small fraction of the signal's own steps to it.
constexpr double SHORTEST_FADE_SECONDS = 0.005;
// Room for the source's own samples, passed on untouched while a stretcher taking over from
// the bypass comes in.
constexpr int PASSED_SIZE = 32768;
// Two pitch scales that give Rubber Band's resampler its largest phase tables (some 96000
// phases), found by trying many.
constexpr double LARGEST_PHASE_TABLES[] = {0.714285415, 0.290322875};
// The input kept for a take-over and for a step into no stretching: more than the frames a
// read-ahead holds at the highest speed, with what its stretcher still owes and the input to
// settle on.
constexpr int HISTORY_SIZE = 32768;
// The input before a take-over's point that goes in first, its output dropped, so that the
// stretcher taking over has settled by that point.
constexpr int SETTLE_INPUT = 1024;
// A build under way is not cut short: stopping waits for it.
constexpr int BUILDER_STOP_MS = 10000;

std::atomic<int> shortfalls{0};

// Rubber Band's own reports would otherwise go to the standard error stream, from the audio
// thread.
struct Quiet : Stretcher::Logger {
  void log(const char*) override {}
  void log(const char*, double) override {}
  void log(const char*, double, double) override {}
};

// Rubber Band grows its buffers when it first meets a ratio that needs more (its output
// buffer, its resampler's filters and phase tables, the buffer for resampled input), and this
// would happen on the audio thread, after a retune or after a reset. It never shrinks them,
// not even in reset(). So a new stretcher is run here on silence at the ends of what the
// controls allow, speeds of 5 % and 200 % and 24 semitones either way at the given ratio of
// input to output rate, each pitch twice since its resampler alternates between two filter
// states; then it is reset and set to its real ratios.
void warmUp(Stretcher& stretcher, double rateRatio, double timeRatio, double pitchScale,
            size_t largestInput) {
  juce::AudioBuffer<float> silence(CHANNELS, int(largestInput));
  juce::AudioBuffer<float> scratch(CHANNELS, SCRATCH_SIZE);
  silence.clear();
  const auto feed = [&](size_t count) {
    stretcher.process(silence.getArrayOfReadPointers(), std::clamp<size_t>(count, 1, largestInput),
                      false);
    for (int a; (a = stretcher.available()) > 0;)
      stretcher.retrieve(scratch.getArrayOfWritePointers(), size_t(std::min(a, SCRATCH_SIZE)));
  };
  for (const double speed : {MAXIMUM_SPEED_PERCENT, MINIMUM_SPEED_PERCENT})
    for (const double factor : {0.25, 4.0})
      for (const double nudge : {1.0, 0.999}) {
        stretcher.setTimeRatio(100.0 / speed / rateRatio);
        stretcher.setPitchScale(factor * nudge * rateRatio);
        for (int i = 0; i < 4; ++i)
          feed(stretcher.getSamplesRequired());
        if (speed == MAXIMUM_SPEED_PERCENT) {
          // The start pad, fed at once after a restart and resampled before stretching.
          // (Rubber Band reads past its resampling buffer when a single call brings more
          // than it has room for.)
          stretcher.setTimeRatio(1.0 / rateRatio);
          feed(std::min(stretcher.getPreferredStartPad(), size_t(SILENCE_SIZE)));
        }
      }
  for (const double scale : LARGEST_PHASE_TABLES) {
    stretcher.setTimeRatio(1.0);
    stretcher.setPitchScale(scale);
    feed(stretcher.getSamplesRequired());
  }
  stretcher.reset();
  stretcher.setTimeRatio(timeRatio);
  stretcher.setPitchScale(pitchScale);
}

// A stretcher at `rate` for the given ratios and inputs of up to `largestInput` samples,
// warmed up for the ratio of input to output rate when `warm`.
std::unique_ptr<Stretcher> build(int options, bool warm, SampleRate rate, double rateRatio,
                                 double timeRatio, double pitchScale, size_t largestInput) {
  auto stretcher = std::make_unique<Stretcher>(size_t(rate), CHANNELS, std::make_shared<Quiet>(),
                                               options, timeRatio, pitchScale);
  stretcher->setMaxProcessSize(largestInput);
  if (warm)
    warmUp(*stretcher, rateRatio, timeRatio, pitchScale, largestInput);
  return stretcher;
}

// Which side of 1 a pitch scale is on: Rubber Band resamples before stretching above it, after
// stretching below it, and not at all at exactly 1.
int side(double pitchScale) { return pitchScale > 1.0 ? 1 : pitchScale < 1.0 ? -1 : 0; }

// How long the fade into a stretcher just restarted lasts, in output samples. A restarted
// stretcher's output settles over up to its start delay of track time: it comes in gradually
// when stretched far and shifted down, and rings a little after the abrupt start of its input,
// when it resamples. The fade lasts that long, so that the outgoing one carries the sound
// until the new one has settled.
int fadeLength(size_t startDelay, double timeRatio, int shortest) {
  return std::max(shortest, int(std::lround(double(startDelay) * timeRatio)));
}

}  // namespace

const int RubberBand::OPTIONS = Stretcher::OptionProcessRealTime | Stretcher::OptionEngineFiner |
                                Stretcher::OptionWindowShort | Stretcher::OptionPitchHighQuality;

RubberBand::RubberBand(juce::PositionableAudioSource* source, const StretchParameters& parameters,
                       int options, bool warmUp)
    : Implementation(source, parameters),
      options_(options),
      warmUp_(warmUp),
      passed_(CHANNELS, PASSED_SIZE),
      passedFifo_(PASSED_SIZE),
      history_(CHANNELS, HISTORY_SIZE),
      silence_(CHANNELS, SILENCE_SIZE),
      scratch_(CHANNELS, SCRATCH_SIZE),
      builder_(*this) {
  silence_.clear();
}

RubberBand::~RubberBand() {
  builder_.signalThreadShouldExit();
  builder_.notify();
  builder_.stopThread(BUILDER_STOP_MS);
}

void RubberBand::init() {
  const juce::ScopedLock sl(lock_);
  stretchChanged();
}

void RubberBand::initInBackground() {
  const juce::ScopedLock sl(lock_);
  if (stretcher_ || !warmUp_) {
    stretchChanged();
    return;
  }
  await(stretch::timeScale(parameters_), stretch::pitchScale(parameters_));
}

bool RubberBand::canBypass() const {
  return std::abs(timeRatio() - 1.0) <= TINY && std::abs(pitchScale() - 1.0) <= TINY &&
         !passing_.load(std::memory_order_acquire) && !entering_.load(std::memory_order_acquire);
}

double RubberBand::held() const {
  const juce::ScopedLock sl(stretcherLock_);
  // What a start afresh drops is never heard.
  if (!stretcher_ || resetPending_.load(std::memory_order_acquire) || moved())
    return 0.0;
  // Read and not fed yet, fed and not given out, what an outgoing stretcher still plays for the
  // input before its break, and the input kept that goes in again or is passed on.
  const juce::int64 kept = passing_.load(std::memory_order_acquire)
                               ? replayEnd_ - replayAt_
                               : replayEnd_ - std::max(replayAt_, replayWarmEnd_);
  return pendingCount_ * timeRatio() + std::max(owed_, 0.0) +
         (outgoing_ ? std::max(outgoingOwed_, 0.0) : 0.0) +
         double(std::max<juce::int64>(kept, 0)) *
             (passing_.load(std::memory_order_acquire) ? 1.0 : timeRatio());
}

SampleRate RubberBand::stretcherRate() const {
  const juce::ScopedLock sl(lock_);
  return stretcherRate_;
}

SampleRate RubberBand::stretcherInputRate() const {
  const juce::ScopedLock sl(lock_);
  return stretcherInputRate_;
}

juce::Thread::ThreadID RubberBand::builtOn() const {
  const juce::ScopedLock sl(lock_);
  return builtOn_;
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

void RubberBand::stretchChanged() {
  const juce::ScopedLock sl(lock_);
  const double t = stretch::timeScale(parameters_);
  const double p = stretch::pitchScale(parameters_);
  const SampleRate rate = parameters_.output_sample_rate();
  const double rateRatio = parameters_.input_sample_rate() / rate;
  if (!stretcher_ && awaiting_.load(std::memory_order_acquire)) {
    // The first stretchers are being built (initInBackground): they take these settings.
    await(t, p);
  } else if (!stretcher_ || stretcherRate_ != rate || (warmedRateRatio_ != rateRatio && !warmUp_)) {
    rebuild(t, p, rate, rateRatio);
  } else if (warmedRateRatio_ != rateRatio) {
    // A new input rate comes with a new track; its stretchers are warmed up for it.
    await(t, p);
  } else {
    if (awaiting_.load(std::memory_order_acquire)) {
      // Back at the rate of the stretchers in place before the one awaited is built.
      awaitedRatio_ = 0;
      const juce::ScopedLock swap(stretcherLock_);
      awaiting_.store(false, std::memory_order_release);
      lastReadEnd_ = -1;
      reset();
    }
    retune(t, p);
  }
}

void RubberBand::await(double t, double p) {
  // What the new settings bypass plays at once; anything else waits for its stretcher, in
  // silence.
  timeRatio_.store(t);
  pitchScale_.store(p);
  const SampleRate rate = parameters_.output_sample_rate();
  const double rateRatio = parameters_.input_sample_rate() / rate;
  if (awaitedRatio_ == rateRatio && awaiting_.load(std::memory_order_acquire))
    return;
  awaitedRatio_ = rateRatio;
  {
    std::unique_ptr<Stretcher> gone[2];  // deleted outside stretcherLock_
    const juce::ScopedLock swap(stretcherLock_);
    awaiting_.store(true, std::memory_order_release);
    gone[0] = std::move(retired_);
    gone[1] = std::move(outgoing_);
    outgoingPassed_ = outgoingMade_ = false;
    passedFifo_.reset();
    passing_.store(false, std::memory_order_release);
    entering_.store(false, std::memory_order_release);
    replayAt_ = replayEnd_;
    lastReadEnd_ = -1;
  }
  if (builder_.isThreadRunning())
    builder_.notify();
  else
    builder_.startThread();
}

void RubberBand::buildAwaited() {
  while (!builder_.threadShouldExit()) {
    SampleRate rate = 0;
    double rateRatio = 0, t = 1, p = 1;
    bool spare = false;
    {
      const juce::ScopedLock sl(lock_);
      if (!awaiting_.load(std::memory_order_acquire) && stretcher_ &&
          stretcherRate_ == parameters_.output_sample_rate() &&
          warmedRateRatio_ == parameters_.input_sample_rate() / stretcherRate_) {
        // No spare is wanted while a fade at a break has it at work.
        const juce::ScopedLock look(stretcherLock_);
        spare = !spare_ && !outgoing_;
      }
      if (!awaiting_.load(std::memory_order_acquire) && !spare) {
        rate = 0;
      } else {
        rate = parameters_.output_sample_rate();
        rateRatio = spare ? warmedRateRatio_ : awaitedRatio_;
        t = stretch::timeScale(parameters_);
        p = stretch::pitchScale(parameters_);
      }
    }
    if (rate == 0) {
      builder_.wait(-1);
      continue;
    }
    auto built = build(options_, warmUp_, rate, rateRatio, t, p, INPUT_SIZE);
    const juce::ScopedLock sl(lock_);
    const SampleRate nowRate = parameters_.output_sample_rate();
    const double nowRatio = parameters_.input_sample_rate() / nowRate;
    if (nowRate != rate || nowRatio != rateRatio)
      continue;  // built for settings since left
    built->setTimeRatio(stretch::timeScale(parameters_));
    built->setPitchScale(stretch::pitchScale(parameters_));
    if (spare) {
      // The spare follows: a break before it is in starts the stretcher afresh.
      std::unique_ptr<Stretcher> gone;
      const juce::ScopedLock swap(stretcherLock_);
      if (!spare_ && !outgoing_ && stretcherRate_ == rate && warmedRateRatio_ == rateRatio) {
        spare_ = std::move(built);
        spareTuned_ = true;
      } else {
        gone = std::move(built);
      }
    } else if (awaiting_.load(std::memory_order_acquire) && awaitedRatio_ == rateRatio) {
      awaitedRatio_ = 0;
      swapIn(std::move(built), nullptr, stretch::timeScale(parameters_),
             stretch::pitchScale(parameters_), rate, rateRatio);
    }
  }
}

void RubberBand::rebuild(double t, double p, SampleRate rate, double rateRatio) {
  // Built and warmed up here, off the audio thread, then swapped in.
  awaitedRatio_ = 0;
  swapIn(build(options_, warmUp_, rate, rateRatio, t, p, INPUT_SIZE),
         build(options_, warmUp_, rate, rateRatio, t, p, INPUT_SIZE), t, p, rate, rateRatio);
}

void RubberBand::swapIn(std::unique_ptr<Stretcher> fresh, std::unique_ptr<Stretcher> spare,
                        double t, double p, SampleRate rate, double rateRatio) {
  // Nothing of a new track is heard but through the stretcher built for it: neither through
  // the one of the old rate nor passed on untouched, as the old track was in the bypass.
  const bool newTrack = stretcher_ && stretcherInputRate_ != parameters_.input_sample_rate();
  const bool leavesBypass = canBypass() && (std::abs(t - 1.0) > TINY || std::abs(p - 1.0) > TINY);
  const size_t pad = fresh->getPreferredStartPad();
  const size_t delay = fresh->getStartDelay();
  // Stretchers to delete here, outside stretcherLock_.
  std::unique_ptr<Stretcher> gone[4];
  {
    const juce::ScopedLock swap(stretcherLock_);
    gone[0] = std::move(outgoing_);  // a fade still under way is cut short
    if (outgoingMade_) {
      outgoingPassed_ = outgoingMade_ = false;
      passedFifo_.reset();
    }
    passing_.store(false, std::memory_order_release);
    entering_.store(false, std::memory_order_release);
    replayAt_ = replayEnd_;
    runStart_ = inputCount_;
    heardRun_ = 0;
    gone[1] = std::move(spare_);
    gone[2] = std::move(retired_);
    if (newTrack && outgoingPassed_) {
      outgoingPassed_ = false;
      passedFifo_.reset();
    }
    if (newTrack && leavesBypass)
      dropFollow_ = true;
    if (outgoingPassed_) {
      // The samples passed on from the bypass carry the sound until the new one comes in.
      gone[3] = std::move(stretcher_);
      fadePosition_ = 0;
    } else if (stretcher_ && !newTrack && delayRemaining_ == 0 && lastReadEnd_ >= 0) {
      // What the stretcher being heard holds plays on while the new one starts on the same
      // input, and is faded out when the new one is heard.
      outgoing_ = std::move(stretcher_);
      outgoingOwed_ = owed_;
      outgoingRetires_ = true;
      fadePosition_ = 0;
    } else {
      gone[3] = std::move(stretcher_);
      lastReadEnd_ = -1;
    }
    stretcher_ = std::move(fresh);
    liveScale_ = p;
    spare_ = std::move(spare);
    spareTuned_ = true;
    awaiting_.store(false, std::memory_order_release);
    outgoingUntuned_ = false;
    shortestFade_ = std::max(1, int(std::lround(rate * SHORTEST_FADE_SECONDS)));
    fadeLength_ = fadeLength(delay, t, shortestFade_);
    padRemaining_ = pad;
    delayRemaining_ = delay;
    pendingCount_ = 0;
    owed_ = 0;
  }
  stretcherRate_ = rate;
  stretcherInputRate_ = parameters_.input_sample_rate();
  warmedRateRatio_ = rateRatio;
  builtOn_ = juce::Thread::getCurrentThreadId();
  timeRatio_.store(t);
  pitchScale_.store(p);
  if (!spare_ && builder_.isThreadRunning())
    builder_.notify();  // for the spare
}

void RubberBand::retune(double t, double p) {
  std::unique_ptr<Stretcher> gone;  // deleted here, outside stretcherLock_
  const juce::ScopedLock retune(stretcherLock_);
  gone = std::move(retired_);
  if (entering_.exchange(false, std::memory_order_acq_rel)) {
    // A step into no stretching that the audio thread has not carried out yet: the stretchers
    // are still at the ratios of before it.
    timeRatio_.store(enteredFrom_[0]);
    pitchScale_.store(enteredFrom_[1]);
  }
  if (std::abs(t - timeRatio()) <= TINY && std::abs(p - pitchScale()) <= TINY)
    return;
  if (offered_ && takeOver(t, p)) {
    offered_->taken = true;
    takeOvers_.fetch_add(1, std::memory_order_acq_rel);
    return;
  }
  if (std::abs(t - 1.0) <= TINY && std::abs(p - 1.0) <= TINY && stretcher_ && lastReadEnd_ >= 0 &&
      !passing_.load(std::memory_order_acquire)) {
    // Into no stretching while the stretcher is heard: the source's own samples take over from
    // the input at the point the stretcher has given out (see enterBypass()), on the audio
    // thread at its next block. The stretchers keep their ratios until then.
    enteredFrom_[0] = timeRatio();
    enteredFrom_[1] = pitchScale();
    timeRatio_.store(t);
    pitchScale_.store(p);
    entering_.store(true, std::memory_order_release);
    return;
  }
  const bool crosses = side(p) != side(liveScale_);
  timeRatio_.store(t);
  pitchScale_.store(p);
  if (crosses && stretcher_ && lastReadEnd_ >= 0) {
    // A pitch scale that leaves 1 or crosses it changes where Rubber Band resamples (before
    // stretching, after it, or not at all), and the stretcher retuned in place would give a
    // gap or a step there. The spare, retuned, takes over instead: now, or, while a fade or the
    // start of the one being heard is still under way (a step soon after another), as soon as
    // it ends. Until then the one being heard keeps its pitch, and takes a new speed at once.
    stretcher_->setTimeRatio(t);
    if (spare_) {
      spare_->setTimeRatio(t);
      spare_->setPitchScale(p);
      spareTuned_ = true;
    }
    if (outgoing_ && !outgoingRetires_)
      outgoingUntuned_ = true;
    if (canHandOver())
      handOver();
    return;
  }
  // Retuned here rather than on the audio thread: Rubber Band reallocates its transient
  // detector whenever a new ratio changes its window size. Gapless: the audio thread goes on
  // with the same stretcher at its next block. The spare and a stretcher fading out into
  // becoming the spare are retuned too, so as to be ready for the next break.
  for (Stretcher* s : {stretcher_.get(), spare_.get(),
                       outgoingRetires_ || outgoingUntuned_ ? nullptr : outgoing_.get()}) {
    if (s) {
      s->setTimeRatio(t);
      s->setPitchScale(p);
    }
  }
  liveScale_ = p;
  spareTuned_ = true;
}

bool RubberBand::crossingWaits() const { return side(liveScale_) != side(pitchScale()); }

bool RubberBand::canHandOver() const {
  return spare_ && !fading() && delayRemaining_ == 0 && lastReadEnd_ >= 0;
}

void RubberBand::handOver() {
  // The one being heard plays out what it holds at its pitch and is faded out as the spare
  // comes in; it becomes the spare then, still at its ratios.
  spare_->setTimeRatio(timeRatio());
  spare_->setPitchScale(pitchScale());
  outgoing_ = std::move(stretcher_);
  outgoingOwed_ = owed_;
  outgoingRetires_ = false;
  outgoingUntuned_ = true;
  fadePosition_ = 0;
  stretcher_ = std::move(spare_);
  liveScale_ = pitchScale();
  restart();
}

bool RubberBand::takeOver(double t, double p) {
  const Offer& offer = *offered_;
  const juce::AudioBuffer<float>& frames = *offer.frames;
  const int copied = std::min(offer.dropped, frames.getNumSamples() - offer.behind);
  if (!stretcher_ || passing_.load(std::memory_order_acquire) ||
      awaiting_.load(std::memory_order_acquire))
    return false;
  // As long as a fade into a stretcher restarted at a break, for it settles over its start
  // delay: a shorter one, from the few frames a ring behind holds, would click.
  const int fade = fadeLength(stretcher_->getStartDelay(), t, shortestFade_);
  if (copied < fade)
    return false;
  const bool untouched = std::abs(t - 1.0) <= TINY && std::abs(p - 1.0) <= TINY;

  if (offer.bypassed > 0) {
    // After the bypass the frames dropped are the source's own, the last it gave: they go in
    // again, after those before them in the same run.
    if (!canBypass() || untouched || offer.dropped > copied || offer.dropped > offer.bypassed)
      return false;
    if (offer.dropped > HISTORY_SIZE)
      return false;
    const int settle =
        int(std::min<juce::int64>({SETTLE_INPUT, offer.behind, offer.bypassed - offer.dropped,
                                   HISTORY_SIZE - offer.dropped}));
    if (fading())
      endFade();  // left from before the bypass, or its samples passed on
    tuneAll(t, p);
    restart();
    const float* in[CHANNELS] = {frames.getReadPointer(0, offer.behind - settle),
                                 frames.getReadPointer(1, offer.behind - settle)};
    remember(in, settle + offer.dropped);
    runStart_ = replayAt_ = inputCount_ - settle - offer.dropped;
    replayWarmEnd_ = runStart_ + settle;
    replayEnd_ = inputCount_;
    delayRemaining_ += size_t(std::lround(settle * t));
    lastReadEnd_ = source_->getNextReadPosition();
    resetPending_.store(false, std::memory_order_release);
    followPending_.store(false, std::memory_order_release);
    dropFollow_ = false;
    fadeFrom(frames, offer.behind, fade);
    return true;
  }

  // Otherwise they are the output of the stretcher being heard, in one run: the input they
  // were made from, and what followed, go in again.
  if (canBypass() || (fading() && !outgoingMade_) || delayRemaining_ > 0 || padRemaining_ > 0 ||
      pendingCount_ > 0 || replayAt_ < replayEnd_ || lastReadEnd_ < 0 || moved() ||
      resetPending_.load(std::memory_order_acquire) || heardRun_ < offer.dropped)
    return false;
  const double before = timeRatio();
  const auto at = juce::int64(std::llround(double(inputCount_) - (owed_ + offer.dropped) / before));
  const juce::int64 oldest = inputCount_ - HISTORY_SIZE;
  if (at < runStart_ || at < oldest || at > inputCount_)
    return false;
  if (untouched && inputCount_ - at < fade)
    return false;
  if (fading())
    endFade();  // what is left of an earlier take-over's fade is in the frames offered
  if (untouched) {
    // Passed on untouched from that point, as the bypass will go on doing; the stretcher
    // starts afresh when it is next used.
    timeRatio_.store(t);
    pitchScale_.store(p);
    passing_.store(true, std::memory_order_release);
    owed_ = 0;  // what the stretcher owed is for the input passed on from `at`
    replayAt_ = replayWarmEnd_ = at;
    replayEnd_ = inputCount_;
    fadeFrom(frames, offer.behind, fade);
    return true;
  }
  const int settle = int(std::min<juce::int64>({SETTLE_INPUT, at - runStart_, at - oldest}));
  tuneAll(t, p);
  restart();
  runStart_ = replayAt_ = at - settle;
  replayWarmEnd_ = at;
  replayEnd_ = inputCount_;
  delayRemaining_ += size_t(std::lround(settle * t));
  fadeFrom(frames, offer.behind, fade);
  return true;
}

void RubberBand::tuneAll(double t, double p) {
  // Both start afresh before they are heard: the pitch may cross 1 here.
  for (Stretcher* s : {stretcher_.get(), spare_.get()}) {
    if (s) {
      s->setTimeRatio(t);
      s->setPitchScale(p);
    }
  }
  spareTuned_ = true;
  liveScale_ = p;
  timeRatio_.store(t);
  pitchScale_.store(p);
}

void RubberBand::fadeFrom(const juce::AudioBuffer<float>& frames, int from, int count) {
  passedFifo_.reset();
  outgoingPassed_ = outgoingMade_ = true;
  outgoingOwed_ = 0;
  fadePosition_ = 0;
  fadeLength_ = appendPassed(frames, from, count);
}

int RubberBand::appendPassed(const juce::AudioBuffer<float>& frames, int from, int count) {
  int start1, size1, start2, size2;
  passedFifo_.prepareToWrite(count, start1, size1, start2, size2);
  for (int c = 0; c < CHANNELS; ++c) {
    passed_.copyFrom(c, start1, frames, c, from, size1);
    passed_.copyFrom(c, start2, frames, c, from + size1, size2);
  }
  passedFifo_.finishedWrite(size1 + size2);
  return size1 + size2;
}

void RubberBand::remember(const float* const* in, int count) {
  for (int i = 0; i < count;) {
    const int slot = int((inputCount_ + i) % HISTORY_SIZE);
    const int k = std::min(count - i, HISTORY_SIZE - slot);
    for (int c = 0; c < CHANNELS; ++c)
      history_.copyFrom(c, slot, in[c] + i, k);
    i += k;
  }
  inputCount_ += count;
}

void RubberBand::recall(juce::int64 at, int count, float* const* out) const {
  for (int i = 0; i < count;) {
    const int slot = int((at + i) % HISTORY_SIZE);
    const int k = std::min(count - i, HISTORY_SIZE - slot);
    for (int c = 0; c < CHANNELS; ++c)
      juce::FloatVectorOperations::copy(out[c] + i, history_.getReadPointer(c, slot), k);
    i += k;
  }
}

void RubberBand::enterBypass() {
  passing_.store(true, std::memory_order_release);
  replayAt_ = replayEnd_;
  if (fading() || delayRemaining_ > 0 || padRemaining_ > 0 || pendingCount_ > 0 ||
      lastReadEnd_ < 0 || moved() || resetPending_.load(std::memory_order_acquire) ||
      heardRun_ <= 0) {
    // Nothing heard to go on from alone (or a fade under way): the source's samples follow at
    // once.
    if (fading())
      endFade();
    return;
  }
  // The input at the stretcher's next output sample, from which the source's samples go on.
  const auto at = juce::int64(
      std::llround(double(inputCount_) - std::max(owed_, 0.0) / stretcher_->getTimeRatio()));
  if (at < runStart_ || at > inputCount_)
    return;
  // The stretcher's next samples, at its old ratios, to fade from: made on more of the source
  // where it holds too few, that input kept to be passed on in its turn.
  for (int round = 0; stretcher_->available() < shortestFade_ && round < MAXIMUM_ROUNDS; ++round) {
    const int k = readInput();
    breakOffset_ = -1;  // the input kept runs on across a break as it was read
    process(*stretcher_, input_, 0, k);
  }
  const int m = std::min({std::max(stretcher_->available(), 0), shortestFade_, SCRATCH_SIZE});
  if (inputCount_ - at > HISTORY_SIZE || m <= 0) {
    replayAt_ = replayEnd_ = inputCount_;
    return;
  }
  const int received = int(stretcher_->retrieve(scratch_.getArrayOfWritePointers(), size_t(m)));
  replayAt_ = at;
  replayEnd_ = inputCount_;
  fadeFrom(scratch_, 0, received);
}

void RubberBand::replay() {
  size_t required = stretcher_->getSamplesRequired();
  if (required == 0)
    required = DEFAULT_REQUIRED;
  const int k = int(std::min<juce::int64>(
      {replayEnd_ - replayAt_, juce::int64(required), juce::int64(INPUT_SIZE)}));
  const int settle = int(std::clamp<juce::int64>(replayWarmEnd_ - replayAt_, 0, k));
  recall(replayAt_, k, input_.getArrayOfWritePointers());
  replayAt_ += k;
  // What goes in to settle on is owed nothing: its output is dropped with the start delay.
  process(*stretcher_, input_, 0, settle);
  feed(settle, k - settle);
}

void RubberBand::pass(const juce::AudioSourceChannelInfo& info) {
  const int n = info.numSamples;
  float* out[CHANNELS] = {info.buffer->getWritePointer(0, info.startSample),
                          info.buffer->getWritePointer(1, info.startSample)};
  const int kept = int(std::min<juce::int64>(n, replayEnd_ - replayAt_));
  recall(replayAt_, kept, out);
  replayAt_ += kept;
  if (kept < n) {
    // The source goes on from where the input kept ends: the bypass takes over from here.
    readingThread_.store(juce::Thread::getCurrentThreadId(), std::memory_order_release);
    source_->getNextAudioBlock(
        juce::AudioSourceChannelInfo(info.buffer, info.startSample + kept, n - kept));
    readingThread_.store(nullptr, std::memory_order_release);
    breakOffset_ = -1;
    lastReadEnd_ = source_->getNextReadPosition();
  }
  if (outgoingPassed_) {
    const int m = std::min({n, fadeLength_ - fadePosition_, passedFifo_.getNumReady()});
    const int from = takeOutgoing(scratch_.getArrayOfWritePointers(), m);
    for (int c = 0; c < CHANNELS; ++c) {
      const float* old = scratch_.getReadPointer(c);
      for (int i = 0; i < from; ++i) {
        const float g = fadeIn(fadePosition_ + i, fadeLength_);
        out[c][i] = g * out[c][i] + (1.0f - g) * old[i];
      }
    }
    fadePosition_ += from;
    if (fadePosition_ >= fadeLength_ || passedFifo_.getNumReady() == 0) {
      endFade();
      fades_.fetch_add(1, std::memory_order_acq_rel);
    }
  }
  if (replayAt_ >= replayEnd_) {
    passing_.store(false, std::memory_order_release);
    resetPending_.store(true, std::memory_order_release);  // afresh when next used
  }
}

void RubberBand::tuneSpare() {
  if (spareTuned_ || !spare_)
    return;
  spare_->setTimeRatio(timeRatio());
  spare_->setPitchScale(pitchScale());
  spareTuned_ = true;
}

void RubberBand::restart() {
  stretcher_->reset();
  if (crossingWaits()) {
    // A step across 1 still waiting: a stretcher starting afresh has no sound to carry over.
    stretcher_->setPitchScale(pitchScale());
    liveScale_ = pitchScale();
  }
  replayAt_ = replayEnd_;
  runStart_ = inputCount_;
  heardRun_ = 0;
  padRemaining_ = stretcher_->getPreferredStartPad();
  delayRemaining_ = stretcher_->getStartDelay();
  pendingCount_ = 0;
  owed_ = 0;
  fadeLength_ = fadeLength(delayRemaining_, timeRatio(), shortestFade_);
}

void RubberBand::startOver() {
  // A reset asked for before is carried out here: left pending, it would start over once more
  // and drop the samples passed on that this start over goes on from.
  resetPending_.store(false, std::memory_order_release);
  if (fading())
    endFade();
  passing_.store(false, std::memory_order_release);
  restart();
  lastReadEnd_ = -1;
  const bool follow = followPending_.exchange(false, std::memory_order_acq_rel);
  if (follow && !dropFollow_) {
    // The source's samples went out untouched until now: they go on doing so until the
    // stretcher comes in, and are faded out as it does.
    outgoingPassed_ = true;
    outgoingOwed_ = 0;
    fadePosition_ = 0;
  }
  dropFollow_ = false;
}

bool RubberBand::fading() const { return outgoing_ || outgoingPassed_; }

int RubberBand::outgoingAvailable() const {
  return outgoingPassed_ ? passedFifo_.getNumReady() : outgoing_->available();
}

int RubberBand::takeOutgoing(float* const* out, int count) {
  if (!outgoingPassed_)
    return int(outgoing_->retrieve(out, size_t(count)));
  int start1, size1, start2, size2;
  passedFifo_.prepareToRead(count, start1, size1, start2, size2);
  for (int c = 0; c < CHANNELS; ++c) {
    juce::FloatVectorOperations::copy(out[c], passed_.getReadPointer(c, start1), size1);
    juce::FloatVectorOperations::copy(out[c] + size1, passed_.getReadPointer(c, start2), size2);
  }
  passedFifo_.finishedRead(size1 + size2);
  return size1 + size2;
}

void RubberBand::feedOutgoing(int start, int count) {
  if (outgoingMade_)
    return;  // the stretcher's last output, only faded from
  if (!outgoingPassed_) {
    process(*outgoing_, input_, start, count);
    return;
  }
  appendPassed(input_, start, count);
}

void RubberBand::endFade() {
  if (outgoingPassed_) {
    outgoingPassed_ = outgoingMade_ = false;
    passedFifo_.reset();
    return;
  }
  // The spare's place is empty while a fade started at a break runs; retired_ is emptied by
  // the control thread whenever it swaps in a new stretcher, which is what starts a fade of an
  // outgoing one that retires. So neither move deletes a stretcher here.
  std::unique_ptr<Stretcher>& place = outgoingRetires_ || spare_ ? retired_ : spare_;
  jassert(!place);
  if (&place == &spare_)
    spareTuned_ = !outgoingUntuned_;
  outgoingUntuned_ = false;
  place = std::move(outgoing_);
}

void RubberBand::process(Stretcher& stretcher, const juce::AudioBuffer<float>& input, int start,
                         int count) {
  if (count <= 0)
    return;
  const float* channels[CHANNELS] = {input.getReadPointer(0, start),
                                     input.getReadPointer(1, start)};
  stretcher.process(channels, size_t(count), false);
}

void RubberBand::feed(int start, int count) {
  process(*stretcher_, input_, start, count);
  owed_ += std::max(count, 0) * timeRatio();
}

void RubberBand::breakOff(int offset, int count) {
  if (fading()) {
    // A fade is under way: this break is spliced.
    feed(0, count);
    feedOutgoing(0, count);
    return;
  }
  if (delayRemaining_ == 0 && spare_ && spareTuned_) {
    // The stretcher being heard plays on through what came before the break, and on into what
    // follows it until the spare one, starting now on that, can take over.
    feed(0, offset);
    outgoingOwed_ = owed_;
    process(*stretcher_, input_, offset, count - offset);
    // One that kept its pitch for a step across 1 still waiting becomes a spare to retune.
    outgoingUntuned_ = crossingWaits();
    outgoing_ = std::move(stretcher_);
    stretcher_ = std::move(spare_);
    liveScale_ = pitchScale();
    outgoingRetires_ = false;
    fadePosition_ = 0;
  }
  if (delayRemaining_ > 0 && owed_ > 0) {
    // Nothing of the stretcher's has been heard yet, but it has taken input since its start:
    // starting afresh would drop that input unheard, and a segment shorter than the start
    // delay, looped, would restart it at every pass and never sound. The break is spliced.
    feed(0, count);
    return;
  }
  // Otherwise nothing of the stretcher's has been heard yet, or the spare is still at the
  // ratios of before a retune across 1: the stretcher simply starts afresh.
  restart();
  runStart_ = inputCount_ - count + offset;
  pendingStart_ = offset;
  pendingCount_ = count - offset;
}

int RubberBand::readInput() {
  size_t required = stretcher_->getSamplesRequired();
  if (required == 0)
    required = DEFAULT_REQUIRED;
  const int k = int(std::min(required, size_t(INPUT_SIZE)));
  inputInfo_.startSample = 0;
  inputInfo_.numSamples = k;
  breakOffset_ = -1;
  readingThread_.store(juce::Thread::getCurrentThreadId(), std::memory_order_release);
  source_->getNextAudioBlock(inputInfo_);
  readingThread_.store(nullptr, std::memory_order_release);
  lastReadEnd_ = source_->getNextReadPosition();
  remember(input_.getArrayOfReadPointers(), k);
  return k;
}

void RubberBand::readAndProcess() {
  const int k = readInput();
  if (breakOffset_ >= 0) {
    breakOff(std::min(breakOffset_, k), k);
    return;
  }
  feed(0, k);
  if (fading())
    feedOutgoing(0, k);
}

int RubberBand::fade(float* const* out, int count) {
  const int m = std::min({stretcher_->available(), outgoingAvailable(), count,
                          fadeLength_ - fadePosition_, SCRATCH_SIZE});
  if (m <= 0)
    return 0;
  const int in = int(stretcher_->retrieve(out, size_t(m)));
  const int from = takeOutgoing(scratch_.getArrayOfWritePointers(), in);
  for (int c = 0; c < CHANNELS; ++c) {
    const float* old = scratch_.getReadPointer(c);
    for (int i = 0; i < in; ++i) {
      const float g = fadeIn(fadePosition_ + i, fadeLength_);
      out[c][i] = g * out[c][i] + (i < from ? (1.0f - g) * old[i] : 0.0f);
    }
  }
  fadePosition_ += in;
  owed_ -= in;
  heardRun_ += in;
  if (fadePosition_ >= fadeLength_) {
    endFade();
    fades_.fetch_add(1, std::memory_order_acq_rel);
  }
  return in;
}

void RubberBand::getNextAudioBlock(const juce::AudioSourceChannelInfo& info) {
  if (info.numSamples < 1)
    return;
  if (ReadAhead::onWorker()) {
    // Making a block ahead of the audio thread, which may wait; at its real-time priority
    // only a wait lets the thread holding the lock go on.
    const juce::ScopedLock sl(stretcherLock_);
    tuneSpare();
    produce(info);
    return;
  }
  for (int i = 0; i < LOCK_TRIES; ++i) {
    if (stretcherLock_.tryEnter()) {
      if (!warmUp_)
        tuneSpare();  // a thread that may allocate
      produce(info);
      stretcherLock_.exit();
      return;
    }
    std::this_thread::yield();
  }
  info.clearActiveBufferRegion();  // silence rather than a wait
}

bool RubberBand::moved() const {
  return lastReadEnd_ >= 0 && source_->getNextReadPosition() != lastReadEnd_;
}

void RubberBand::produce(const juce::AudioSourceChannelInfo& info) {
  juce::AudioBuffer<float>& out = *info.buffer;
  if (awaiting_.load(std::memory_order_acquire)) {
    // The stretcher for a new track's rate is being built: the track waits for it, unread.
    followPending_.store(false, std::memory_order_release);
    resetPending_.store(false, std::memory_order_release);
    info.clearActiveBufferRegion();
    return;
  }
  if (!stretcher_ || out.getNumChannels() < CHANNELS) {
    if (!stretcher_ && !reportedNoStretcher_.exchange(true))
      LOG(ERROR) << "No stretcher!";
    info.clearActiveBufferRegion();
    return;
  }
  if (moved())
    startOver();  // the source was moved since the last read
  if (entering_.exchange(false, std::memory_order_acq_rel))
    enterBypass();
  if (passing_.load(std::memory_order_acquire)) {
    if (resetPending_.exchange(false, std::memory_order_acq_rel)) {
      startOver();
    } else {
      pass(info);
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
    if (crossingWaits() && canHandOver())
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
  const int available = stretcher_->available();
  if (available > 0 && delayRemaining_ > 0) {
    // The start of a restarted stretcher's output is its delay: dropped.
    const size_t asked = std::min({size_t(available), delayRemaining_, size_t(SCRATCH_SIZE)});
    delayRemaining_ -=
        std::min(delayRemaining_, stretcher_->retrieve(scratch_.getArrayOfWritePointers(), asked));
    return 0;
  }
  const bool heard = delayRemaining_ == 0;
  if (!fading()) {
    if (!heard || available <= 0)
      return -1;
    const size_t asked = size_t(std::min(available, count));
    const size_t received = stretcher_->retrieve(out, asked);
    if (received < asked && shortfalls.fetch_add(1) < REPORTED_SHORTFALLS)
      LOG(ERROR) << "Not enough: " << received << " vs " << asked;
    owed_ -= double(received);
    heardRun_ += juce::int64(received);
    return int(received);
  }
  if (outgoingOwed_ >= 1 || (outgoingPassed_ && !heard && !outgoingMade_)) {
    // Up to the join the outgoing stretcher plays on alone: through the output it owes for
    // the input before the break (or before the swap). Samples passed on from the bypass
    // play on until the stretcher is heard.
    const int waiting = outgoingAvailable();
    if (waiting <= 0)
      return -1;
    const int asked =
        std::min({waiting, count, outgoingPassed_ ? waiting : int(std::ceil(outgoingOwed_))});
    const int received = takeOutgoing(out, asked);
    outgoingOwed_ -= received;
    return received;
  }
  if (!heard || available <= 0)
    return -1;
  // From the join on, the fade, for as long as both have output.
  const int mixed = fade(out, count);
  return mixed > 0 ? mixed : -1;
}

void RubberBand::supply() {
  if (stretcher_->available() < 0) {
    // Finished (which a stretcher never fed a final block should not be).
    startOver();
  } else if (padRemaining_ > 0) {
    const size_t k = std::min(padRemaining_, size_t(SILENCE_SIZE));
    stretcher_->process(silence_.getArrayOfReadPointers(), k, false);
    padRemaining_ -= k;
  } else if (pendingCount_ > 0) {
    feed(pendingStart_, pendingCount_);
    pendingCount_ = 0;
  } else if (replayAt_ < replayEnd_) {
    replay();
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
