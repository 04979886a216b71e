/*
 * Holds an outgoing sound, either a live stretcher or samples in a ring, and blends it into the
 * incoming stretcher's output. start, fromBypass or fadeFrom begins a fade at position 0; only
 * fadeFrom sets the length itself, the others leave it to setLength. feed keeps a stretcher or
 * passed samples supplied, lead plays the outgoing sound alone up to the join, and fade, or room
 * followed by mix, moves through the blend. A fade played out hands its stretcher back to the set.
 */
#include "orv/audio/stretch/CrossFade.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

#include "orv/audio/stretch/Fade.h"

namespace orv {
namespace audio {
namespace stretch {

namespace {

// The shortest fade from one stretcher into the next: long enough that the fade adds no more
// than a small fraction of the signal's own steps to it.
constexpr double SHORTEST_FADE_SECONDS = 0.005;
// Room for the samples faded from: the source's own, passed on untouched while a stretcher
// taking over from the bypass comes in, or those made at the old ratios.
constexpr int SAMPLES_SIZE = 32768;

}  // namespace

CrossFade::CrossFade() : samples_(SAMPLES_SIZE), scratch_(Ring::CHANNELS, SCRATCH_SIZE) {}

bool CrossFade::fromStretcher() const {
  return outgoing_ == Outgoing::SPARE || outgoing_ == Outgoing::UNTUNED ||
         outgoing_ == Outgoing::RETIRES;
}

void CrossFade::start(std::unique_ptr<Stretcher> stretcher, double owed, Outgoing kind) {
  stretcher_ = std::move(stretcher);
  outgoing_ = kind;
  owed_ = owed;
  position_ = 0;
}

void CrossFade::fromBypass() {
  outgoing_ = Outgoing::PASSED;
  owed_ = 0;
  position_ = 0;
}

void CrossFade::fadeFrom(const juce::AudioBuffer<float>& frames, int from, int count) {
  samples_.clear();
  outgoing_ = Outgoing::MADE;
  owed_ = 0;
  position_ = 0;
  length_ = samples_.push(frames, from, count);
}

void CrossFade::fadeFrom(Stretcher& stretcher, int count) {
  // The output goes through the scratch buffer into the ring, which leaves the scratch free for
  // mix. What the stretcher returns, possibly less than asked, sets the fade's length.
  const int m = std::min(count, SCRATCH_SIZE);
  const int received = int(stretcher.retrieve(scratch_.getArrayOfWritePointers(), size_t(m)));
  fadeFrom(scratch_, 0, received);
}

void CrossFade::untune() {
  if (outgoing_ == Outgoing::SPARE)
    outgoing_ = Outgoing::UNTUNED;
}

CrossFade::Stretcher* CrossFade::tuned() const {
  return outgoing_ == Outgoing::SPARE ? stretcher_.get() : nullptr;
}

std::unique_ptr<CrossFade::Stretcher> CrossFade::cut(bool passedToo) {
  // A PASSED fade that goes on keeps its ring, since the samples in it are still to be heard.
  if (outgoing_ != Outgoing::PASSED || passedToo) {
    outgoing_ = Outgoing::NONE;
    samples_.clear();
  }
  return std::move(stretcher_);
}

void CrossFade::end(Stretchers& set) {
  // Must run before `outgoing_` is cleared, because both flags are read from it.
  if (fromStretcher())
    set.takeBack(std::move(stretcher_), outgoing_ == Outgoing::RETIRES,
                 outgoing_ != Outgoing::UNTUNED);
  samples_.clear();
  outgoing_ = Outgoing::NONE;
}

void CrossFade::finish(Stretchers& set) {
  end(set);
  fades_.fetch_add(1, std::memory_order_acq_rel);
}

int CrossFade::lengthFor(size_t startDelay, double timeRatio) const {
  // A start delay of 2048 at a time ratio of 1.5 gives 3072 samples; a delay of 100 gives 150,
  // which is raised to the shortest fade, 240 at 48000 Hz.
  return std::max(shortest_, int(std::lround(double(startDelay) * timeRatio)));
}

void CrossFade::setRate(double rate) {
  shortest_ = std::max(1, int(std::lround(rate * SHORTEST_FADE_SECONDS)));
}

void CrossFade::feed(const juce::AudioBuffer<float>& input, int start, int count) {
  if (fromStretcher())
    Stretchers::process(*stretcher_, input, start, count);
  else if (outgoing_ == Outgoing::PASSED)
    samples_.push(input, start, count);
  // Samples made are only faded from.
}

int CrossFade::available() const {
  return fromStretcher() ? stretcher_->available() : samples_.ready();
}

int CrossFade::take(float* const* out, int count) {
  return fromStretcher() ? int(stretcher_->retrieve(out, size_t(count))) : samples_.pop(out, count);
}

double CrossFade::owed() const { return fromStretcher() ? std::max(owed_, 0.0) : 0.0; }

bool CrossFade::leads(bool heard) const {
  // Less than one whole sample owed no longer holds up the join.
  return owed_ >= 1 || (outgoing_ == Outgoing::PASSED && !heard);
}

int CrossFade::lead(float* const* out, int count) {
  const int waiting = available();
  if (waiting <= 0)
    return -1;
  // Rounded up, so 2.5 owed samples take 3 and leave -0.5, which owed() reports as 0.
  const int asked = std::min({waiting, count, fromStretcher() ? int(std::ceil(owed_)) : waiting});
  const int received = take(out, asked);
  owed_ -= received;
  return received;
}

int CrossFade::room(int count) const {
  return std::min({available(), count, length_ - position_, SCRATCH_SIZE});
}

void CrossFade::mix(float* const* out, int count) {
  const int from = take(scratch_.getArrayOfWritePointers(), count);
  for (int c = 0; c < Ring::CHANNELS; ++c) {
    const float* old = scratch_.getReadPointer(c);
    for (int i = 0; i < count; ++i) {
      const float g = fadeIn(position_ + i, length_);
      // Where the outgoing sound ran short, the incoming one is still faded in, against silence,
      // so its gain does not jump.
      out[c][i] = g * out[c][i] + (i < from ? (1.0f - g) * old[i] : 0.0f);
    }
  }
  position_ += count;
}

int CrossFade::fade(Stretcher& incoming, float* const* out, int count, Stretchers& set) {
  // Limited by both sides, so that they advance together; when either has nothing ready, neither
  // is read and the fade waits.
  const int m = std::min(incoming.available(), room(count));
  if (m <= 0)
    return 0;
  const int in = int(incoming.retrieve(out, size_t(m)));
  mix(out, in);
  if (done())
    finish(set);
  return in;
}

}  // namespace stretch
}  // namespace audio
}  // namespace orv
