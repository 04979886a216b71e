#include "orv/audio/stretch/RubberBand.h"

#include <glog/logging.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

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
// Output scratch space for warming up a stretcher.
constexpr int SCRATCH_SIZE = 8192;
// Two pitch scales that give Rubber Band's resampler its largest phase tables (some 96000
// phases), found by trying many.
constexpr double LARGEST_PHASE_TABLES[] = {0.714285415, 0.290322875};

std::atomic<int> shortfalls{0};

// Rubber Band's own reports would otherwise go to the standard error stream, from the audio
// thread.
struct Quiet : Stretcher::Logger {
  void log(const char*) override {}
  void log(const char*, double) override {}
  void log(const char*, double, double) override {}
};

Stretcher::Options options() {
  return Stretcher::OptionProcessRealTime | Stretcher::OptionTransientsSmooth |
         Stretcher::OptionPitchHighQuality;
}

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

}  // namespace

RubberBand::RubberBand(juce::PositionableAudioSource* source, const StretchParameters& parameters)
    : Implementation(source, parameters), silence_(CHANNELS, SILENCE_SIZE) {
  silence_.clear();
}

RubberBand::~RubberBand() = default;

void RubberBand::init() {
  const juce::ScopedLock sl(lock_);
  stretchChanged();
}

bool RubberBand::canBypass() const {
  return std::abs(timeRatio() - 1.0) <= TINY && std::abs(pitchScale() - 1.0) <= TINY;
}

SampleRate RubberBand::stretcherRate() const {
  const juce::ScopedLock sl(lock_);
  return stretcherRate_;
}

void RubberBand::reset() { resetPending_.store(true, std::memory_order_release); }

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

  // A new input rate comes with a new track; its stretcher is warmed up for it.
  if (!stretcher_ || stretcherRate_ != rate || warmedRateRatio_ != rateRatio) {
    // Built and warmed up here, off the audio thread, then swapped in.
    auto fresh = std::make_unique<Stretcher>(size_t(rate), CHANNELS, std::make_shared<Quiet>(),
                                             options(), t, p);
    fresh->setMaxProcessSize(INPUT_SIZE);
    warmUp(*fresh, rateRatio, t, p, INPUT_SIZE);
    const size_t pad = fresh->getPreferredStartPad();
    const size_t delay = fresh->getStartDelay();
    {
      const juce::ScopedLock swap(stretcherLock_);
      fresh.swap(stretcher_);
      padRemaining_ = pad;
      delayRemaining_ = delay;
      draining_ = false;
      pendingCount_ = 0;
      lastReadEnd_ = -1;
      resetPending_.store(false);
    }
    stretcherRate_ = rate;
    warmedRateRatio_ = rateRatio;
    timeRatio_.store(t);
    pitchScale_.store(p);
    return;  // the old stretcher, now in `fresh`, goes here, outside stretcherLock_
  }

  if (std::abs(t - timeRatio()) > TINY || std::abs(p - pitchScale()) > TINY) {
    // Retuned here rather than on the audio thread: Rubber Band reallocates its transient
    // detector whenever a new ratio changes its window size. Gapless: the audio thread goes on
    // with the same stretcher at its next block.
    const juce::ScopedLock retune(stretcherLock_);
    stretcher_->setTimeRatio(t);
    stretcher_->setPitchScale(p);
    timeRatio_.store(t);
    pitchScale_.store(p);
  }
}

void RubberBand::restart() {
  stretcher_->reset();
  padRemaining_ = stretcher_->getPreferredStartPad();
  delayRemaining_ = stretcher_->getStartDelay();
  draining_ = false;
}

void RubberBand::startOver() {
  restart();
  pendingCount_ = 0;
  lastReadEnd_ = -1;
}

void RubberBand::process(int start, int count, bool final) {
  const float* channels[CHANNELS] = {input_.getReadPointer(0, start),
                                     input_.getReadPointer(1, start)};
  stretcher_->process(channels, size_t(count), final);
}

void RubberBand::readAndProcess() {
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

  if (breakOffset_ < 0) {
    process(0, k, false);
    return;
  }
  // Play out what came before the break, then go on afresh with the rest.
  const int j = std::min(breakOffset_, k);
  process(0, j, true);
  draining_ = true;
  pendingStart_ = j;
  pendingCount_ = k - j;
}

void RubberBand::getNextAudioBlock(const juce::AudioSourceChannelInfo& info) {
  if (info.numSamples < 1)
    return;
  for (int i = 0; i < LOCK_TRIES; ++i) {
    if (stretcherLock_.tryEnter()) {
      produce(info);
      stretcherLock_.exit();
      return;
    }
    std::this_thread::yield();
  }
  info.clearActiveBufferRegion();  // silence rather than a wait
}

void RubberBand::produce(const juce::AudioSourceChannelInfo& info) {
  juce::AudioBuffer<float>& out = *info.buffer;
  if (!stretcher_ || out.getNumChannels() < CHANNELS) {
    if (!stretcher_ && !reportedNoStretcher_.exchange(true))
      LOG(ERROR) << "No stretcher!";
    info.clearActiveBufferRegion();
    return;
  }
  if (lastReadEnd_ >= 0 && source_->getNextReadPosition() != lastReadEnd_)
    startOver();  // the source was moved since the last read

  const int n = info.numSamples;
  int done = 0;
  for (int round = 0; done < n && round < MAXIMUM_ROUNDS; ++round) {
    if (resetPending_.exchange(false, std::memory_order_acq_rel)) {
      startOver();
      continue;
    }
    const int available = stretcher_->available();
    if (available > 0) {
      float* channels[CHANNELS] = {out.getWritePointer(0, info.startSample + done),
                                   out.getWritePointer(1, info.startSample + done)};
      if (delayRemaining_ > 0) {
        // The start of a restarted stretcher's output is its delay: dropped, using the rest
        // of the block as scratch space.
        const size_t asked = std::min({size_t(available), delayRemaining_, size_t(n - done)});
        delayRemaining_ -= std::min(delayRemaining_, stretcher_->retrieve(channels, asked));
        continue;
      }
      const size_t asked = size_t(std::min(available, n - done));
      const size_t received = stretcher_->retrieve(channels, asked);
      if (received < asked && shortfalls.fetch_add(1) < REPORTED_SHORTFALLS)
        LOG(ERROR) << "Not enough: " << received << " vs " << asked;
      done += int(received);
      continue;
    }

    if (draining_ || available < 0) {
      // Played out (or finished for any other reason).
      restart();
      continue;
    }
    if (padRemaining_ > 0) {
      const size_t k = std::min(padRemaining_, size_t(SILENCE_SIZE));
      stretcher_->process(silence_.getArrayOfReadPointers(), k, false);
      padRemaining_ -= k;
      continue;
    }
    if (pendingCount_ > 0) {
      process(pendingStart_, pendingCount_, false);
      pendingCount_ = 0;
      continue;
    }
    if (lastReadEnd_ >= 0 && source_->getNextReadPosition() != lastReadEnd_) {
      // The source was moved since the last read: what the stretcher holds is from before.
      startOver();
      continue;
    }
    readAndProcess();
  }

  if (done < n)
    out.clear(info.startSample + done, n - done);
  for (int c = CHANNELS; c < out.getNumChannels(); ++c)
    out.clear(c, info.startSample, n);
}

}  // namespace stretch
}  // namespace audio
}  // namespace orv
