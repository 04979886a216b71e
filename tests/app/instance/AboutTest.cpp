// The About window of the real main window under Xvfb: shown at start-up, gone after a click
// anywhere, its start-up box stored at once and obeyed by the next start, its texts in
// the chosen language.

#include "Click.h"
#include "orv/app/AppSettings.pb.h"
#include "orv/drav/AboutWindow.h"
#include "orv/drav/Components.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/gui/SetterToggle.h"
#include "orv/translation/TranslationTables.h"
#include "support/app/InstanceFixture.h"

namespace orv {
namespace test {
namespace {

class AboutTest : public InstanceTest {
 protected:
  drav::AboutWindow* about() const {
    juce::Component* main = instance()->components_->topComponent_.get();
    for (juce::Component* child : main->getChildren())
      if (auto* window = dynamic_cast<drav::AboutWindow*>(child))
        return window;
    return nullptr;
  }
  bool aboutShowing() const { return about() && about()->isVisible(); }

  // The title block runs down to the close button, its last line less than a line of the
  // 20-pixel font above the button: no empty band between the copyright and the button.
  void expectTitleReachesTheCloseButton() const {
    drav::AboutPane* pane = about()->pane();
    const juce::Rectangle<float> area = pane->titleArea();
    juce::TextLayout layout;
    layout.createLayout(pane->title(), area.getWidth());
    float bottom = area.getY();
    for (const juce::TextLayout::Line& line : layout)
      if (!line.runs.isEmpty())
        bottom = area.getY() + line.getLineBoundsY().getEnd();
    const auto closeTop = static_cast<float>(pane->closeButton()->getY());
    EXPECT_LE(bottom, closeTop);
    EXPECT_GT(bottom, closeTop - 20.0f);
  }

  static bool showOnStartup() {
    return data::getProto<drav::GuiSettings>(data::global()).show_about_on_startup();
  }
};

TEST_F(AboutTest, ShownAtStartupGoneAfterAClickAndTheBoxKeepsItAwayNextTime) {
  start();
  ASSERT_TRUE(pumpUntil([&] { return aboutShowing(); }));
  juce::Component* main = instance()->components_->topComponent_.get();
  EXPECT_EQ(about()->getBounds(), main->getLocalBounds());
  EXPECT_EQ(about()->pane()->getBounds().getWidth(), 700);
  expectTitleReachesTheCloseButton();

  // A click in a corner, far from the pane.
  clickThroughPeer(main, juce::Point<int>(3, main->getHeight() - 3));
  EXPECT_TRUE(pumpUntil([&] { return !aboutShowing(); }, 1000));

  // Shown again, its box unticked by a click: stored at once, and the window stays.
  window_->startAboutWindow();
  ASSERT_TRUE(pumpUntil([&] { return aboutShowing() && about()->getAlpha() == 1.0f; }));
  gui::SetterToggle* box = about()->pane()->displayOnStartup();
  EXPECT_TRUE(box->getToggleState());
  clickThroughPeer(box, juce::Point<int>(8, box->getHeight() / 2));
  ASSERT_TRUE(pumpUntil([&] { return !showOnStartup(); }));
  EXPECT_TRUE(aboutShowing());
  // The close button closes it.
  juce::Button* close = nullptr;
  for (juce::Component* child : about()->pane()->getChildren())
    if (child->getName() == "close")
      close = dynamic_cast<juce::Button*>(child);
  ASSERT_NE(close, nullptr);
  clickThroughPeer(close);
  EXPECT_TRUE(pumpUntil([&] { return !aboutShowing(); }, 1000));

  window_->shutdown();
  window_.reset();
  start();
  pumpMessages(300);
  EXPECT_FALSE(aboutShowing());
}

TEST_F(AboutTest, TheHintsAndTheBoxFollowTheLanguageAndTheNameDoesNot) {
  translation::setLanguage(app::AppSettings::DE);
  start();
  ASSERT_TRUE(pumpUntil([&] { return aboutShowing(); }));
  drav::AboutPane* pane = about()->pane();
  EXPECT_TRUE(pane->title().getText().startsWith("Dravonel 8.1.1\nFenmorrow Software\n"));
  EXPECT_TRUE(pane->title().getText().contains(
      juce::String::fromUTF8("Dravonel ist freie Software unter der GNU General Public\n"
                             "License, Version 3 oder später")));
  EXPECT_TRUE(
      pane->hints().getText().startsWith("* Ziehen Sie Audiodateien auf die Wellenform.\n"));
  EXPECT_EQ(
      pane->hints().getText().length() - pane->hints().getText().removeCharacters("*").length(), 6);
  EXPECT_EQ(pane->displayOnStartup()->getButtonText(), "Dieses Fenster beim Start anzeigen");
  expectTitleReachesTheCloseButton();
  translation::setLanguage(app::AppSettings::EN);
}

TEST_F(AboutTest, ADeletedAboutWindowNoLongerListensToItsParent) {
  juce::Component parent;
  parent.setBounds(0, 0, 800, 500);
  parent.addToDesktop(0);
  parent.setVisible(true);
  auto about = std::make_unique<drav::AboutWindow>(nullptr, &parent);
  about->setVisible(true);
  about.reset();
  EXPECT_EQ(parent.getNumChildComponents(), 0);
  // A listener left behind would be called here, after its deletion.
  juce::ComponentPeer* peer = parent.getPeer();
  ASSERT_NE(peer, nullptr);
  for (const auto buttons :
       {juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys()})
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, {10.0f, 10.0f}, buttons,
                           juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation,
                           juce::Time::currentTimeMillis());
  pumpMessages(20);
}

}  // namespace
}  // namespace test
}  // namespace orv
