#include "orv/audio/stretch/Stretchy.h"

#include <algorithm>
#include <thread>

namespace orv {
namespace audio {
namespace stretch {

namespace {

constexpr int STEREO_BLOCK = 4096;
// Frames made ahead offered to a change: as many as the ring may hold beyond its cut, after
// some before it, for a stretcher to settle on.
constexpr int OFFERED_BEHIND = 4096;
constexpr int OFFERED = OFFERED_BEHIND + 32768;
// How often a reading of what is unheard is taken again when a change was taken over during it.
constexpr int UNHEARD_TRIES = 16;

}  // namespace

Stretchy::Stretchy(juce::PositionableAudioSource* source,
                   std::unique_ptr<Implementation> implementation)
    : Wrappy(source), implementation_(std::move(implementation)), stereo_(2, STEREO_BLOCK) {
  implementation_->setSource(this->source());
}

Stretchy::~Stretchy() = default;

void Stretchy::setSource(juce::PositionableAudioSource* source) {
  const juce::ScopedLock sl(lock_);
  Wrappy::setSource(source);
  if (implementation_)
    implementation_->setSource(this->source());
}

void Stretchy::produce(const juce::AudioSourceChannelInfo& info) {
  // The source's samples passed on before a seek are not heard on after it: a stretcher taking
  // over from them then starts afresh rather than fading them out at the old speed and pitch.
  const unsigned flushes = flushes_.load(std::memory_order_acquire);
  if (flushes != flushesSeen_) {
    flushesSeen_ = flushes;
    bypassed_ = false;
  }
  if (implementation_->canBypass()) {
    // The stretcher sits idle meanwhile; when it is next used it starts afresh.
    implementation_->reset();
    bypassBreak_ = -1;
    Wrappy::getNextAudioBlock(info);
    const juce::int64 run = bypassed_ ? bypassRun_ + info.numSamples : info.numSamples;
    bypassRun_ = bypassBreak_ >= 0 ? info.numSamples - bypassBreak_ : run;
    bypassEnd_ = source()->getNextReadPosition();
    bypassed_ = true;
  } else {
    if (bypassed_)
      implementation_->followBypass();
    bypassed_ = false;
    implementation_->getNextAudioBlock(info);
  }
}

void Stretchy::produceLocked(const juce::AudioSourceChannelInfo& info) {
  const juce::ScopedLock sl(lock_);
  producing_.store(juce::Thread::getCurrentThreadId(), std::memory_order_release);
  produce(info);
  producing_.store(nullptr, std::memory_order_release);
}

void Stretchy::fill(const juce::AudioSourceChannelInfo& info) {
  if (ahead_)
    ahead_->read(info);
  else
    produceLocked(info);
}

void Stretchy::getNextAudioBlock(const juce::AudioSourceChannelInfo& info) {
  if (info.numSamples < 1)
    return;
  if (ahead_)
    puller_.store(juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
  // Not under lock_: the read-ahead's thread may hold it for the block it is making.
  juce::AudioBuffer<float>& out = *info.buffer;
  if (out.getNumChannels() >= 2) {
    fill(info);
    return;
  }
  if (out.getNumChannels() < 1)
    return;
  for (int done = 0; done < info.numSamples;) {
    const int k = std::min(info.numSamples - done, STEREO_BLOCK);
    fill(juce::AudioSourceChannelInfo(&stereo_, 0, k));
    out.copyFrom(0, info.startSample + done, stereo_.getReadPointer(0), k, 0.5f);
    out.addFrom(0, info.startSample + done, stereo_, 1, 0, k, 0.5f);
    done += k;
  }
}

void Stretchy::readAhead(ReadAhead::Ready ready) {
  jassert(!ahead_);
  offered_.setSize(2, OFFERED);
  auto ahead = std::make_unique<ReadAhead>(
      [this](const juce::AudioSourceChannelInfo& info) { produceLocked(info); }, std::move(ready),
      [this] { return implementation_->timeScale(); });
  ahead->setSampleRate(implementation_->stretch().output_sample_rate());
  ahead_ = std::move(ahead);
}

void Stretchy::pauseReadAhead() {
  if (ahead_)
    ahead_->pause();
}

void Stretchy::primeReadAhead() {
  if (ahead_)
    ahead_->prime();
}

void Stretchy::flush() {
  flushes_.fetch_add(1, std::memory_order_acq_rel);
  if (ahead_)
    ahead_->flush();
}

double Stretchy::unheardInput(int played) const {
  if (!ahead_)
    return unheardOnce(played);
  // Not across a change being taken over, which moves what the stretcher owes and what the
  // ring holds: taken again then.
  for (int tries = 1;; ++tries) {
    const unsigned cuts = ahead_->cuts();
    const double input = unheardOnce(played);
    if ((cuts % 2 == 0 && ahead_->cuts() == cuts) || tries >= UNHEARD_TRIES)
      return input;
    std::this_thread::yield();
  }
}

double Stretchy::unheardOnce(int played) const {
  const double scale = implementation_->timeScale();
  double input = ahead_ ? ahead_->heldInput(played, scale) : std::max(played, 0) / scale;
  const juce::ScopedLock sl(lock_);
  // A flush waiting, or a bypass, leaves nothing of the stretcher's to be heard.
  if (flushes_.load(std::memory_order_acquire) == flushesSeen_ && !bypassed_)
    input += implementation_->held() / scale;
  return input;
}

void Stretchy::setStretch(const Stretch& stretch) {
  change([&](Implementation::Offer* offer) { implementation_->setStretch(stretch, offer); });
}

void Stretchy::setMasterTune(double cents) {
  change([&](Implementation::Offer* offer) { implementation_->setMasterTune(cents, offer); });
}

void Stretchy::change(const std::function<void(Implementation::Offer*)>& set) {
  if (!ahead_) {
    set(nullptr);
    return;
  }
  ahead_->cut(offered_, OFFERED_BEHIND, [&](int behind, int dropped) {
    if (behind == 0 && dropped == 0) {
      set(nullptr);
      return 0.0;
    }
    // No block is being made: the produce lock is held.
    const juce::ScopedLock sl(lock_);
    Implementation::Offer offer;
    offer.frames = &offered_;
    offer.behind = behind;
    offer.dropped = dropped;
    if (bypassed_ && source()->getNextReadPosition() == bypassEnd_)
      offer.bypassed = bypassRun_;
    const double before = implementation_->timeScale();
    set(&offer);
    if (!offer.taken)
      return 0.0;
    bypassed_ = false;  // the stretcher goes on from the frames passed through
    return implementation_->timeScale() / before;
  });
}

void Stretchy::setOutputSampleRate(SampleRate rate) {
  // What was made ahead plays on: the stretcher fades from the old rate into the new one.
  implementation_->setOutputSampleRate(rate);
  if (ahead_)
    ahead_->setSampleRate(rate);
}

void Stretchy::setInputSampleRate(SampleRate rate) {
  const bool changed = rate != implementation_->stretch().input_sample_rate();
  implementation_->setInputSampleRate(rate);
  if (changed)
    flush();
}

void Stretchy::reset() {
  implementation_->reset();
  flush();
}

void Stretchy::sourceBreak(int offset) {
  implementation_->sourceBreak(offset);
  if (producing_.load(std::memory_order_acquire) != juce::Thread::getCurrentThreadId())
    flush();  // a seek from elsewhere
  else if (bypassBreak_ < 0)
    bypassBreak_ = std::max(offset, 0);
}

void Stretchy::setNextReadPosition(juce::int64 position) {
  {
    const juce::ScopedLock sl(lock_);
    position_ = position;
    source()->setNextReadPosition(juce::int64(double(position) / implementation_->timeScale()));
    implementation_->reset();
  }
  flush();
}

juce::int64 Stretchy::getNextReadPosition() const {
  const juce::ScopedLock sl(lock_);
  return juce::int64(double(source()->getNextReadPosition()) * implementation_->timeScale());
}

juce::int64 Stretchy::getTotalLength() const {
  // The chain above asks after every block. On the thread pulling the blocks it must not wait
  // for the read-ahead's worker making a chunk under the lock: the length it last saw will do.
  if (ahead_ && puller_.load(std::memory_order_relaxed) == juce::Thread::getCurrentThreadId()) {
    const juce::ScopedTryLock sl(lock_);
    return sl.isLocked() ? lengthLocked() : length_.load(std::memory_order_relaxed);
  }
  const juce::ScopedLock sl(lock_);
  return lengthLocked();
}

juce::int64 Stretchy::lengthLocked() const {
  const auto length =
      juce::int64(double(source()->getTotalLength()) * implementation_->timeScale());
  length_.store(length, std::memory_order_relaxed);
  return length;
}

}  // namespace stretch
}  // namespace audio
}  // namespace orv
