/*
 * Turns a parameter record into a time ratio and a pitch ratio, and applies changes to that
 * record. A setter works under the lock: it stores the new value, then parametersChanged publishes
 * the time scale and lets the subclass react through stretchChanged. Sample rates are checked
 * before they are stored, while speed and pitch values are stored as given and made usable each
 * time a ratio is computed.
 */
#include "orv/audio/stretch/Implementation.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>

namespace orv {
namespace audio {
namespace stretch {

namespace {

constexpr double MAXIMUM_SEMITONES = 24.0;
// A master tune this small (in cents) is taken as none at all while the track's own pitch
// settings are off.
constexpr double MASTER_TUNE_THRESHOLD = 0.05;
constexpr double TINY = 1e-6;

double finiteOrZero(double x) { return std::isfinite(x) ? x : 0.0; }

SampleRate inputRate(const StretchParameters& p) {
  return isUsableSampleRate(p.input_sample_rate()) ? p.input_sample_rate()
                                                   : StretchParameters().input_sample_rate();
}

SampleRate outputRate(const StretchParameters& p) {
  return isUsableSampleRate(p.output_sample_rate()) ? p.output_sample_rate()
                                                    : StretchParameters().output_sample_rate();
}

}  // namespace

bool isUsableSampleRate(SampleRate rate) {
  // NaN fails both comparisons and is refused too.
  return rate >= MINIMUM_SAMPLE_RATE && rate <= MAXIMUM_SAMPLE_RATE;
}

double speedPercent(const Stretch& stretch) {
  const double percent = stretch.time_percent();
  // Tested first because std::clamp would hand NaN back unchanged; infinities are left to the
  // clamp.
  if (std::isnan(percent))
    return Stretch().time_percent();
  return std::clamp(percent, MINIMUM_SPEED_PERCENT, MAXIMUM_SPEED_PERCENT);
}

double timeScale(const StretchParameters& p) {
  const Stretch& s = p.stretch();
  const double f = s.time_enabled() ? 100.0 / speedPercent(s) : 1.0;
  // Half speed from 44100 to 48000 Hz gives 2 * 48000 / 44100, about 2.18 output samples per track
  // sample.
  return f * outputRate(p) / inputRate(p);
}

double pitchScale(const StretchParameters& p) {
  const Stretch& s = p.stretch();
  const double masterTune = finiteOrZero(p.master_tune());
  double factor = 1.0;
  double semitones = 0.0;
  bool shifted = true;
  // The master tune and the detune are in cents, hence the division by 100: a shift of 1 semitone,
  // a detune of 20 and a master tune of 10 make 1.3 semitones.
  if (s.pitch_enabled())
    semitones =
        finiteOrZero(s.semitone_shift()) + (masterTune + finiteOrZero(s.detune_cents())) / 100.0;
  else if (std::abs(masterTune) <= MASTER_TUNE_THRESHOLD)
    shifted = false;
  else
    semitones = masterTune / 100.0;
  if (shifted) {
    // A sum that is not finite counts as no shift, not as the largest one.
    semitones = std::clamp(finiteOrZero(semitones), -MAXIMUM_SEMITONES, MAXIMUM_SEMITONES);
    factor = std::pow(2.0, semitones / 12.0);
  }
  // Playing 44100 Hz samples at 48000 Hz would raise the pitch, and the rate ratio of 0.91875
  // cancels that. An octave up gives 2 * 0.91875 = 1.8375.
  return factor * inputRate(p) / outputRate(p);
}

StretchParameters usable(const StretchParameters& parameters) {
  StretchParameters p = parameters;
  p.set_input_sample_rate(inputRate(parameters));
  p.set_output_sample_rate(outputRate(parameters));
  return p;
}

Implementation::Implementation(juce::PositionableAudioSource* source,
                               const StretchParameters& parameters)
    : parameters_(usable(parameters)),
      source_(source),
      input_(2, INPUT_SIZE),
      inputInfo_(&input_, 0, 0) {
  input_.clear();
  // Only the scale is stored here: parametersChanged would call the pure virtual stretchChanged
  // before the subclass exists.
  timeScale_.store(stretch::timeScale(parameters_));
}

Implementation::~Implementation() = default;

void Implementation::parametersChanged() {
  const juce::ScopedLock sl(lock_);
  // Stored before stretchChanged, so an override that reads timeScale() gets the new value.
  timeScale_.store(stretch::timeScale(parameters_), std::memory_order_release);
  stretchChanged();
}

void Implementation::setStretch(const Stretch& stretch, Offer* offer) {
  const juce::ScopedLock sl(lock_);
  *parameters_.mutable_stretch() = stretch;
  // The offer belongs to the caller, so the pointer is set only for the duration of this call and
  // cleared before the lock is released.
  offered_ = offer;
  parametersChanged();
  offered_ = nullptr;
}

void Implementation::setOutputSampleRate(SampleRate rate) {
  if (!isUsableSampleRate(rate)) {
    LOG(ERROR) << "Tried to set an output sample rate of " << rate;
    return;
  }
  const juce::ScopedLock sl(lock_);
  if (rate != parameters_.output_sample_rate()) {
    parameters_.set_output_sample_rate(rate);
    parametersChanged();
  }
}

void Implementation::setMasterTune(double cents, Offer* offer) {
  if (!std::isfinite(cents)) {
    LOG(ERROR) << "Tried to set a master tune of " << cents;
    return;
  }
  const juce::ScopedLock sl(lock_);
  // A change within TINY skips stretchChanged and leaves the offer untouched, so its `taken` stays
  // as the caller set it.
  if (std::abs(cents - parameters_.master_tune()) > TINY) {
    parameters_.set_master_tune(cents);
    offered_ = offer;
    parametersChanged();
    offered_ = nullptr;
  }
}

void Implementation::setInputSampleRate(SampleRate rate) {
  if (!isUsableSampleRate(rate)) {
    LOG(ERROR) << "Tried to set an input sample rate of " << rate;
    return;
  }
  const juce::ScopedLock sl(lock_);
  if (rate != parameters_.input_sample_rate()) {
    parameters_.set_input_sample_rate(rate);
    parametersChanged();
  }
}

StretchParameters Implementation::stretch() const {
  const juce::ScopedLock sl(lock_);
  return parameters_;
}

}  // namespace stretch
}  // namespace audio
}  // namespace orv
