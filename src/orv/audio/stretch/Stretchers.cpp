#include "orv/audio/stretch/Stretchers.h"

#include <rubberband/RubberBandStretcher.h>

#include "orv/audio/stretch/WarmUp.h"

namespace orv {
namespace audio {
namespace stretch {

namespace {

using Stretcher = Stretchers::Stretcher;

constexpr int CHANNELS = 2;
// A build under way is not cut short: stopping waits for it.
constexpr int BUILDER_STOP_MS = 10000;

// Rubber Band's own reports would otherwise go to the standard error stream, from the audio
// thread.
struct Quiet : Stretcher::Logger {
  void log(const char*) override {}
  void log(const char*, double) override {}
  void log(const char*, double, double) override {}
};

// Which side of 1 a pitch scale is on: Rubber Band resamples before stretching above it, after
// stretching below it, and not at all at exactly 1.
int side(double pitchScale) { return pitchScale > 1.0 ? 1 : pitchScale < 1.0 ? -1 : 0; }

void tune(Stretcher* stretcher, double timeRatio, double pitchScale) {
  if (stretcher) {
    stretcher->setTimeRatio(timeRatio);
    stretcher->setPitchScale(pitchScale);
  }
}

}  // namespace

Stretchers::Stretchers(Owner& owner, juce::CriticalSection& settingsLock,
                       juce::CriticalSection& stretcherLock, int options, bool warmUp,
                       int largestInput)
    : owner_(owner),
      settingsLock_(settingsLock),
      stretcherLock_(stretcherLock),
      options_(options),
      warmUp_(warmUp),
      largestInput_(largestInput),
      builder_(*this) {}

Stretchers::~Stretchers() { stop(); }

void Stretchers::stop() {
  builder_.signalThreadShouldExit();
  builder_.notify();
  builder_.stopThread(BUILDER_STOP_MS);
}

std::unique_ptr<Stretcher> Stretchers::build(const Settings& s) const {
  auto stretcher = std::make_unique<Stretcher>(size_t(s.rate), CHANNELS, std::make_shared<Quiet>(),
                                               options_, s.timeRatio, s.pitchScale);
  stretcher->setMaxProcessSize(size_t(largestInput_));
  if (warmUp_)
    warmUp(*stretcher, s.rateRatio, s.timeRatio, s.pitchScale, size_t(largestInput_),
           size_t(SILENCE_SIZE));
  return stretcher;
}

void Stretchers::process(Stretcher& stretcher, const juce::AudioBuffer<float>& input, int start,
                         int count) {
  if (count <= 0)
    return;
  const float* channels[CHANNELS] = {input.getReadPointer(0, start),
                                     input.getReadPointer(1, start)};
  stretcher.process(channels, size_t(count), false);
}

std::unique_ptr<Stretcher> Stretchers::install(std::unique_ptr<Stretcher> fresh,
                                               std::unique_ptr<Stretcher> spare, double p,
                                               std::unique_ptr<Stretcher> gone[2]) {
  gone[0] = std::move(spare_);
  gone[1] = std::move(retired_);
  std::unique_ptr<Stretcher> old = std::move(current_);
  current_ = std::move(fresh);
  liveScale_ = p;
  spare_ = std::move(spare);
  spareTuned_ = true;
  awaitedRatio_ = 0;
  awaiting_.store(false, std::memory_order_release);
  return old;
}

void Stretchers::installed(const Settings& s, SampleRate inputRate) {
  rate_ = s.rate;
  inputRate_ = inputRate;
  warmedRateRatio_ = s.rateRatio;
  builtOn_ = juce::Thread::getCurrentThreadId();
  timeRatio_.store(s.timeRatio);
  pitchScale_.store(s.pitchScale);
  if (!spare_ && builder_.isThreadRunning())
    builder_.notify();  // for the spare
}

std::unique_ptr<Stretcher> Stretchers::toSpare(bool retuned) {
  if (retuned)
    tune(spare_.get(), timeRatio(), pitchScale());
  std::unique_ptr<Stretcher> outgoing = std::move(current_);
  current_ = std::move(spare_);
  liveScale_ = pitchScale();
  return outgoing;
}

void Stretchers::takeBack(std::unique_ptr<Stretcher> outgoing, bool retire, bool tuned) {
  // The spare's place is empty while a fade started at a break runs; retired_ is emptied by
  // the control thread whenever it swaps in a new stretcher, which is what starts a fade of an
  // outgoing one that retires. So neither move deletes a stretcher here.
  std::unique_ptr<Stretcher>& place = retire || spare_ ? retired_ : spare_;
  jassert(!place);
  if (&place == &spare_)
    spareTuned_ = tuned;
  place = std::move(outgoing);
}

std::unique_ptr<Stretcher> Stretchers::takeRetired() { return std::move(retired_); }

void Stretchers::setRatios(double t, double p) {
  timeRatio_.store(t);
  pitchScale_.store(p);
}

bool Stretchers::crossingWaits() const { return side(liveScale_) != side(pitchScale()); }

void Stretchers::restarted() {
  current_->reset();
  if (crossingWaits()) {
    // A step across 1 still waiting: a stretcher starting afresh has no sound to carry over.
    current_->setPitchScale(pitchScale());
    liveScale_ = pitchScale();
  }
}

void Stretchers::retune(double t, double p, Stretcher* outgoing) {
  for (Stretcher* s : {current_.get(), spare_.get(), outgoing})
    tune(s, t, p);
  liveScale_ = p;
  spareTuned_ = true;
}

void Stretchers::retuneForCrossing(double t, double p) {
  current_->setTimeRatio(t);
  if (spare_) {
    tune(spare_.get(), t, p);
    spareTuned_ = true;
  }
}

void Stretchers::tuneAll(double t, double p) {
  // Both start afresh before they are heard: the pitch may cross 1 here.
  tune(current_.get(), t, p);
  tune(spare_.get(), t, p);
  spareTuned_ = true;
  liveScale_ = p;
  setRatios(t, p);
}

void Stretchers::tuneSpare() {
  if (spareTuned_ || !spare_)
    return;
  tune(spare_.get(), timeRatio(), pitchScale());
  spareTuned_ = true;
}

bool Stretchers::await(double rateRatio) {
  if (awaitedRatio_ == rateRatio && awaiting())
    return false;
  awaitedRatio_ = rateRatio;
  return true;
}

std::unique_ptr<Stretcher> Stretchers::wait() {
  awaiting_.store(true, std::memory_order_release);
  return std::move(retired_);
}

void Stretchers::stopAwaiting() {
  awaitedRatio_ = 0;
  awaiting_.store(false, std::memory_order_release);
}

void Stretchers::wake() {
  if (builder_.isThreadRunning())
    builder_.notify();
  else
    builder_.startThread();
}

void Stretchers::buildAwaited() {
  while (!builder_.threadShouldExit()) {
    Settings wanted;  // a rate of 0: nothing to build
    bool forSpare = false;
    {
      const juce::ScopedLock sl(settingsLock_);
      const Settings now = owner_.settings();
      if (!awaiting() && current_ && rate_ == now.rate && warmedRateRatio_ == now.rateRatio) {
        // No spare is wanted while a fade at a break has it at work.
        const juce::ScopedLock look(stretcherLock_);
        forSpare = !spare_ && !owner_.fadingOut();
      }
      if (awaiting() || forSpare) {
        wanted = now;
        wanted.rateRatio = forSpare ? warmedRateRatio_ : awaitedRatio_;
      }
    }
    if (wanted.rate == 0) {
      builder_.wait(-1);
      continue;
    }
    auto built = build(wanted);
    const juce::ScopedLock sl(settingsLock_);
    const Settings now = owner_.settings();
    if (now.rate != wanted.rate || now.rateRatio != wanted.rateRatio)
      continue;  // built for settings since left
    built->setTimeRatio(now.timeRatio);
    built->setPitchScale(now.pitchScale);
    if (forSpare) {
      // The spare follows: a break before it is in starts the stretcher afresh.
      std::unique_ptr<Stretcher> gone;
      const juce::ScopedLock swap(stretcherLock_);
      if (!spare_ && !owner_.fadingOut() && rate_ == wanted.rate &&
          warmedRateRatio_ == wanted.rateRatio) {
        spare_ = std::move(built);
        spareTuned_ = true;
      } else {
        gone = std::move(built);
      }
    } else if (awaiting() && awaitedRatio_ == wanted.rateRatio) {
      owner_.swapIn(std::move(built), nullptr, now);
    }
  }
}

}  // namespace stretch
}  // namespace audio
}  // namespace orv
