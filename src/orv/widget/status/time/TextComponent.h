#pragma once

// The playback position as clock text.

#include <juce_gui_basics/juce_gui_basics.h>

#include "orv/app/LanguageListener.h"
#include "orv/base/SampleTime.h"
#include "orv/data/DataListener.h"
#include "orv/gui/SimpleLabel.h"
#include "orv/util/StateListener.h"
#include "orv/util/Subscription.h"
#include "orv/widget/status/Time.pb.h"
#include "orv/widget/waveform/Viewport.pb.h"

namespace orv {
namespace widget {
namespace status {
namespace time {

class TextComponent : public gui::SimpleLabel,
                      public app::LanguageListener,
                      public data::DataListener<waveform::Viewport>,
                      public util::StateListener<SampleTime>,
                      private juce::AsyncUpdater {
 public:
  // Named by the description's widget; empty until a track with a sample rate is open.
  explicit TextComponent(const Text& desc);
  ~TextComponent() override;

  // A playback position, from the "timer" thread (or any): shown when its text differs from
  // the one shown, at once on the message thread, else by the message thread soon after, the
  // calling thread waiting for nothing.
  void operator()(SampleTime time) override;
  void languageChanged() override;
  // The current track's length and sample rate; shows the last position again in its terms.
  void operator()(const waveform::Viewport& viewport) override;

  // The translation of `text`; the empty text (what layout records give) keeps the display's
  // own.
  void setTooltip(const juce::String& text) override;

  // The text last made for the label.
  juce::String shownText() const;

 private:
  // Makes the text of `time`; whether it differs from the one shown.
  bool doSetTime(SampleTime time);
  // Puts the text into the label on the message thread: at once there, else soon after.
  void redisplay();
  void handleAsyncUpdate() override;

  Text desc_;
  juce::String shown_;
  SampleTime lastTime_ = 0;
  SampleTime length_ = 0;
  SampleRate sampleRate_ = 44100;
  bool empty_ = true;
  juce::String tooltip_;
  mutable juce::CriticalSection lock_;
  // Last: detaches the listener parts before the members above go.
  util::Subscription<util::StateListener<SampleTime>, data::DataListener<waveform::Viewport>>
      subscription_{this};

  JUCE_DECLARE_NON_COPYABLE(TextComponent)
};

}  // namespace time
}  // namespace status
}  // namespace widget
}  // namespace orv
