/*
 * Draws a segmented meter with one bar for each level of the latest list. A list enters through
 * operator() on the source's thread, is stored under lock_, and an async update takes over on the
 * message thread. There handleAsyncUpdate compares it with drawn_, the list it handled last, and
 * repaints the area that changed, while paint reads levels_ itself. Both rely on bar() for the
 * geometry.
 */
#include "orv/gui/audio/LevelMeter.h"

#include <algorithm>
#include <cmath>

#include "orv/gui/Translated.h"

namespace orv {
namespace gui {
namespace audio {

namespace {

constexpr int SEGMENTS = 32;

}  // namespace

LevelMeter::LevelMeter(const juce::String& name, const LevelMeterProto& desc)
    : juce::Component(name),
      util::StateListener<const std::vector<float>&>(false),
      horizontal_(desc.orientation() == OrientationProto::HORIZONTAL),
      barsShown_(desc.type() == LevelMeterProto::RMS),
      margin_(static_cast<int>(desc.margin())) {
  // Holds because paint() first fills the whole area.
  setOpaque(true);
  // Lists come from the level source's own thread: subscribe once everything exists.
  util::StateBroadcaster::instance().addListener<const std::vector<float>&>(this);
}

// Detaching comes first: a list arriving after the cancel would queue another update for a dying
// object.
LevelMeter::~LevelMeter() {
  subscription_.detach();
  cancelPendingUpdate();
}

void LevelMeter::operator()(const std::vector<float>& levels) {
  {
    const juce::ScopedLock sl(lock_);
    levels_.resize(levels.size());
    for (size_t i = 0; i < levels.size(); ++i) {
      // A NaN never equals itself, so changedArea would find its bar changed at every update.
      const float level = levels[i];
      levels_[i] = std::isnan(level) ? 0.0f : std::isinf(level) ? 1.0f : level;
    }
  }
  // Lists arriving before the message thread responds share one update, which takes the newest.
  triggerAsyncUpdate();
}

std::vector<float> LevelMeter::levels() const {
  const juce::ScopedLock sl(lock_);
  return levels_;
}

// Level 0.5 already fills the meter: at length 200, level 0.25 gives a bar of 100. Higher levels
// reach past the component, hence the clamping in changedArea. Vertical bars grow from the bottom
// edge.
juce::Rectangle<float> LevelMeter::bar(size_t i, size_t count, float level) const {
  const float length = static_cast<float>(horizontal_ ? getWidth() : getHeight());
  const float breadth = static_cast<float>(horizontal_ ? getHeight() : getWidth());
  const float n = static_cast<float>(count);
  const float margin = static_cast<float>(margin_);
  const float thickness = (breadth - (n - 1) * margin) / n;
  const float offset = static_cast<float>(i) * (margin + breadth - (n - 1) * margin) / n;
  const float v = 2 * length * level;
  return horizontal_ ? juce::Rectangle<float>(0, offset, v, thickness)
                     : juce::Rectangle<float>(offset, length - v, thickness, v);
}

juce::Rectangle<int> LevelMeter::changedArea(const std::vector<float>& from,
                                             const std::vector<float>& to) const {
  // A new count alters the bars' thickness, so everything is redrawn.
  if (from.size() != to.size())
    return getLocalBounds();
  juce::Rectangle<int> area;
  if (!barsShown_)
    return area;
  const float length = static_cast<float>(horizontal_ ? getWidth() : getHeight());
  for (size_t i = 0; i < to.size(); ++i) {
    if (from[i] == to[i])
      continue;
    // The part of the longer bar that the shorter one leaves, both held to the meter.
    const float shorter = std::clamp(2 * length * std::min(from[i], to[i]), 0.0f, length);
    // At length 200, going from 0.125 to 0.25 gives 50 and 100, so the strip covers 50 to 100.
    const float longer = std::clamp(2 * length * std::max(from[i], to[i]), 0.0f, length);
    // Level 0 will do, since just the position and thickness across the meter are used.
    const juce::Rectangle<float> whole = bar(i, to.size(), 0);
    const juce::Rectangle<float> strip =
        horizontal_
            ? juce::Rectangle<float>(shorter, whole.getY(), longer - shorter, whole.getHeight())
            : juce::Rectangle<float>(whole.getX(), length - longer, whole.getWidth(),
                                     longer - shorter);
    // Bar edges can fall between pixels; rounding outwards plus one pixel takes in the partly
    // covered ones.
    const juce::Rectangle<int> pixels =
        strip.getSmallestIntegerContainer().expanded(1).getIntersection(getLocalBounds());
    // A single box around all strips, so unchanged bars lying between two changed ones are
    // repainted too.
    area = area.isEmpty() ? pixels : area.getUnion(pixels);
  }
  return area;
}

void LevelMeter::handleAsyncUpdate() {
  const std::vector<float> now = levels();
  const juce::Rectangle<int> changed = changedArea(drawn_, now);
  if (!changed.isEmpty())
    repaint(changed);
  drawn_ = now;
}

void LevelMeter::paint(juce::Graphics& g) {
  const juce::ScopedLock sl(lock_);
  g.fillAll(juce::Colours::white);
  const size_t count = levels_.size();
  if (count == 0)
    return;
  const float length = static_cast<float>(horizontal_ ? getWidth() : getHeight());
  const float breadth = static_cast<float>(horizontal_ ? getHeight() : getWidth());

  // The gradient spans the meter, not the bar, so a colour marks a fixed position. In a horizontal
  // meter of 200, yellow peaks at 160 and red holds from 186 on.
  juce::ColourGradient gradient(juce::Colours::green, 0, 0, juce::Colours::red,
                                horizontal_ ? length : 0, horizontal_ ? 0 : length, false);
  gradient.clearColours();
  gradient.addColour(0.0, juce::Colours::green);
  gradient.addColour(0.8, juce::Colours::yellow);
  gradient.addColour(0.93, juce::Colours::red);
  g.setGradientFill(gradient);

  if (barsShown_) {
    for (size_t i = 0; i < count; ++i)
      g.fillRect(bar(i, count, levels_[i]));
  }

  g.setColour(juce::Colours::white);
  // Background-coloured gaps, two pixels wide and centred on the segment boundaries, cut the bars:
  // at length 320 the first covers 9 to 11.
  for (int k = 1; k < SEGMENTS; ++k) {
    const float p = static_cast<float>(k) * length / SEGMENTS - 1;
    if (horizontal_)
      g.fillRect(juce::Rectangle<float>(p, 0, 2, breadth));
    else
      g.fillRect(juce::Rectangle<float>(0, p, breadth, 2));
  }
}

void LevelMeter::setTooltip(const juce::String& text) {
  {
    const juce::ScopedLock sl(lock_);
    tooltip_ = text.toStdString();
  }
  languageChanged();
}

void LevelMeter::languageChanged() {
  std::string tooltip;
  {
    const juce::ScopedLock sl(lock_);
    tooltip = tooltip_;
  }
  // The base class is named explicitly: this class's own setTooltip would store the translation as
  // the source text and call back here without end.
  juce::SettableTooltipClient::setTooltip(translated(tooltip));
}

}  // namespace audio
}  // namespace gui
}  // namespace orv
