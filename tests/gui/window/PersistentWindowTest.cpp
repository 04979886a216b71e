// The persistent window: a real window on the X display over the real record store. The delayed
// writes run on a test clock, so that rests and drags take no real time.

#include "orv/gui/PersistentWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

#include "orv/app/Directories.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/drav/Hooks.h"
#include "orv/gui/DialogLocker.h"
#include "orv/util/MessageMaker.h"
#include "orv/util/thread/Looper.h"
#include "support/gui/GuiTest.h"
#include "support/store/FreshStore.h"
// Last: Xlib's macros clash with the names above.
#include "XWindows.h"

namespace orv {
namespace test {
namespace {

using gui::GuiWriteable;
using gui::PersistentWindow;
using gui::WindowPosition;

std::atomic<int64_t> testTime{0};
int64_t testClock() { return testTime; }

// Counts its writes.
class ProbeWindow : public PersistentWindow {
 public:
  ProbeWindow() : PersistentWindow("Persistent", juce::Colours::grey, allButtons, false) {}
  std::atomic<int> writes{0};

 protected:
  void doWriteGui() override {
    PersistentWindow::doWriteGui();
    ++writes;
  }
};

class PersistentWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::prepareXDisplay()) << "no X display: run the tests under xvfb-run";
    orv::test::freshStore();
    data::getDC()->registrar()->registerInstance(WindowPosition::default_instance(), false,
                                                 data::AddressProto::GLOBAL_SCOPE);
    testTime = 1000000;
    GuiWriteable::setClock(&testClock);

    window_ = std::make_unique<ProbeWindow>();
    initialBounds_ = window_->getBounds();
    // As the main window is put on the desktop: set up first, then shown.
    window_->setUsingNativeTitleBar(true);
    window_->addToDesktop();
    window_->setVisible(true);
    ASSERT_TRUE(pumpUntil([this] { return window_->isShowing(); }, 10000));
    window_->setWriteable(true);
    window_->initialiseLate();  // binds to the record and delivers its (empty) state
    settle();
    // Whatever the setting up left to write is written before the test starts.
    passAfter(GuiWriteable::WRITE_DELAY_MS);
    window_->writes = 0;
  }

  void TearDown() override {
    window_.reset();
    GuiWriteable::setClock(nullptr);
    data::deleteDC();
  }

  // Runs what the message thread has been posted so far: the restores of earlier deliveries.
  static void settle() {
    bool done = false;
    juce::MessageManager::callAsync([&done] { done = true; });
    EXPECT_TRUE(pumpUntil([&done] { return done; }, 10000));
  }

  // Delivers the changed records, as the record thread does, and runs the restores they post.
  static void deliver() {
    data::getDC()->updater()->update();
    settle();
  }

  // Moves the clock on and runs the GUI pass.
  static void passAfter(int64_t milliseconds) {
    testTime += milliseconds;
    GuiWriteable::writeRested();
  }

  static std::string stored() {
    return data::getProto<WindowPosition>(data::global()).juce_position();
  }
  static void store(const std::string& state) {
    WindowPosition position;
    position.set_juce_position(state);
    data::setProto(position, data::global(), data::NOT_UNDOABLE);
  }
  std::string state() const { return window_->getWindowStateAsString().toStdString(); }

  // The monitor's work area less the window's frame.
  juce::Rectangle<int> limit() const {
    const auto work = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const auto frame = window_->getPeer()->getFrameSizeIfPresent();
    return frame ? frame->subtractedFrom(work) : work;
  }

  std::unique_ptr<ProbeWindow> window_;
  juce::Rectangle<int> initialBounds_;
};

TEST_F(PersistentWindowTest, RestoredStatesAreBoundedAndKeptWithinReach) {
  const auto work = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
  EXPECT_EQ(initialBounds_, juce::Rectangle<int>((work.getWidth() - 900) / 2,
                                                 (work.getHeight() - 650) / 2, 900, 650));
  EXPECT_EQ(window_->getBounds(), initialBounds_) << "an empty stored state moves nothing";

  const juce::Rectangle<int> screen = limit();
  const struct {
    const char* name;
    bool nativeTitleBar;
    std::optional<juce::Rectangle<int>> placed;  // where the window is before the restore
    const char* state;
    juce::Rectangle<int> expected;
  } cases[] = {
      {"empty state, small window",
       true,
       juce::Rectangle<int>(100, 100, 700, 500),
       "",
       {100, 100, 825, 550}},
      {"narrow", true, {}, "100 100 700 650", {100, 100, 825, 650}},
      // Only enough of the window to reach its title bar stays on the monitor: LEFT_MARGIN
      // pixels at the left, the right and the bottom, the top below the margin.
      {"wider than the screen", true, {}, "100 100 5000 650", {100, 100, screen.getWidth(), 650}},
      {"taller than the screen", true, {}, "100 100 900 5000", {100, 100, 900, screen.getHeight()}},
      {"mostly off the left", true, {}, "-880 100 900 650", {-850, 100, 900, 650}},
      {"empty state, off the left",
       true,
       juce::Rectangle<int>(-2000, 100, 900, 650),
       "",
       {-850, 100, 900, 650}},
      {"off the left", true, {}, "-2000 100 900 650", {-850, 100, 900, 650}},
      {"below the bottom", true, {}, "100 900 900 650", {100, 900, 900, 650}},
      {"off the bottom", true, {}, "100 1900 900 650", {100, screen.getBottom() - 50, 900, 650}},
      // A place on a larger monitor, or on one that is gone, comes within reach on this one.
      {"from a larger monitor",
       true,
       {},
       "2500 1500 1000 700",
       {screen.getRight() - 50, screen.getBottom() - 50, 1000, 700}},
      {"on a monitor that is gone", true, {}, "-3000 -2000 900 650", {-850, 40, 900, 650}},
      // Stored numbers beyond any screen, or beyond an int, are bounded before they are used.
      {"every number the largest int",
       true,
       {},
       "2147483647 2147483647 2147483647 2147483647",
       {screen.getRight() - 50, screen.getBottom() - 50, screen.getWidth(), screen.getHeight()}},
      {"the smallest int", true, {}, "-2147483648 -2147483648 900 650", {-850, 40, 900, 650}},
      {"beyond a 64-bit number",
       true,
       {},
       "99999999999999999999999 -99999999999999999999999 900 650",
       {screen.getRight() - 50, 40, 900, 650}},
      // The stored frame stands for the window manager's until it has framed the window: one
      // of a few hundred pixels at most, none below zero.
      {"a frame taller than the screen",
       true,
       {},
       "0 20 900 300 frame 0 0 3900 30",
       {0, 40, 900, 550}},
      {"a negative frame", true, {}, "100 100 900 650 frame -1200 0 0 0", {100, 100, 900, 650}},
      {"a frame of the largest ints",
       true,
       {},
       "100 100 900 650 frame 2147483647 2147483647 2147483647 2147483647",
       {-100, 40, 900, 650}},
      {"top, native title bar", true, {}, "100 0 900 650", {100, 40, 900, 650}},
      // below JUCE's own title bar of 26 pixels
      {"top, own title bar", false, {}, "100 0 900 650", {100, 66, 900, 650}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (window_->isUsingNativeTitleBar() != c.nativeTitleBar)
      window_->setUsingNativeTitleBar(c.nativeTitleBar);
    if (c.placed)
      window_->setBounds(*c.placed);
    window_->setWindowState(c.state);
    EXPECT_EQ(window_->getBounds(), c.expected);
  }

  // A full-screen state stays full screen, over the whole monitor.
  window_->setWindowState("fs 100 0 900 650");
  EXPECT_TRUE(window_->isFullScreen());
  EXPECT_EQ(window_->getY(), work.getY());
}

TEST_F(PersistentWindowTest, DragForTwoSecondsIsWrittenOnceShortlyAfterItEnds) {
  const int64_t start = testTime;
  for (int step = 1; step <= 100; ++step) {  // a step every 20 ms, a pass after each
    window_->setTopLeftPosition(100 + step, 100 + step / 2);
    passAfter(20);
  }
  EXPECT_EQ(testTime - start, 2000);
  passAfter(180);  // 200 ms after the last step
  EXPECT_EQ(window_->writes, 0);
  passAfter(1);
  EXPECT_EQ(window_->writes, 1);
  EXPECT_EQ(stored(), state());
  EXPECT_EQ(window_->getPosition(), juce::Point<int>(200, 150));
  passAfter(500);
  EXPECT_EQ(window_->writes, 1);
}

// The delivery of the window's own write comes after the user has moved on: it must not pull
// the window back, nor put the earlier state into the record.
TEST_F(PersistentWindowTest, OwnWriteDeliveredAfterFurtherMovesLeavesTheWindowAlone) {
  window_->setTopLeftPosition(300, 200);
  passAfter(300);
  ASSERT_EQ(window_->writes, 1);
  window_->setTopLeftPosition(320, 210);
  deliver();
  EXPECT_EQ(window_->getPosition(), juce::Point<int>(320, 210));
  passAfter(300);
  EXPECT_EQ(window_->writes, 2);
  EXPECT_EQ(stored(), state());
  deliver();
  EXPECT_EQ(window_->getPosition(), juce::Point<int>(320, 210));

  // A state written by anyone else is still restored.
  store("150 160 900 700");
  deliver();
  EXPECT_EQ(window_->getBounds(), juce::Rectangle<int>(150, 160, 900, 700));
}

TEST_F(PersistentWindowTest, MovesWhileADialogIsUpOrTheWindowIsDisabledOrHiddenWriteNothing) {
  const std::string before = stored();
  {
    const gui::DialogLocker locker;
    ASSERT_TRUE(locker.holdsSlot());
    window_->setTopLeftPosition(400, 300);
    window_->setSize(1000, 700);
    passAfter(300);
  }
  window_->setEnabled(false);
  window_->setTopLeftPosition(410, 310);
  passAfter(300);
  window_->setEnabled(true);
  window_->setVisible(false);
  window_->setTopLeftPosition(415, 315);
  passAfter(300);
  EXPECT_EQ(window_->writes, 0);
  EXPECT_EQ(stored(), before);

  window_->setVisible(true);
  window_->setTopLeftPosition(420, 320);
  passAfter(300);
  EXPECT_EQ(window_->writes, 1);
  EXPECT_EQ(stored(), state());
}

// Moves on the message thread, deliveries on a real record thread and GUI passes on a thread of
// their own all share the cached record: passes write while the drag goes on, and another
// writer's state is delivered meanwhile. Run under ThreadSanitizer, this shows no race.
TEST_F(PersistentWindowTest, MovesDeliveriesAndPassesOnThreeThreads) {
  util::thread::Looper updateData("updateData", &drav::updateData, 51);
  util::thread::Looper writeGui(
      "writeGui",
      [](juce::Thread*) {
        GuiWriteable::writeRested();
        return 1;
      },
      1);
  ASSERT_TRUE(updateData.start());
  ASSERT_TRUE(writeGui.start());
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE(round);
    for (int step = 0; step < 10; ++step) {
      window_->setTopLeftPosition(100 + round * 10 + step, 100 + round);
      if (step % 3 == 2)
        testTime += 250;  // the drag rests: a pass writes while the next steps come
    }
    // Nothing rests now, so no write of the window's own can overtake this one.
    const int x = 500 + round;
    store(std::to_string(x) + " 120 900 650");
    for (int step = 0; step < 5; ++step)
      window_->setTopLeftPosition(100 + round * 10 + step, 300 + round);
    ASSERT_TRUE(pumpUntil([&] { return window_->getX() == x; }, 10000));
  }
  window_->setTopLeftPosition(333, 222);
  testTime += 300;
  EXPECT_TRUE(pumpUntil([&] { return stored() == state(); }, 10000));
  EXPECT_GE(window_->writes, 20);
  EXPECT_TRUE(updateData.stop());
  EXPECT_TRUE(writeGui.stop());
}

// The title as a window manager reads it, on a connection of its own: every property holds the
// name whole, in UTF-8, characters beyond Latin-1 included, whether the name came before the
// window had its peer or after.
TEST_F(PersistentWindowTest, TheTitleKeepsEveryCharacter) {
  Display* display = smoke::openDisplay();
  ASSERT_NE(display, nullptr);
  const auto property = [&](const char* name) {
    const auto window = reinterpret_cast<Window>(window_->getPeer()->getNativeHandle());
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data) {
      text.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return text;
  };
  for (const std::string title : {"\u00c6r\u00f8 \u2013 \u00dcbung 1.flac",
                                  "\u97f3\u697d \U0001F3B5 \u201cTake\u201d", "plain.wav"}) {
    SCOPED_TRACE(title);
    window_->setName(juce::String::fromUTF8(title.c_str()));
    settle();
    for (const char* name : {"WM_NAME", "_NET_WM_NAME", "WM_ICON_NAME", "_NET_WM_ICON_NAME"})
      EXPECT_EQ(property(name), title) << name;
  }
  // A new peer (the title bar changes) is titled whole from the start.
  window_->setUsingNativeTitleBar(false);
  settle();
  EXPECT_EQ(property("_NET_WM_NAME"), "plain.wav");
  window_->setUsingNativeTitleBar(true);
  settle();
  EXPECT_EQ(property("WM_NAME"), "plain.wav");
  XCloseDisplay(display);
}

}  // namespace
}  // namespace test
}  // namespace orv
