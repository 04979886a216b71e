#pragma once

// A captioned slider bound to a double field of a record.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "orv/app/LanguageListener.h"
#include "orv/data/AddressListener.h"
#include "orv/gui/Panel.h"
#include "orv/util/Subscription.h"

namespace orv {
namespace gui {

class SimpleLabel;

// A slider that, while being dragged, snaps to its detent value when the thumb comes near it.
class DetentSlider : public juce::Slider {
 public:
  explicit DetentSlider(const juce::String& name) : juce::Slider(name) {}

  void setDetent(double value) {
    detent_ = value;
    hasDetent_ = true;
  }
  void setDetentRadius(float radius) { detentRadius_ = radius; }
  double detent() const { return detent_; }
  bool hasDetent() const { return hasDetent_; }

  // While dragging: the detent when the pixel distance between `value` and the detent is
  // below (maximum - minimum) x radius, a distance and a number of value units compared as
  // they are; otherwise, and whenever the value is set or typed, `value`.
  double snapValue(double value, juce::Slider::DragMode dragMode) override;

 private:
  double detent_ = 0;
  float detentRadius_ = 0.05f;
  bool hasDetent_ = false;
};

// Writes every change of its slider to the field, undoably; a drag is one undo step, every
// step of it still written so that what the field drives follows the thumb.
class DataSlider : public Panel,
                   public data::AddressListener,
                   public app::LanguageListener,
                   public juce::Slider::Listener {
 public:
  // The caption (name + ".caption", showing the translation of `caption`, nothing when that
  // is empty) takes `captionSize` pixels; the slider (name + ".slider") the rest, with its editable
  // text box of `textBoxWidth` x `textBoxHeight` at its left.
  DataSlider(const juce::String& name, const juce::String& caption, const juce::String& tooltip,
             const data::Address& address, int captionSize, int textBoxWidth, int textBoxHeight);
  ~DataSlider() override;

  void sliderValueChanged(juce::Slider* slider) override;
  void sliderDragStarted(juce::Slider* slider) override;
  void sliderDragEnded(juce::Slider* slider) override;

  // Shows the field's value without writing it back.
  void operator()(const data::Value& value) override;

  // Shows `spacing` and the translation of `suffix` after the value ("5 dB").
  void setSuffix(const juce::String& spacing, const juce::String& suffix);

  // Shows the caption, tooltip and suffix in the new language.
  void languageChanged() override;

  DetentSlider* slider() const { return slider_.get(); }
  SimpleLabel* caption() const { return caption_.get(); }

 private:
  void stopGroup();
  void nameSlider();

  std::unique_ptr<DetentSlider> slider_;
  std::unique_ptr<SimpleLabel> caption_;
  const juce::String name_;
  const juce::String captionText_;
  const juce::String tooltip_;
  juce::String suffixSpacing_;
  juce::String suffix_;
  // Message thread only.
  bool dragging_ = false;
  bool grouping_ = false;
  // Last: detaches the listener parts before the members above go.
  util::Subscription<data::AddressListener> subscription_{this};

  JUCE_DECLARE_NON_COPYABLE(DataSlider)
};

}  // namespace gui
}  // namespace orv
