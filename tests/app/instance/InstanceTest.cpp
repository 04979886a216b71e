// The instance's life on the real window: built, started, stopped twice and deleted; the GUI
// pass; the program's own ".drav" record files handed over.

#include "orv/drav/AppLayout.pb.h"
#include "orv/drav/GuiListener.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/drav/LegacyDatabase.pb.h"
#include "orv/gui/GuiWriteable.h"
#include "orv/gui/LookAndFeel.h"
#include "orv/gui/SetterResizer.h"
#include "orv/gui/WindowPosition.pb.h"
#include "orv/program/JuceModelImpl.h"
#include "orv/program/Program.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/StateListener.h"
#include "orv/util/thread/MessageLock.h"
#include "support/app/InstanceFixture.h"

namespace orv {
namespace test {
namespace {

TEST_F(InstanceTest, StartsStopsTwiceAndLeavesNothingBehind) {
  start();
  ASSERT_NE(drav::INSTANCE, nullptr);
  ASSERT_NE(program::MODEL, nullptr);
  std::vector<juce::Thread*> loopers;
  for (auto& thread : program::MODEL->impl()->threads()) {
    EXPECT_TRUE(thread.second->isThreadRunning()) << thread.first;
    loopers.push_back(thread.second.get());
  }
  EXPECT_EQ(loopers.size(), 6u);

  instance()->shutdown();
  instance()->shutdown();
  for (juce::Thread* looper : loopers)
    EXPECT_FALSE(looper->isThreadRunning());
  EXPECT_FALSE(instance()->fillerThread_->isThreadRunning());

  window_->shutdown();
  window_.reset();
  EXPECT_EQ(drav::INSTANCE, nullptr);
  EXPECT_EQ(program::MODEL, nullptr);
  EXPECT_EQ(program::PROGRAM, nullptr);
  EXPECT_EQ(dynamic_cast<gui::LookAndFeel*>(&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

// The main window comes back where the user left it, across a restart of the program: the move
// is stored once it has rested, and the next start-up places the window before it is shown.
TEST_F(InstanceTest, MainWindowComesBackWhereItWasLeft) {
  start();
  ASSERT_TRUE(pumpUntil([&] { return window_->isShowing(); }, 10000));
  const juce::Rectangle<int> placed(130, 150, 1000, 700);
  window_->setBounds(placed);
  const std::string state = window_->getWindowStateAsString().toStdString();
  EXPECT_TRUE(pumpUntil(
      [&] { return data::getProto<gui::WindowPosition>(data::global()).juce_position() == state; },
      10000));

  window_->shutdown();
  window_.reset();
  util::thread::trash::waitForAllThreadsToExit(2000);
  drav::shutdown(nullptr);
  drav::initialize(nullptr);
  ASSERT_EQ(data::getProto<gui::WindowPosition>(data::global()).juce_position(), state)
      << "the position was not written to its file";

  start();
  ASSERT_TRUE(pumpUntil([&] { return window_->isShowing(); }, 10000));
  EXPECT_EQ(window_->getBounds(), placed);
}

// The first component named `name` under `root` that is a T.
template <typename T>
T* findNamed(juce::Component* root, const juce::String& name) {
  if (auto* found = dynamic_cast<T*>(root); found && root->getName() == name)
    return found;
  for (auto* child : root->getChildren())
    if (auto* found = findNamed<T>(child, name))
      return found;
  return nullptr;
}

// The dividers come back exactly where they were left, start after start: the window opens at
// its initial size and grows to its stored one, and neither that nor any other layout moves a
// divider off its stored position or writes one back.
TEST_F(InstanceTest, DividersStayWhereTheyWereLeftAcrossRestarts) {
  startWithoutAboutWindow();
  gui::WindowPosition position;
  position.set_juce_position("100 80 1500 950");
  data::setProto(position, data::global(), data::NOT_UNDOABLE);
  drav::AppLayout layout;
  layout.set_navigation_y(202);
  layout.set_directory_x(371);
  layout.set_metadata_x(700);
  layout.set_help_x(259);
  layout.set_transform_x(1193);
  data::setProto(layout, data::global(), data::NOT_UNDOABLE);
  const std::pair<const char*, int> bars[] = {{"navigation_y", 202},
                                              {"directory_x", 371},
                                              {"metadata_x", 700},
                                              {"help_x", 259},
                                              {"transform_x", 1193}};
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE(run);
    start();
    ASSERT_TRUE(pumpUntil(
        [&] { return window_->isShowing() && window_->getBounds().getWidth() == 1500; }, 10000));
    for (const auto& bar : bars) {
      auto* resizer = findNamed<gui::SetterResizer>(window_.get(), bar.first);
      ASSERT_NE(resizer, nullptr) << bar.first;
      EXPECT_TRUE(pumpUntil([&] { return resizer->position() == bar.second; }, 5000))
          << bar.first << " at " << resizer->position();
    }
    // Time for the GUI pass to write anything that asked to be written.
    pumpMessages(1000);
    window_->shutdown();
    window_.reset();
    util::thread::trash::waitForAllThreadsToExit(2000);
    drav::shutdown(nullptr);
    drav::initialize(nullptr);
    EXPECT_EQ(data::getProto<drav::AppLayout>(data::global()).ShortDebugString(),
              layout.ShortDebugString());
  }
}

class Write : public gui::GuiWriteable {
 public:
  void doWriteGui() override { ++writes; }
  int writes = 0;
};

int64_t fakeNow = 1000000;
int64_t fakeClock() { return fakeNow; }

// GUI writes rest 201 ms before they are made, help pane on or off.
TEST_F(InstanceTest, GuiPassWritesWhatHasRested) {
  start();
  for (const bool helpPane : {true, false}) {
    SCOPED_TRACE(helpPane);
    drav::GuiSettings settings;
    settings.set_show_help_pane(helpPane);
    data::setProto(settings, data::global(), data::NOT_UNDOABLE);
    settle();
    const util::thread::MessageLock lock;
    Write write;
    write.setWriteable(true);
    gui::GuiWriteable::setClock(&fakeClock);
    write.requestWrite();
    fakeNow += 200;
    instance()->updateGui();
    EXPECT_EQ(write.writes, 0);
    fakeNow += 1;
    instance()->updateGui();
    EXPECT_EQ(write.writes, 1);
    write.setWriteable(false);
  }
  gui::GuiWriteable::setClock(nullptr);
}

TEST(HelpText, SplitsAtTheFirstColon) {
  const struct {
    const char* tooltip;
    const char* caption;
    const char* body;
  } cases[] = {
      {" Zoom : in: twice ", "Zoom", "in: twice"},
      {"  Plain text ", "", "Plain text"},
      {"", "", ""},
      {":body", "", "body"},
  };
  for (const auto& c : cases) {
    const auto help = drav::splitHelpText(c.tooltip);
    EXPECT_EQ(help.first, c.caption) << c.tooltip;
    EXPECT_EQ(help.second, c.body) << c.tooltip;
  }
}

// The help text goes out once per component under the mouse.
TEST_F(InstanceTest, HelpTextIsBroadcastOncePerComponent) {
  struct Help : util::StateListener<const std::pair<juce::String, juce::String>&> {
    Help() : StateListener(true) {}
    void operator()(const std::pair<juce::String, juce::String>& help) override {
      texts.push_back(help.second);
    }
    std::vector<juce::String> texts;
  } help;
  start();
  juce::Label label;
  label.setTooltip("Speed: how fast");
  window_->setContentNonOwned(&label, false);
  window_->setVisible(true);
  ASSERT_TRUE(pumpUntil([&] { return label.isShowing(); }));
  // The window came up under the display's pointer, over whatever it held then.
  help.texts.clear();
  // The mouse moves onto the label as its window's peer hears it from the display; the real
  // pointer is shared with the other tests on the display.
  juce::ComponentPeer* peer = window_->getPeer();
  const auto centre =
      peer->getComponent().getLocalPoint(&label, label.getLocalBounds().getCentre());
  const auto moveOntoLabel = [&] {
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, centre.toFloat(),
                           juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation,
                           juce::Time::currentTimeMillis());
  };
  auto mouse = juce::Desktop::getInstance().getMainMouseSource();
  for (int pass = 0; pass < 3; ++pass) {
    moveOntoLabel();
    ASSERT_EQ(mouse.getComponentUnderMouse(), &label);
    instance()->updateHelp();
    pumpMessages(10);
  }
  EXPECT_EQ(help.texts, std::vector<juce::String>{"how fast"});
  window_->clearContentComponent();
}

// A ".drav" file is a record of the program's own: only the legacy database type would be
// taken, and it is not registered, so every kind is reported and nothing changes.
TEST_F(InstanceTest, RecordFilesOfEveryKindAreReportedAndChangeNothing) {
  start();
  const juce::File directory = audioDirectory();
  const juce::String big = "orv.drav.GuiSettings\n" + juce::String::repeatedString("#", 1 << 20);
  const struct {
    const char* name;
    juce::String text;
    std::string message;
  } cases[] = {
      {"legacy.drav", "orv.drav.LegacyDatabase\n", "Couldn't read fenmorrow file "},
      {"other.drav", "orv.drav.GuiSettings\nadvanced_menus: true",
       "Database typeorv.drav.GuiSettings"},
      {"empty.drav", "", "Couldn't read fenmorrow file "},
      {"unparsable.drav", "orv.drav.GuiSettings\nno such field: 1",
       "Couldn't read file of type orv.drav.GuiSettings"},
      {"big.drav", big, "Couldn't read fenmorrow file "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const juce::File file = directory.getChildFile(c.name);
    ASSERT_TRUE(file.replaceWithText(c.text));
    log_.clear();
    window_->openFile(file);
    bool found = false;
    for (const auto& message : log_.messages(google::GLOG_ERROR))
      found = found || message.rfind(c.message, 0) == 0;
    EXPECT_TRUE(found) << c.message;
    EXPECT_FALSE(data::getProto<drav::GuiSettings>(data::global()).advanced_menus());
    EXPECT_TRUE(current()->isEmpty());
  }
}

}  // namespace
}  // namespace test
}  // namespace orv
