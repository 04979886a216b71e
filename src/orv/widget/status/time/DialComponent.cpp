/*
 * Turns playback positions and loop points into the angles of a pie. Both kinds of update end in
 * setTime(), which finds the segment around the position, works out the new angles under lock_ and
 * asks the message thread to repaint; paint() reads them under the same lock.
 */
#include "orv/widget/status/time/DialComponent.h"

#include <glog/logging.h>

#include <algorithm>
#include <cmath>

#include "orv/base/Trans.h"
#include "orv/gui/Color.h"
#include "orv/gui/Translated.h"
#include "orv/util/range/LoopPointSelection.h"
#include "orv/widget/Painter.h"

namespace orv {
namespace widget {
namespace status {
namespace time {

namespace {

const Trans t_DIAL_TOOLTIP("Time Dial: Shows graphically how much of the loop remains.", __FILE__,
                           __LINE__);

// Segments this short or shorter have no meaningful fraction.
constexpr SampleTime SMALLEST_SEGMENT = 43;

}  // namespace

DialComponent::DialComponent(const Dial& desc)
    : juce::Component(juce::String(desc.widget().name())),
      util::StateListener<SampleTime>(false),
      desc_(desc) {
  // With the transparent flag set in this object's own copy, Painter skips its background fill.
  desc_.mutable_widget()->set_transparent(true);
  setOpaque(false);
  languageChanged();
  // Positions come from the timer thread: subscribe once everything exists.
  if (desc_.use_global_clock())
    util::StateBroadcaster::instance().addListener<SampleTime>(this);
}

DialComponent::~DialComponent() {
  // Detaching comes first: a position arriving after the cancel could queue a new update on a
  // dying object.
  subscription_.detach();
  cancelPendingUpdate();
}

void DialComponent::operator()(SampleTime time) { setTime(time); }

void DialComponent::operator()(const waveform::Viewport& viewport) {
  SampleTime last = 0;
  {
    const juce::ScopedLock sl(lock_);
    empty_ = viewport.loop_points().length() == 0;
    loopPoints_ = viewport.loop_points();
    last = lastTime_;
  }
  setTime(last);
  // setTime() returns early when the loop points have no length or the pie barely turns, yet
  // empty_ may have changed.
  repaint();
}

void DialComponent::setTime(SampleTime time) {
  {
    const juce::ScopedLock sl(lock_);
    if (!loopPoints_.has_length())
      return;
    lastTime_ = time;

    SampleTime begin = 0;
    SampleTime end = loopPoints_.length();
    const auto& points = loopPoints_.loop_point();
    if (!points.empty()) {
      const auto segment = audio::segmentRange(loopPoints_, audio::segmentAt(loopPoints_, time));
      begin = segment.begin;
      end = segment.end;
    }

    // Both angles at 0 make an empty pie; the early return also keeps a zero or negative length
    // out of the division below.
    if (end - begin <= SMALLEST_SEGMENT) {
      LOG(ERROR) << "Setting the time too small!";
      zeroAngle_ = timeAngle_ = 0;
      ratio_ = 1.0;
      return;
    }
    // In a segment from 1000 to 5000, time 2000 gives 0.25, a quarter turn past the zero angle;
    // times past the end count as 1.
    double ratio =
        std::min(static_cast<double>(time - begin) / static_cast<double>(end - begin), 1.0);
    if (ratio < 0) {
      LOG(ERROR) << "Negative time ratio " << ratio;
      ratio = 0;
    }
    ratio_ = ratio;
    const double zero = juce::MathConstants<double>::twoPi * desc_.zero_point();
    const double angle = juce::MathConstants<double>::twoPi * ratio + zero;
    // A skipped change leaves the stored angles alone, so small steps add up until one counts. In
    // a segment of 441000 samples that is about every 441 samples.
    if (std::abs(zero - zeroAngle_) < MIN_ANGLE_CHANGE &&
        std::abs(angle - timeAngle_) < MIN_ANGLE_CHANGE)
      return;
    zeroAngle_ = zero;
    timeAngle_ = angle;
  }
  triggerAsyncUpdate();
  if (juce::MessageManager::existsAndIsCurrentThread())
    handleUpdateNowIfNeeded();
}

void DialComponent::paint(juce::Graphics& g) {
  const juce::ScopedLock sl(lock_);
  const Painter painter(desc_.widget(), &g);
  if (empty_)
    return;
  const int margin = static_cast<int>(painter.margin());
  const int side = std::max(0, std::min(getWidth() - 2 * margin, getHeight() - 2 * margin));
  const gui::Colors& colors = painter.colors();
  // The colour slides from 1 to 2 with the ratio; with fewer than three colours the pie keeps
  // colour 1, set by Painter.
  if (colors.color_size() >= 3) {
    g.setColour(gui::color::get(colors, 1).interpolatedWith(gui::color::get(colors, 2),
                                                            static_cast<float>(ratio_)));
  }
  const auto square = getLocalBounds().reduced(margin).toFloat().withSizeKeepingCentre(
      static_cast<float>(side), static_cast<float>(side));
  juce::Path pie;
  pie.addPieSegment(square, static_cast<float>(zeroAngle_), static_cast<float>(timeAngle_), 0);
  g.fillPath(pie);
}

void DialComponent::setTooltip(const juce::String& text) {
  if (text.isNotEmpty())
    tooltip_ = text;
  languageChanged();
}

void DialComponent::languageChanged() {
  // The base class is named because the override above would call languageChanged() again without
  // end.
  juce::SettableTooltipClient::setTooltip(tooltip_.isEmpty() ? juce::String(t_DIAL_TOOLTIP)
                                                             : gui::translated(tooltip_));
}

double DialComponent::zeroAngle() const {
  const juce::ScopedLock sl(lock_);
  return zeroAngle_;
}

double DialComponent::timeAngle() const {
  const juce::ScopedLock sl(lock_);
  return timeAngle_;
}

double DialComponent::ratio() const {
  const juce::ScopedLock sl(lock_);
  return ratio_;
}

}  // namespace time
}  // namespace status
}  // namespace widget
}  // namespace orv
