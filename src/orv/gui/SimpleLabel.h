#pragma once

// A label that the user cannot edit and that model properties can disable.

#include <juce_gui_basics/juce_gui_basics.h>

#include "orv/util/Disableable.h"

namespace orv {
namespace gui {

class SimpleLabel : public juce::Label, public util::Disableable {
 public:
  // Named `name`, showing `text`, or `name` when `text` is empty; bold 12, centred right.
  SimpleLabel(const juce::String& name, const juce::String& text);

  // Sets the text only when it differs from the current one, the text of an open editor
  // included: the same text sends nothing and repaints nothing.
  void setTextIfChanged(const juce::String& text, juce::NotificationType notification);

 private:
  JUCE_DECLARE_NON_COPYABLE(SimpleLabel)
};

}  // namespace gui
}  // namespace orv
