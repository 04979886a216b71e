/*
 * Builds a panel with an optional caption at the left of a text editor, and keeps names and
 * tooltips of the parts in step.
 */
#include "orv/gui/CaptionText.h"

#include "orv/gui/SimpleLabel.h"

namespace orv {
namespace gui {

CaptionText::CaptionText(const juce::String& name, const juce::String& tooltip,
                         const juce::String& caption, bool useCaption, int captionSize)
    : Panel(name, OrientationProto::HORIZONTAL, true, false),
      caption_(std::make_unique<SimpleLabel>(juce::String(), juce::String())),
      editor_(std::make_unique<juce::TextEditor>(juce::String(), 0)) {
  const juce::String captionText = caption.isEmpty() ? name : caption;
  // The caption exists even when it isn't shown, because setTooltip writes to it unconditionally;
  // only adding it to the panel depends on useCaption.
  caption_->setName(name + ".caption");
  editor_->setName(name + ".editor");
  // Must follow the creation of both parts, which this call dereferences.
  setTooltip(tooltip.isEmpty() ? captionText : tooltip);
  if (useCaption) {
    caption_->setText(captionText, juce::dontSendNotification);
    addToPanel(caption_.get(), captionSize, captionSize, captionSize);
  }
  addToPanel(editor_.get());
  editor_->addListener(this);
}

// The editor and the caption are members: they leave the panel before its destructor
// deletes what children remain.
CaptionText::~CaptionText() { editor_->removeListener(this); }

void CaptionText::setTooltip(const juce::String& text) {
  Panel::setTooltip(text);
  editor_->setTooltip(text);
  caption_->setTooltip(text);
}

}  // namespace gui
}  // namespace orv
