#pragma once

// Return and Escape in a label's text editor, handled as they are typed.
//
// JUCE's text editor hands Return and Escape to its label as a message, which runs only after
// the keys already waiting have been delivered: keys typed quickly, or that a busy message
// thread gets together, went on into the box (the digit after "80 Return" made the speed
// 803 %, and did not jump).

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv {
namespace gui {

// From now on Return in `editor`, the text editor of the label that is its parent, ends the
// editing with the text as typed, and Escape ends it with the text as it was, before the next
// key arrives. Message thread.
void endEditingAtOnce(juce::TextEditor* editor);

// The same for every editor the label shows from now on (through its onEditorShow).
void endEditingAtOnce(juce::Label* label);

}  // namespace gui
}  // namespace orv
