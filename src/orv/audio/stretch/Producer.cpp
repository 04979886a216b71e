#include "orv/audio/stretch/Producer.h"

#include <glog/logging.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>

namespace orv {
namespace audio {
namespace stretch {

namespace {

using Outgoing = CrossFade::Outgoing;
using Bypass = TakeOver::Bypass;

constexpr int CHANNELS = Ring::CHANNELS;
// What is fed when the stretcher asks for nothing yet has nothing to give.
constexpr size_t DEFAULT_REQUIRED = 512;
// Bounds the work for one output block, should the stretcher never answer.
constexpr int MAXIMUM_ROUNDS = 4096;
constexpr int REPORTED_SHORTFALLS = 4;
// Output scratch space for the output dropped after a restart.
constexpr int SCRATCH_SIZE = 8192;

std::atomic<int> shortfalls{0};

}  // namespace

Producer::Producer(Stretchers& set, CrossFade& fade, TakeOver& takeOver, Run& run,
                   juce::PositionableAudioSource* const& source, juce::AudioBuffer<float>& input,
                   juce::AudioSourceChannelInfo& inputInfo, int inputSize)
    : set_(set),
      fade_(fade),
      takeOver_(takeOver),
      run_(run),
      source_(source),
      input_(input),
      inputInfo_(inputInfo),
      inputSize_(inputSize),
      silence_(CHANNELS, Stretchers::SILENCE_SIZE),
      scratch_(CHANNELS, SCRATCH_SIZE) {
  silence_.clear();
}

void Producer::followBypass() {
  followPending_.store(true, std::memory_order_release);
  reset();
}

void Producer::sourceBreak(int offset) {
  if (readingThread_.load(std::memory_order_acquire) == juce::Thread::getCurrentThreadId()) {
    // Only the first break of a read is honoured; a later one in the same read is spliced.
    if (breakOffset_ < 0)
      breakOffset_ = std::max(offset, 0);
  } else {
    reset();
  }
}

void Producer::goOnFromSource() {
  run_.lastReadEnd = source_->getNextReadPosition();
  resetPending_.store(false, std::memory_order_release);
  followPending_.store(false, std::memory_order_release);
  dropFollow_ = false;
}

bool Producer::canHandOver() const {
  return set_.spare() && !fade_.active() && run_.delay == 0 && run_.lastReadEnd >= 0;
}

void Producer::handOver() {
  // The one being heard plays out what it holds at its pitch and is faded out as the spare
  // comes in; it becomes the spare then, still at its ratios.
  fade_.start(set_.toSpare(true), run_.owed, Outgoing::UNTUNED);
  restart();
}

void Producer::restart() {
  set_.restarted();
  takeOver_.restart();
  run_.pad = set_.current()->getPreferredStartPad();
  run_.delay = set_.current()->getStartDelay();
  run_.pendingCount = 0;
  run_.owed = 0;
  fade_.setLength(fade_.lengthFor(run_.delay, set_.timeRatio()));
}

void Producer::startOver() {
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

void Producer::feed(int start, int count) {
  Stretchers::process(*set_.current(), input_, start, count);
  run_.fed(count, set_.timeRatio());
}

void Producer::breakOff(int offset, int count) {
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

int Producer::wanted() const {
  size_t required = set_.current()->getSamplesRequired();
  if (required == 0)
    required = DEFAULT_REQUIRED;
  return int(std::min(required, size_t(inputSize_)));
}

int Producer::readInput() {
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

int Producer::readOnward() {
  const int k = readInput();
  breakOffset_ = -1;  // the input kept runs on across a break as it was read
  return k;
}

void Producer::readOn(const juce::AudioSourceChannelInfo& info) {
  readingThread_.store(juce::Thread::getCurrentThreadId(), std::memory_order_release);
  source_->getNextAudioBlock(info);
  readingThread_.store(nullptr, std::memory_order_release);
  breakOffset_ = -1;
  run_.lastReadEnd = source_->getNextReadPosition();
}

void Producer::readAndProcess() {
  const int k = readInput();
  if (breakOffset_ >= 0) {
    breakOff(std::min(breakOffset_, k), k);
    return;
  }
  feed(0, k);
  if (fade_.active())
    fade_.feed(input_, 0, k);
}

bool Producer::moved() const {
  return run_.lastReadEnd >= 0 && source_->getNextReadPosition() != run_.lastReadEnd;
}

void Producer::produce(const juce::AudioSourceChannelInfo& info) {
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

int Producer::give(float* const* out, int count) {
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
  const int mixed = fade_.fade(stretcher, out, count, set_);
  run_.owed -= mixed;
  takeOver_.heard(mixed);
  return mixed > 0 ? mixed : -1;
}

void Producer::supply() {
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
