#pragma once

// Cut, copy, paste and delete act on the part of the window that has the keyboard focus.
// A component takes part by being a HasCuttable; the commands find the current Cuttable
// afresh at each call, from the focused component, else the default target, which refuses
// everything unless the program has set one. Every function here runs on the message thread.

#include <string>

namespace orv {
namespace util {

class Cuttable;

// A component that has something to cut, copy and paste.
class HasCuttable {
 public:
  virtual ~HasCuttable() = default;
  virtual Cuttable* cuttable() = 0;
};

// What can be cut, copied and pasted, as clipboard text.
class Cuttable : public HasCuttable {
 public:
  // A Cuttable is its own cuttable.
  Cuttable* cuttable() override { return this; }

  virtual bool canCopy() const = 0;
  virtual bool canCut() const = 0;
  // Whether `text` (the clipboard's) can be pasted here.
  virtual bool canPaste(const std::string& text) const = 0;
  // Inserts the content of `text`; false when it could not, having changed nothing.
  virtual bool paste(const std::string& text) = 0;
  // A name for menus and messages.
  virtual std::string cuttableName() const = 0;
  // The text that copying puts on the clipboard.
  virtual std::string copy() const = 0;
  // Removes what copy() returns.
  virtual void cut() = 0;
};

// The cuttable of the focused component when it has one, else the default target.
Cuttable* currentCuttable();

// Makes `target` the default target; nullptr restores the one that refuses everything. The
// caller resets it before `target` is destroyed.
void setDefaultCuttable(Cuttable* target);

// Sets the model property `name` when it is one of "cant_copy", "cant_cut" and "cant_paste"
// from what currentCuttable() says now, the clipboard's text for "cant_paste"; any other name
// is left alone. The menus and the keys ask this before they go by the property, so that what
// the Edit menu shows and what the keys do follow the focus, the selection and the clipboard
// of the moment.
void refreshCuttableProperty(const std::string& name);

// Each acts on currentCuttable() and returns whether it did anything; a refusal plays the
// look-and-feel's alert sound.
bool cutToClipboard();      // the copy goes onto the system clipboard, then is cut
bool copyToClipboard();     // the copy goes onto the system clipboard
bool pasteFromClipboard();  // the system clipboard's text is pasted
bool cutNoClipboard();      // cut, leaving the clipboard alone

}  // namespace util
}  // namespace orv
