/*
 * Routes the edit commands to whatever has the focus. Each command asks currentCuttable() for its
 * target once, checks that the target allows the action, and only then touches the clipboard or
 * the content; a refusal goes through refuse(). The menu properties are worked out from the same
 * target and the same checks.
 */
#include "orv/util/Cuttable.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "orv/base/Text.h"
#include "orv/util/ModelProperties.h"

namespace orv {
namespace util {
namespace {

// The target when nothing else is: it refuses everything.
class EmptyCuttable : public Cuttable {
 public:
  bool canCopy() const override { return false; }
  bool canCut() const override { return false; }
  bool canPaste(const std::string&) const override { return false; }
  bool paste(const std::string&) override { return false; }
  std::string cuttableName() const override { return {}; }
  std::string copy() const override { return {}; }
  void cut() override {}
};

EmptyCuttable DEFAULT_CUTTABLE;
// Never null, so currentCuttable() can use it without a check.
Cuttable* defaultTarget = &DEFAULT_CUTTABLE;

bool refuse() {
  juce::LookAndFeel::getDefaultLookAndFeel().playAlertSound();
  return false;
}

void toClipboard(const std::string& text) {
  juce::SystemClipboard::copyTextToClipboard(toJuce(text));
}

std::string fromClipboard() { return juce::SystemClipboard::getTextFromClipboard().toStdString(); }

}  // namespace

Cuttable* currentCuttable() {
  // A focused component that is no HasCuttable, or whose cuttable() is null, falls through to the
  // default target; its parents are not searched.
  if (auto* has = dynamic_cast<HasCuttable*>(juce::Component::getCurrentlyFocusedComponent()))
    if (auto* target = has->cuttable())
      return target;
  return defaultTarget->cuttable();
}

void refreshCuttableProperty(const std::string& name) {
  // The properties say what is impossible, so each is the negated answer of the target.
  if (name == property::CANT_COPY)
    setModelProperty(name, !currentCuttable()->canCopy());
  else if (name == property::CANT_CUT)
    setModelProperty(name, !currentCuttable()->canCut());
  else if (name == property::CANT_PASTE)
    setModelProperty(name, !currentCuttable()->canPaste(fromClipboard()));
}

void setDefaultCuttable(Cuttable* target) { defaultTarget = target ? target : &DEFAULT_CUTTABLE; }

bool cutToClipboard() {
  auto* target = currentCuttable();
  if (!target->canCut())
    return refuse();
  // Copied first, because cut() removes the very content that copy() returns.
  toClipboard(target->copy());
  target->cut();
  return true;
}

bool copyToClipboard() {
  auto* target = currentCuttable();
  if (!target->canCopy())
    return refuse();
  toClipboard(target->copy());
  return true;
}

bool pasteFromClipboard() {
  auto* target = currentCuttable();
  const auto text = fromClipboard();
  // paste() is tried only after canPaste() accepts the same text, which was read once; failure of
  // either counts as a refusal.
  if (!target->canPaste(text) || !target->paste(text))
    return refuse();
  return true;
}

bool cutNoClipboard() {
  auto* target = currentCuttable();
  if (!target->canCut())
    return refuse();
  target->cut();
  return true;
}

}  // namespace util
}  // namespace orv
