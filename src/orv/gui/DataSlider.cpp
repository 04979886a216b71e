#include "orv/gui/DataSlider.h"

#include <cmath>

#include "orv/data/DataCenter.h"
#include "orv/data/UndoStack.h"
#include "orv/gui/AccessibleName.h"
#include "orv/gui/SimpleLabel.h"
#include "orv/gui/Translated.h"

namespace orv {
namespace gui {

double DetentSlider::snapValue(double value, juce::Slider::DragMode dragMode) {
  if (dragMode == juce::Slider::notDragging || !hasDetent_)
    return value;
  const float position = getPositionOfValue(value);
  const float detentPosition = getPositionOfValue(detent_);
  const float radius = static_cast<float>(getMaximum() - getMinimum()) * detentRadius_;
  return std::abs(position - detentPosition) < radius ? detent_ : value;
}

DataSlider::DataSlider(const juce::String& name, const juce::String& caption,
                       const juce::String& tooltip, const data::Address& address, int captionSize,
                       int textBoxWidth, int textBoxHeight)
    : Panel(name, OrientationProto::HORIZONTAL, true, false),
      data::AddressListener(address),
      slider_(std::make_unique<DetentSlider>(name + ".slider")),
      caption_(std::make_unique<SimpleLabel>(name + ".caption", caption)),
      name_(name),
      captionText_(caption),
      tooltip_(tooltip) {
  slider_->setSliderStyle(juce::Slider::LinearHorizontal);
  slider_->setTextBoxStyle(juce::Slider::TextBoxLeft, false, textBoxWidth, textBoxHeight);
  slider_->addListener(this);
  // The label would show its own name for an empty caption: a slider without one shows none.
  caption_->setText(translated(captionText_), juce::dontSendNotification);
  addToPanel(caption_.get(), captionSize, captionSize, captionSize);
  addToPanel(slider_.get(), 0, -1, -1);
  nameSlider();
}

DataSlider::~DataSlider() {
  subscription_.detach();
  slider_->removeListener(this);
  stopGroup();
}

void DataSlider::sliderValueChanged(juce::Slider* slider) {
  setValue(data::Value(slider->getValue()), data::UNDOABLE);
}

// The drag's first write starts its undo step (never merging into the change before the
// group opened) and the group folds every later write of the drag into it.
void DataSlider::sliderDragStarted(juce::Slider*) {
  dragging_ = true;
  if (!grouping_) {
    data::getDC()->undoStack()->startGroup();
    grouping_ = true;
  }
}

void DataSlider::sliderDragEnded(juce::Slider*) {
  dragging_ = false;
  stopGroup();
}

void DataSlider::stopGroup() {
  if (grouping_) {
    grouping_ = false;
    data::getDC()->undoStack()->stopGroup();
  }
}

void DataSlider::operator()(const data::Value& value) {
  slider_->setValue(value->double_f(), juce::dontSendNotification);
}

void DataSlider::setSuffix(const juce::String& spacing, const juce::String& suffix) {
  suffixSpacing_ = spacing;
  suffix_ = suffix;
  slider_->setTextValueSuffix(suffixSpacing_ + translated(suffix_));
}

void DataSlider::languageChanged() {
  caption_->setText(translated(captionText_), juce::sendNotification);
  slider_->setTextValueSuffix(suffixSpacing_ + translated(suffix_));
  const juce::String tooltip = translated(tooltip_);
  slider_->setTooltip(tooltip);
  caption_->setTooltip(tooltip);
  setTooltip(tooltip);
  slider_->sendLookAndFeelChange();
  nameSlider();
}

void DataSlider::nameSlider() {
  // The slider and its value box are named by the caption; the box the look-and-feel makes
  // anew, and the editor it opens, take the slider's name.
  const juce::String name =
      caption_->getText().isNotEmpty() ? caption_->getText() : tooltipTitle(translated(tooltip_));
  slider_->setTitle(name);
  for (juce::Component* child : slider_->getChildren())
    if (auto* box = dynamic_cast<juce::Label*>(child))
      box->setTitle(name);
}

}  // namespace gui
}  // namespace orv
