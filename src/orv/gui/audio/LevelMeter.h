#pragma once

// Bars that follow the RMS level of each channel of the audio being played.

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "orv/app/LanguageListener.h"
#include "orv/gui/proto/LevelMeter.pb.h"
#include "orv/util/Disableable.h"
#include "orv/util/StateListener.h"
#include "orv/util/Subscription.h"

namespace orv {
namespace gui {
namespace audio {

class LevelMeter : public juce::Component,
                   public app::LanguageListener,
                   public util::Disableable,
                   public util::StateListener<const std::vector<float>&>,
                   public juce::SettableTooltipClient,
                   private juce::AsyncUpdater {
 public:
  // Horizontal unless the record says VERTICAL; bars drawn only for the RMS type; `margin`
  // pixels between bars. Receives every level list from now on.
  LevelMeter(const juce::String& name, const LevelMeterProto& desc);
  ~LevelMeter() override;

  // Keeps the latest levels (an infinite level as 1, NaN as 0) and asks for one repaint on the
  // message thread; while one is pending, later lists only replace the levels. Any thread.
  void operator()(const std::vector<float>& levels) override;

  void paint(juce::Graphics& g) override;

  // Keeps `text` untranslated and shows its translation.
  void setTooltip(const juce::String& text) override;
  void languageChanged() override;

  std::vector<float> levels() const;

  // What a change of the levels from `from` to `to` makes the meter draw differently, at its
  // present size: one rectangle around the strips of the bars between their old and their new
  // ends (with the pixel either side that anti-aliasing touches), so that a repaint is one
  // blit to the window; the whole meter when the number of bars changes; nothing without bars.
  // On the message thread.
  juce::Rectangle<int> changedArea(const std::vector<float>& from,
                                   const std::vector<float>& to) const;

 private:
  // Bar i of `count`, `level` long, as painted.
  juce::Rectangle<float> bar(size_t i, size_t count, float level) const;
  // Repaints what the levels changed since the last repaint asked for.
  void handleAsyncUpdate() override;

  juce::CriticalSection lock_;
  std::string tooltip_;
  std::vector<float> levels_;
  // The levels of the last repaint asked for; on the message thread.
  std::vector<float> drawn_;
  const bool horizontal_;
  const bool barsShown_;
  const int margin_;
  // Last: detaches the listener parts before the members above go.
  util::Subscription<util::StateListener<const std::vector<float>&>> subscription_{this};

  JUCE_DECLARE_NON_COPYABLE(LevelMeter)
};

}  // namespace audio
}  // namespace gui
}  // namespace orv
