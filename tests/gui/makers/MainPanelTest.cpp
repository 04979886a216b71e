// The main window's layout as the application builds it, with placeholders for the custom
// components, in a real window of 1920 x 1080.

#include <gtest/gtest.h>

#include "MakersFixture.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/gui/DataSlider.h"
#include "orv/gui/Panel.h"
#include "orv/gui/Translated.h"

namespace orv {
namespace gui {
namespace test {
namespace {

// The data sliders under `root` that are on screen.
int showingSliders(juce::Component* root) {
  int n = dynamic_cast<DataSlider*>(root) && root->isShowing() ? 1 : 0;
  for (auto* child : root->getChildren())
    n += showingSliders(child);
  return n;
}

TEST_F(MakersTest, MainPanelBuildsTheWholeWindow) {
  juce::Component* root = show("MainPanel", 1920, 1080);
  ASSERT_NE(root, nullptr);
  open();

  for (const char* name :
       {"Waveform", "Loops", "TreeView", "CommandBar", "ModeSelector", "HelpPanel", "SongData",
        "TransformController", "TransportController", "LevelMeter", "SongTime", "SongDial",
        "StartStopButton", "RightTransformPanel", "navigation_y", "directory_x", "metadata_x",
        "help_x", "transform_x"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(1, count(root, name));
    // Every part has its place inside the window.
    if (auto* component = findComponent(root, name)) {
      EXPECT_FALSE(component->getBounds().isEmpty());
      EXPECT_TRUE(root->getLocalBounds().contains(
          root->getLocalArea(component->getParentComponent(), component->getBounds())));
    }
  }
  // Both pages of the switcher hold the same three sliders.
  for (const char* name : {"SpeedSlider", "PitchSlider", "FinePitchSlider"})
    EXPECT_EQ(2, count(root, name)) << name;
  EXPECT_EQ(1, count(root, "MasterTuneSlider"));
  EXPECT_EQ(1920, find("NavigationPanel")->getWidth());
  EXPECT_EQ(1080, find("PlaybackPanel")->getBottom());

  // With no track, what needs one is disabled.
  model_->setProperty("empty", true);
  for (const char* name :
       {"SongData", "Loops", "CommandBar", "TransformController", "TransportController"})
    EXPECT_FALSE(find(name)->isEnabled()) << name;
  for (const char* name : {"TreeView", "ModeSelector", "HelpPanel"})
    EXPECT_TRUE(find(name)->isEnabled()) << name;
  model_->setProperty("empty", false);
  for (const char* name : {"SongData", "Loops", "CommandBar", "TransformController"})
    EXPECT_TRUE(find(name)->isEnabled()) << name;

  // The switcher shows the page of the master tune flag, both in the same place.
  auto* switcher = find<Panel>("RightTransformPanel");
  ASSERT_NE(switcher, nullptr);
  EXPECT_EQ(3, showingSliders(switcher));
  drav::GuiSettings settings = stored<drav::GuiSettings>();
  settings.set_show_master_tune(true);
  change(settings);
  EXPECT_EQ(4, showingSliders(switcher));
  EXPECT_EQ(find("RightTransformPanelNoMasterTune")->getBounds(),
            find("RightTransformPanelMasterTune")->getBounds());
  EXPECT_TRUE(find("MasterTuneSlider")->isShowing());

  EXPECT_EQ(errors(), std::vector<std::string>{});

  // Every text the window shows has its translation in each table.
  for (const auto language :
       {app::AppSettings::DE, app::AppSettings::ES, app::AppSettings::FR, app::AppSettings::ID}) {
    translation::setLanguage(language);
    EXPECT_EQ(errors(), std::vector<std::string>{}) << language;
  }
}

// Built while another language is chosen, the window shows it from the start, and it is
// found by the same names.
TEST_F(MakersTest, MainPanelBuiltInGermanShowsGerman) {
  translation::setLanguage(app::AppSettings::DE);
  juce::Component* root = show("MainPanel", 1920, 1080);
  ASSERT_NE(root, nullptr);
  open();
  auto* enable = find<juce::Button>("EnableButton");
  ASSERT_NE(enable, nullptr);
  EXPECT_EQ(translated(std::string("Enable")), enable->getButtonText());
  EXPECT_NE(juce::String("Enable"), enable->getButtonText());
  EXPECT_EQ(translated(std::string("Level Meter: RMS intensity for left and right tracks.")),
            find<juce::SettableTooltipClient>("LevelMeter")->getTooltip());
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace test
}  // namespace gui
}  // namespace orv
