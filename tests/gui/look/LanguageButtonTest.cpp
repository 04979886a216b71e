// The layouts' drawable button: its tooltip is translated again on every language change and
// replaces the one JUCE would make from the button's command; and the record's button styles
// map onto JUCE's by name.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "orv/gui/LanguageButton.h"
#include "orv/translation/TranslationTables.h"

namespace orv {
namespace gui {
namespace {

using translation::setLanguage;

// Checks that a living button follows setLanguage without being touched itself, that a tooltip set
// by hand wins over the one JUCE generates, and that toButtonStyle pairs the two style enums. The
// chosen language outlives a test, so the fixture's destructor puts English back, even after a
// failed ASSERT. The style test needs no language and does without the fixture.
class LanguageButtonTest : public ::testing::Test {
 protected:
  ~LanguageButtonTest() override { setLanguage(app::AppSettings::EN); }
};

TEST_F(LanguageButtonTest, TooltipFollowsTheLanguage) {
  setLanguage(app::AppSettings::DE);
  LanguageButton cancel("Cancel", "Cancel", juce::DrawableButton::ImageFitted);
  // A button with no tooltip text, to show that an empty text stays empty in each language.
  LanguageButton none("None", "", juce::DrawableButton::ImageFitted);
  EXPECT_EQ(cancel.getName(), "Cancel");
  EXPECT_EQ(cancel.getEdgeIndent(), 3);
  EXPECT_EQ(cancel.getTooltip(), "Abbrechen");

  setLanguage(app::AppSettings::FR);
  EXPECT_EQ(cancel.getTooltip(), "Annuler");
  EXPECT_EQ(none.getTooltip(), "");

  // The kept text is the one last set, untranslated.
  cancel.setTooltip("OK");
  none.setTooltip("Cancel");
  setLanguage(app::AppSettings::EN);
  EXPECT_EQ(cancel.getTooltip(), "OK");
  // The button that began without a tooltip is now translated like the other: the Spanish below
  // comes from the text set later, not from the constructor.
  EXPECT_EQ(none.getTooltip(), "Cancel");
  setLanguage(app::AppSettings::ES);
  EXPECT_EQ(none.getTooltip(), "Cancelar");
}

// The target of one command, 42 "Play" on the space key.
class PlayTarget : public juce::ApplicationCommandTarget {
 public:
  juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
  void getAllCommands(juce::Array<juce::CommandID>& ids) override { ids.add(42); }
  void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) override {
    // For other ids the info is left as it came.
    if (id != 42)
      return;
    info.setInfo("Play", "Starts playing", "Transport", 0);
    info.addDefaultKeypress(juce::KeyPress::spaceKey, juce::ModifierKeys::noModifiers);
  }
  bool perform(const InvocationInfo&) override { return true; }
};

TEST_F(LanguageButtonTest, ASetTooltipReplacesTheOneMadeFromTheCommand) {
  PlayTarget target;
  juce::ApplicationCommandManager commands;
  // The command has to be registered before the button is tied to it, since JUCE builds the
  // tooltip from the registered info. The button is declared last and so is destroyed before the
  // manager and target it refers to.
  commands.registerAllCommandsForTarget(&target);
  commands.setFirstCommandTarget(&target);

  LanguageButton button("Play", "", juce::DrawableButton::ImageFitted);
  button.setCommandToTrigger(&commands, 42, true);
  // JUCE appends the key press to the description, so only the start is compared.
  ASSERT_TRUE(button.getTooltip().startsWith("Starts playing")) << button.getTooltip();

  // An empty text counts as a set tooltip too, and the language change below must not bring the
  // command's text back.
  button.setTooltip("");
  EXPECT_EQ(button.getTooltip(), "");
  setLanguage(app::AppSettings::DE);
  EXPECT_EQ(button.getTooltip(), "");
}

TEST(ButtonStyle, RecordStylesMapOntoJuceStylesByName) {
  using Style = juce::DrawableButton::ButtonStyle;
  const std::pair<ButtonProto::Style, Style> styles[] = {
      {ButtonProto::ImageFitted, juce::DrawableButton::ImageFitted},
      {ButtonProto::ImageRaw, juce::DrawableButton::ImageRaw},
      {ButtonProto::ImageAboveTextLabel, juce::DrawableButton::ImageAboveTextLabel},
      {ButtonProto::ImageOnButtonBackground, juce::DrawableButton::ImageOnButtonBackground},
      {ButtonProto::ImageStretched, juce::DrawableButton::ImageStretched},
  };
  // The record's style name is printed on failure, as the enum values alone would say little.
  for (const auto& [record, juceStyle] : styles)
    EXPECT_EQ(toButtonStyle(record), juceStyle) << ButtonProto::Style_Name(record);
}

}  // namespace
}  // namespace gui
}  // namespace orv
