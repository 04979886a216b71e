#include "orv/audio/source/Player.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "orv/audio/Device.h"
#include "orv/audio/source/Selection.h"
#include "orv/audio/source/Stereo.h"
#include "orv/audio/source/Timer.h"
#include "orv/audio/stretch/RubberBand.h"
#include "orv/audio/stretch/Stretchy.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/range/LoopPointSelection.h"

namespace orv {
namespace audio {
namespace source {

namespace {

// The frames from the play position on that are in memory before the stretcher reads ahead:
// more than it reads at once, and than a start takes in a burst.
constexpr SampleTime READ_AHEAD_INPUT = 16384;
// The longest a stop waits for the device to make the faded-out block, in blocks of the
// device's and on top of them; a device that makes none by then plays nothing (it stalls, or
// was lost meanwhile), and the stop goes on without it.
constexpr int FADE_WAIT_BLOCKS = 2;
constexpr int FADE_WAIT_EXTRA_MS = 10;
// How often a reading of the heard position is taken again when a block or a chunk of the
// read-ahead was made during it.
constexpr int HEARD_TRIES = 16;

// A stretcher over `selection` at the output rate `rate` for tracks at `inputRate` (the default
// one when unusable), its first Rubber Band built.
stretch::Stretchy* makeStretchy(Selection* selection, SampleRate rate, SampleRate inputRate,
                                Player::Stretchers stretchers) {
  stretch::StretchParameters parameters;
  parameters.set_output_sample_rate(rate);
  if (stretch::isUsableSampleRate(inputRate))
    parameters.set_input_sample_rate(inputRate);
  auto rubberBand = std::make_unique<stretch::RubberBand>(selection, parameters);
  stretch::RubberBand* const made = rubberBand.get();
  auto* stretchy = new stretch::Stretchy(selection, std::move(rubberBand));
  if (stretchers == Player::Stretchers::IN_BACKGROUND)
    made->initInBackground();
  else
    made->init();
  return stretchy;
}

Stereo* makeStereo(stretch::Stretchy* stretchy) {
  auto* stereo = new Stereo(stretchy);
  stereo->setStereo(StereoProto());
  return stereo;
}

// The factor the source player applies: silence when muted, the dim level when dimmed, else
// the level times the gain in decibels.
float gainFactor(const Gain& gain) {
  if (gain.mute())
    return 0.0f;
  const double factor =
      gain.dim() ? gain.dim_level() : gain.level() * std::pow(10.0, gain.gain() / 20.0);
  if (!std::isfinite(factor)) {
    LOG(ERROR) << "Tried to set a gain of " << factor;
    return 0.0f;
  }
  return static_cast<float>(factor);
}

}  // namespace

void Player::Breaks::operator()(Discontinuity d) { stretchy_->sourceBreak(d.offset); }

Player::Player(Device* device, SampleRate inputRate, Stretchers stretchers)
    : device_(device),
      timer_(new Timer(nullptr)),
      selection_(new Selection(timer_)),
      stretchy_(makeStretchy(selection_, device ? device->getSampleRate() : getOutputSampleRate(),
                             inputRate, stretchers)),
      stereo_(makeStereo(stretchy_)),
      level_(stereo_),
      breaks_(stretchy_) {
  if (device_) {
    // A device pulls at the pace of playback: the stretcher works a little ahead of it, so that
    // a block that costs more than its duration is not heard as a dropout. It waits for the
    // track's frames it is about to read when they are not in memory yet.
    stretchy_->readAhead([timer = timer_] { return timer->filledAhead(READ_AHEAD_INPUT); });
    // JUCE prepares the source player at once when a device is open; it has no source yet.
    device_->getDeviceManager().addAudioCallback(&sourcePlayer_);
  }
  // No read-ahead and no resampling: the track is in memory and the stretcher converts rates.
  transport_.setSource(&level_, 0, nullptr, 0.0, Level::CHAIN_CHANNELS);
  sourcePlayer_.setSource(&transport_);
  // Last, once the chain is complete: breaks are reported from the audio thread.
  selection_->discontinuities()->addListener(&breaks_);
}

Player::~Player() {
  // Records and rates arrive on other threads: nothing may reach a player being taken apart.
  subscription_.detach();

  // The device may still be running: it lets go of the chain before the chain goes.
  if (device_)
    device_->getDeviceManager().removeAudioCallback(&sourcePlayer_);
  stretchy_->pauseReadAhead();
  sourcePlayer_.setSource(nullptr);
  transport_.setSource(nullptr);
}

void Player::initialiseLate() {
  data::DataListener<AudioSettings>::initialiseLate();
  data::DataListener<Gain>::initialiseLate();
  data::DataListener<StereoProto>::initialiseLate();
  data::DataListener<stretch::Stretch>::initialiseLate();
  data::DataListener<widget::waveform::Viewport>::initialiseLate();
}

void Player::leaveTrack() {
  track_.store(Track::NONE, std::memory_order_release);
  setState(transport::STOPPED);
}

void Player::openTrack() {
  // After the segments and the track's rate, which its records' binding delivered already.
  track_.store(Track::OPENING, std::memory_order_release);
  data::DataListener<PlayState>::initialiseLate();
}

transport::State Player::state() const {
  return running_.load(std::memory_order_acquire) ? transport::RUNNING : transport::STOPPED;
}

void Player::setState(transport::State state) {
  if (state == this->state())
    return;
  if (state == transport::RUNNING) {
    startMark_.store(selection_->framesRead(), std::memory_order_release);
    // The first frames are made from now on, not from the device's next block.
    stretchy_->primeReadAhead();
    running_.store(true, std::memory_order_release);
    level_.resume();
    transport_.start();  // once: from then on the level starts and stops the sound
  } else {
    const int faded = fadeOut();
    running_.store(false, std::memory_order_release);
    stretchy_->pauseReadAhead();
    backToHeard(faded);
  }
  level_.clear();
  orv::util::StateBroadcaster::instance().broadcast(this->state());
}

int Player::fadeOut() {
  juce::AudioIODevice* device =
      device_ ? device_->getDeviceManager().getCurrentAudioDevice() : nullptr;
  if (device && device->isPlaying() && device->getCurrentSampleRate() > 0) {
    level_.fadeOut();
    const int block = std::max(sourcePlayer_.lastBlock(), device->getCurrentBufferSizeSamples());
    const double waitMs =
        1000.0 * FADE_WAIT_BLOCKS * block / device->getCurrentSampleRate() + FADE_WAIT_EXTRA_MS;
    const double until = juce::Time::getMillisecondCounterHiRes() + waitMs;
    while (level_.fadedBlock() == 0 && juce::Time::getMillisecondCounterHiRes() < until)
      juce::Thread::sleep(1);
  }
  return level_.silence();
}

SampleTime Player::behindRead(double unheard, SampleTime readSince) const {
  const juce::ScopedLock sl(lock_);
  const SampleTime read = selection_->getNextReadPosition();
  auto back = SampleTime(std::lround(unheard));
  back = std::min(back, selection_->framesRead() - readSince);
  return back > 0 ? selection_->before(read, back) : read;
}

void Player::backToHeard(int faded) {
  // The device plays out every block it was given; what the chain made after the fade-out is
  // not heard.
  const double unheard = stretchy_->unheardInput(std::max(faded - Level::STOP_FADE, 0));
  const juce::ScopedLock sl(lock_);
  const SampleTime read = selection_->getNextReadPosition();
  const SampleTime heard = behindRead(unheard, playedSince());
  if (heard != read)
    selection_->setNextReadPosition(heard);
}

SampleTime Player::playedSince() const {
  return std::max(startMark_.load(std::memory_order_acquire), selection_->framesReadAtSeek());
}

SampleTime Player::heardPosition() const {
  if (!running_.load(std::memory_order_acquire))
    return selection_->getNextReadPosition();
  // Taken between two blocks, and between two chunks of the read-ahead: the ring and the
  // device's count move together at each block, the ring and the read position at each chunk.
  for (int tries = 1;; ++tries) {
    const unsigned ended = sourcePlayer_.blocksEnded();
    const SampleTime read = selection_->framesRead();
    if (sourcePlayer_.blocksBegun() != ended && tries < HEARD_TRIES) {
      juce::Thread::yield();
      continue;
    }
    const double unplayed = device_ ? sourcePlayer_.unplayed() : 0.0;
    const SampleTime heard =
        behindRead(stretchy_->unheardInput(int(std::lround(unplayed))), playedSince());
    if ((sourcePlayer_.blocksBegun() == ended && selection_->framesRead() == read) ||
        tries >= HEARD_TRIES)
      return heard;
    juce::Thread::yield();
  }
}

void Player::operator()(const AudioSettings& settings) {
  const juce::ScopedLock sl(lock_);
  stretchy_->setMasterTune(settings.master_tune());
}

void Player::operator()(SampleRate rate) {
  const juce::ScopedLock sl(lock_);
  stretchy_->setOutputSampleRate(rate);
}

void Player::operator()(const Gain& gain) { sourcePlayer_.setGain(gainFactor(gain)); }

void Player::operator()(const PlayState& state) {
  // Deliveries come one at a time, under the message-manager lock, as openTrack is called.
  const Track track = track_.load(std::memory_order_acquire);
  if (track == Track::NONE)
    return;
  const bool opening = track == Track::OPENING;
  track_.store(Track::IN_PLACE, std::memory_order_release);
  if (!state.is_playing()) {
    setState(transport::STOPPED);
    return;
  }
  // A start where the track already stands plays from there without a seek.
  if (opening && state.has_time() && state.time() != selection_->getNextReadPosition())
    selection_->setNextReadPosition(state.time());
  // Made at once, as any start: the track's segments and rate came with its records' binding,
  // before the opening.
  setState(transport::RUNNING);
}

void Player::operator()(const StereoProto& stereo) { stereo_->setStereo(stereo); }

void Player::operator()(const stretch::Stretch& stretch) {
  level_.clear();
  const juce::ScopedLock sl(lock_);
  stretchy_->setStretch(stretch);
}

void Player::operator()(const widget::waveform::Viewport& viewport) {
  const orv::util::LoopPointList& loopPoints = viewport.loop_points();
  auto ranges = getTimeSelection(loopPoints, true, false);
  // A list that doesn't know the track's length selects nothing; the selection plays a
  // range with nothing in it as the whole track rather than as silence.
  if (ranges.empty())
    ranges.push_back({0, 0});
  const juce::ScopedLock sl(lock_);
  // The stretcher for a new track's rate is built first, while the audio thread still plays
  // the segments of before (none, after a switch: silence); the new segments are played only
  // through it.
  if (loopPoints.has_sample_rate())
    stretchy_->setInputSampleRate(loopPoints.sample_rate());
  selection_->setSelection(ranges);
  // Stopped, the segments may come with another track (whose samples are not the ones made
  // ahead), and nothing is lost by making them afresh. Playing, what was made ahead plays on.
  if (state() == transport::STOPPED)
    stretchy_->flush();
}

}  // namespace source
}  // namespace audio
}  // namespace orv
