/*
 * Formats playback positions as text and puts it into a label. A position or a new viewport runs
 * doSetTime(), which makes the text under lock_ and compares it with the last one made; when it
 * differs, redisplay() has the message thread fetch it with shownText() and set the label.
 */
#include "orv/widget/status/time/TextComponent.h"

#include "orv/base/Trans.h"
#include "orv/gui/TimeFormat.h"
#include "orv/gui/Translated.h"

namespace orv {
namespace widget {
namespace status {
namespace time {

namespace {

const Trans t_TEXT_TOOLTIP(
    "Time Display: Shows the current playback time in minutes, seconds and millseconds.", __FILE__,
    __LINE__);

constexpr int DECIMALS = 3;

}  // namespace

TextComponent::TextComponent(const Text& desc)
    : gui::SimpleLabel(juce::String(desc.widget().name()), juce::String()),
      util::StateListener<SampleTime>(false),
      desc_(desc) {
  setText(juce::String(), juce::dontSendNotification);
  setJustificationType(juce::Justification::centred);
  setFont(juce::Font(juce::Font::getDefaultMonospacedFontName(), 20.0f, juce::Font::plain));
  languageChanged();
  // Positions come from the timer thread: subscribe once everything exists.
  if (desc_.use_global_clock())
    util::StateBroadcaster::instance().addListener<SampleTime>(this);
}

TextComponent::~TextComponent() {
  // In this order no late position can queue an update after the cancel.
  subscription_.detach();
  cancelPendingUpdate();
}

void TextComponent::operator()(SampleTime time) {
  if (doSetTime(time))
    redisplay();
}

void TextComponent::operator()(const waveform::Viewport& viewport) {
  SampleTime last = 0;
  {
    const juce::ScopedLock sl(lock_);
    sampleRate_ = viewport.loop_points().sample_rate();
    length_ = viewport.loop_points().length();
    // Emptiness goes by the presence of a sample rate, not by its value or the length.
    empty_ = !viewport.loop_points().has_sample_rate();
    last = lastTime_;
  }
  (*this)(last);
}

bool TextComponent::doSetTime(SampleTime time) {
  const juce::ScopedLock sl(lock_);
  // Kept even while no track is open, so that the viewport operator can show it once a sample rate
  // is known.
  lastTime_ = time;
  juce::String text;
  if (!empty_) {
    gui::TimeFormat format;
    format.flash = desc_.separator().flash() ? 1 : 0;
    format.leadingZeros = 1;
    format.decimals = DECIMALS;
    text = format.format(time, length_, sampleRate_);
  }
  // Compared with the last text made, which the label may not show yet; the pending update then
  // brings the newest.
  const bool changed = text != shown_;
  shown_ = text;
  return changed;
}

void TextComponent::redisplay() {
  // Positions come some fifty times a second: a message that carries none of them, and that
  // shows whichever is latest when it arrives, costs the timer thread no wait for the message
  // thread.
  triggerAsyncUpdate();
  if (juce::MessageManager::existsAndIsCurrentThread())
    handleUpdateNowIfNeeded();
}

// shownText() returns a copy, so lock_ is free again before setText() runs.
void TextComponent::handleAsyncUpdate() { setText(shownText(), juce::dontSendNotification); }

juce::String TextComponent::shownText() const {
  const juce::ScopedLock sl(lock_);
  return shown_;
}

void TextComponent::setTooltip(const juce::String& text) {
  {
    const juce::ScopedLock sl(lock_);
    if (text.isNotEmpty())
      tooltip_ = text;
  }
  languageChanged();
}

void TextComponent::languageChanged() {
  juce::String tooltip;
  {
    const juce::ScopedLock sl(lock_);
    tooltip = tooltip_;
  }
  // Names the base class: the override would come back here without end.
  gui::SimpleLabel::setTooltip(tooltip.isEmpty() ? juce::String(t_TEXT_TOOLTIP)
                                                 : gui::translated(tooltip));
}

}  // namespace time
}  // namespace status
}  // namespace widget
}  // namespace orv
