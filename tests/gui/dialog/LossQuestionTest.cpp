// The question asked before something the user made is lost, as JUCE's dialogs show it: a real
// alert window on the X display, answered through its peer as the keyboard and the window
// manager's close button answer it. Return, Escape and the close button keep; only a click on
// the losing button loses.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "Harness.h"
#include "orv/gui/Dialog.h"

namespace orv {
namespace test {
namespace {

juce::Button* buttonNamed(juce::Component& box, const juce::String& text) {
  for (auto* child : box.getChildren())
    if (auto* button = dynamic_cast<juce::Button*>(child))
      if (button->getButtonText() == text)
        return button;
  return nullptr;
}

TEST(LossQuestion, OnlyAClickOnTheLosingButtonLoses) {
  ASSERT_TRUE(prepareXDisplay()) << "no X display: run the tests under xvfb-run";
  const auto key = [](int code) {
    return [code](juce::AlertWindow& box) { box.getPeer()->handleKeyPress(juce::KeyPress(code)); };
  };
  const auto click = [](const char* text) {
    return [text](juce::AlertWindow& box) {
      juce::Button* button = buttonNamed(box, text);
      ASSERT_NE(button, nullptr) << text;
      button->triggerClick();
    };
  };
  const struct {
    const char* what;
    std::function<void(juce::AlertWindow&)> answer;
    std::optional<int> result;  // none: the question stays up
  } cases[] = {
      {"Return", key(juce::KeyPress::returnKey), 0},
      {"Escape", key(juce::KeyPress::escapeKey), 0},
      {"the close button", [](juce::AlertWindow& box) { box.getPeer()->handleUserClosingWindow(); },
       0},
      {"the losing button's first letter", key('q'), std::nullopt},
      {"the space bar", key(juce::KeyPress::spaceKey), std::nullopt},
      {"a click on Try Again", click("Try Again"), 0},
      {"a click on Quit Anyway", click("Quit Anyway"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto box = gui::dialog::makeLossQuestion(juce::MessageBoxIconType::WarningIcon,
                                             "Your Settings Will Be Lost", "They are lost.",
                                             "Try Again", "Quit Anyway");
    std::optional<int> result;
    box->enterModalState(true, juce::ModalCallbackFunction::create([&](int r) { result = r; }),
                         false);
    ASSERT_TRUE(pumpUntil([&] { return box->isShowing(); }, 10000));
    c.answer(*box);
    if (c.result) {
      ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }, 10000));
      EXPECT_EQ(result, c.result);
    } else {
      // An answer ends the modal state at once, within the key's own handling.
      EXPECT_TRUE(box->isCurrentlyModal());
      box->exitModalState(-1);
      ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }, 10000));
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace orv
