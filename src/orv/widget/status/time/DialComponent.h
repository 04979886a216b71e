#pragma once

// A pie that fills as playback moves through the current segment.

#include <juce_gui_basics/juce_gui_basics.h>

#include "orv/app/LanguageListener.h"
#include "orv/base/SampleTime.h"
#include "orv/data/DataListener.h"
#include "orv/util/Disableable.h"
#include "orv/util/LoopPoint.pb.h"
#include "orv/util/StateListener.h"
#include "orv/util/Subscription.h"
#include "orv/widget/status/Time.pb.h"
#include "orv/widget/waveform/Viewport.pb.h"

namespace orv {
namespace widget {
namespace status {
namespace time {

class DialComponent : public juce::Component,
                      public util::Disableable,
                      public util::StateListener<SampleTime>,
                      public data::DataListener<waveform::Viewport>,
                      public juce::SettableTooltipClient,
                      public app::LanguageListener,
                      private juce::AsyncUpdater {
 public:
  // The smallest turn of the pie that is redrawn, in radians.
  static constexpr double MIN_ANGLE_CHANGE = 2 * juce::MathConstants<double>::pi / 1000;

  // Named by the description's widget, which is drawn transparent.
  explicit DialComponent(const Dial& desc);
  ~DialComponent() override;

  // A playback position, from the "timer" thread (or any): a turn of the pie is drawn at once
  // on the message thread, else asked of the message thread, the calling thread waiting for
  // nothing.
  void operator()(SampleTime time) override;
  // The current track's loop points.
  void operator()(const waveform::Viewport& viewport) override;

  void paint(juce::Graphics& g) override;

  // The translation of `text`; the empty text (what layout records give) keeps the dial's own.
  void setTooltip(const juce::String& text) override;
  void languageChanged() override;

  // The angles of the pie last drawn, in radians (0 at twelve o'clock, clockwise), and the
  // part of the segment played.
  double zeroAngle() const;
  double timeAngle() const;
  double ratio() const;

 private:
  void setTime(SampleTime time);
  void handleAsyncUpdate() override { repaint(); }

  mutable juce::CriticalSection lock_;
  Dial desc_;
  SampleTime lastTime_ = 0;
  double zeroAngle_ = 0;
  double timeAngle_ = 0;
  double ratio_ = 0;
  util::LoopPointList loopPoints_;
  bool empty_ = true;
  juce::String tooltip_;
  // Last: detaches the listener parts before the members above go.
  util::Subscription<util::StateListener<SampleTime>, data::DataListener<waveform::Viewport>>
      subscription_{this};

  JUCE_DECLARE_NON_COPYABLE(DialComponent)
};

}  // namespace time
}  // namespace status
}  // namespace widget
}  // namespace orv
