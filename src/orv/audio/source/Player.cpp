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
// juce::AudioTransportSource's stop fades its last block out over this many samples and clears
// the rest of it (when the chain's own fade-out was not made).
constexpr int TRANSPORT_FADE = 256;
// juce::AudioTransportSource's stop waits this long for its fade-out block at most.
constexpr int FADE_WAIT_MS = 1000;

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
  // The segments and the track's rate before the play state, which may start playback.
  data::DataListener<widget::waveform::Viewport>::initialiseLate();
  data::DataListener<PlayState>::initialiseLate();
}

transport::State Player::state() const {
  return transport_.isPlaying() ? transport::RUNNING : transport::STOPPED;
}

void Player::setState(transport::State state) {
  if (state == this->state())
    return;
  if (state == transport::RUNNING) {
    level_.resume();
    transport_.start();
  } else {
    const int faded = fadeOut();
    transport_.stop();  // waits for the audio thread's next block
    stretchy_->pauseReadAhead();
    backToHeard(faded);
  }
  level_.clear();
  orv::util::StateBroadcaster::instance().broadcast(this->state());
}

int Player::fadeOut() {
  juce::AudioIODevice* device =
      device_ ? device_->getDeviceManager().getCurrentAudioDevice() : nullptr;
  if (!device || !device->isPlaying())
    return 0;
  level_.fadeOut();
  // As long as the transport's stop waits for its own fade-out block at most.
  for (int waited = 0; waited < FADE_WAIT_MS && level_.fadedBlock() == 0; ++waited)
    juce::Thread::sleep(1);
  return level_.fadedBlock();
}

void Player::backToHeard(int faded) {
  // The device plays out every block it was given; what the chain made after the fade-out is
  // not heard.
  double unheard = stretchy_->unheard();
  if (faded > 0)
    unheard += std::max(faded - Level::STOP_FADE, 0);
  else if (device_)
    unheard += std::max(sourcePlayer_.lastBlock() - TRANSPORT_FADE, 0);
  const juce::ScopedLock sl(lock_);
  const auto back = SampleTime(std::lround(unheard / stretchy_->implementation()->timeScale()));
  if (back <= 0)
    return;
  const SampleTime read = selection_->getNextReadPosition();
  selection_->setNextReadPosition(selection_->before(read, back));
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
  const data::Data* record = data::DataListener<PlayState>::untyped().data();
  const bool opening = record != deliveredRecord_.load(std::memory_order_acquire);
  deliveredPlaying_.store(state.is_playing(), std::memory_order_release);
  deliveredRecord_.store(record, std::memory_order_release);
  if (!state.is_playing()) {
    setState(transport::STOPPED);
    return;
  }
  // A start where the track already stands plays from there without a seek.
  if (opening && state.has_time() && state.time() != selection_->getNextReadPosition())
    selection_->setNextReadPosition(state.time());
  setState(transport::RUNNING);
}

bool Player::deliveredPlaying(const data::Data* record) const {
  return deliveredRecord_.load(std::memory_order_acquire) == record &&
         deliveredPlaying_.load(std::memory_order_acquire);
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
