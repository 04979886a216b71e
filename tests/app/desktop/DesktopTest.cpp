// The program as on a desktop: the real main window under a window manager (openbox, on the
// test program's own display), seen and clicked on a connection of the test's own, as a user
// and the window manager see it. Every dialog and alert belongs to the main window and stays
// above it with a frame of its own; a window quit maximised comes back maximised and on the
// screen, and restored takes its own size again; a stored place off the screen comes back
// within reach. Without openbox the tests skip; an openbox that does not come up fails them.

#include <functional>
#include <string>
#include <vector>

#include "orv/drav/commands/Command.pb.h"
#include "orv/gui/PersistentWindow.h"
#include "orv/gui/WindowPlacement.h"
#include "orv/gui/WindowPosition.pb.h"
#include "support/app/InstanceFixture.h"
#include "support/gui/ModalDriver.h"
// Last: Xlib's macros clash with the names above.
#include "XWindows.h"
// After XWindows.h: XTest needs Xlib's types.
#include <X11/extensions/XTest.h>

namespace orv {
namespace test {
namespace {

using drav::Command;

// What the window manager shows of a window.
struct Placed {
  juce::Rectangle<int> client;  // on the screen
  std::vector<long> frame;      // left, right, top, bottom; empty until framed
  juce::Rectangle<int> outer() const {
    if (frame.size() != 4)
      return client;
    return {client.getX() - static_cast<int>(frame[0]), client.getY() - static_cast<int>(frame[2]),
            client.getWidth() + static_cast<int>(frame[0] + frame[1]),
            client.getHeight() + static_cast<int>(frame[2] + frame[3])};
  }
};

class DesktopTest : public InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    if (!windowManagerAvailable())
      GTEST_SKIP() << "no window manager: openbox is not installed, or the display is shared";
    ASSERT_TRUE(startWindowManager()) << "openbox is installed but did not manage the display";
    // JUCE's own dialogs, not the recording ones.
    gui::dialog::setDialogs(nullptr);
    display_ = smoke::openDisplay();
    ASSERT_NE(display_, nullptr);
  }

  void TearDown() override {
    InstanceTest::TearDown();
    if (display_)
      XCloseDisplay(display_);
  }

  static Window handle(juce::Component* window) {
    juce::ComponentPeer* peer = window ? window->getPeer() : nullptr;
    return peer ? reinterpret_cast<Window>(peer->getNativeHandle()) : 0;
  }

  std::vector<long> longs(Window window, const char* name) const {
    std::vector<long> values;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 64, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data) {
      if (format == 32) {
        const auto* items = reinterpret_cast<const long*>(data);
        values.assign(items, items + count);
      }
      XFree(data);
    }
    return values;
  }

  bool hasState(Window window, const char* state) const {
    const long atom = static_cast<long>(XInternAtom(display_, state, False));
    for (const long value : longs(window, "_NET_WM_STATE"))
      if (value == atom)
        return true;
    return false;
  }

  bool maximised(Window window) const {
    return hasState(window, "_NET_WM_STATE_MAXIMIZED_VERT") &&
           hasState(window, "_NET_WM_STATE_MAXIMIZED_HORZ");
  }

  // The window manager has taken the window on and framed it.
  bool framed(Window window) const {
    const auto frame = longs(window, "_NET_FRAME_EXTENTS");
    return !longs(window, "WM_STATE").empty() && frame.size() == 4 && frame[2] > 0;
  }

  Placed placed(Window window) const {
    Placed result;
    XWindowAttributes attributes;
    Window child;
    int x = 0, y = 0;
    if (XGetWindowAttributes(display_, window, &attributes) &&
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child))
      result.client = {x, y, attributes.width, attributes.height};
    result.frame = longs(window, "_NET_FRAME_EXTENTS");
    return result;
  }

  juce::Rectangle<int> screen() const {
    XWindowAttributes root;
    XGetWindowAttributes(display_, DefaultRootWindow(display_), &root);
    return {0, 0, root.width, root.height};
  }

  // The window's own child of the root: the window manager's frame around it.
  Window frameOf(Window window) const {
    const Window root = DefaultRootWindow(display_);
    for (;;) {
      Window rootReturn, parent, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display_, window, &rootReturn, &parent, &children, &count))
        return 0;
      if (children)
        XFree(children);
      if (parent == root || parent == 0)
        return window;
      window = parent;
    }
  }

  // The window's place among the root's children, from the bottom: higher is above.
  int stackingIndex(Window window) const {
    const Window frame = frameOf(window);
    Window rootReturn, parent, *children = nullptr;
    unsigned int count = 0;
    int index = -1;
    if (XQueryTree(display_, DefaultRootWindow(display_), &rootReturn, &parent, &children,
                   &count)) {
      for (unsigned int i = 0; i < count; ++i)
        if (children[i] == frame)
          index = static_cast<int>(i);
      if (children)
        XFree(children);
    }
    return index;
  }

  // A left click on the screen, through the server's own pointer.
  void click(juce::Point<int> at) const {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), at.x, at.y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
  }

  // Asks the window manager for the frame of a window of the test's own: the window manager
  // handles its events in order, so once it has answered, it has handled every event sent
  // before, the click's included.
  Window askBarrier() {
    const Window window =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(display_, window, PropertyChangeMask);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "_NET_REQUEST_FRAME_EXTENTS", False);
    event.xclient.format = 32;
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display_, False);
    return window;
  }

  bool barrierAnswered(Window window) const { return !longs(window, "_NET_FRAME_EXTENTS").empty(); }

  // Asks the window manager to maximise or restore the window, as its maximise button does.
  void requestMaximised(Window window, bool maximise) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = maximise ? 1 : 0;
    event.xclient.data.l[1] =
        static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    event.xclient.data.l[2] =
        static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    event.xclient.data.l[3] = 2;  // from a pager, as the user's own request
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display_, False);
  }

  // start(), then waits until the window manager shows the main window framed.
  void startFramed() {
    ASSERT_NO_FATAL_FAILURE(start());
    const Window main = handle(window_.get());
    ASSERT_TRUE(pumpUntil([&] { return window_->isShowing() && framed(main); }, 10000))
        << "showing " << window_->isShowing() << ", WM_STATE " << longs(main, "WM_STATE").size()
        << ", frame " << longs(main, "_NET_FRAME_EXTENTS").size() << ", states "
        << longs(main, "_NET_WM_STATE").size() << ", at " << placed(main).client.toString();
  }

  void restart() {
    window_->shutdown();
    window_.reset();
    util::thread::trash::waitForAllThreadsToExit(2000);
    drav::shutdown(nullptr);
    drav::initialize(nullptr);
  }

  static std::string storedPosition() {
    return data::getProto<gui::WindowPosition>(data::global()).juce_position();
  }

  Display* display_ = nullptr;
};

// What one dialog showed the test.
struct Seen {
  bool framed = false;
  Window transientFor = 0;
  bool aboveBeforeClick = false;
  bool aboveAfterClick = false;
};

TEST_F(DesktopTest, EveryDialogBelongsToTheMainWindowAndStaysAboveItAfterAClickOnIt) {
  startWithoutAboutWindow();
  ASSERT_NO_FATAL_FAILURE(startFramed());
  const Window main = handle(window_.get());
  const auto command = [](int id) {
    return [id] { program::MODEL->commandManager().invokeDirectly(id, false); };
  };
  const struct {
    const char* name;
    std::function<void()> open;
  } cases[] = {
      {"file chooser", command(Command::OPEN)},
      {"key editor", command(Command::KEYBOARD_MAPPINGS)},
      {"MIDI editor", command(Command::MIDI_MAPPINGS)},
      {"audio page", command(Command::AUDIO_PREFERENCES)},
      {"alert", [] { gui::dialog::dialogs().alert("Alert", "An alert of the program's."); }},
      {"OK/Cancel box",
       [] {
         gui::dialog::dialogs().ask(juce::MessageBoxIconType::QuestionIcon, "Question",
                                    "A question of the program's.", "OK", "Cancel");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    juce::Component* dialog = nullptr;
    Window barrier = 0;
    ModalDriver driver({
        [&] {
          auto* modal = juce::Component::getCurrentlyModalComponent();
          dialog = modal ? modal->getTopLevelComponent() : nullptr;
          if (!dialog || dialog == window_.get() || !dialog->isShowing() || !framed(handle(dialog)))
            return false;
          seen.framed = true;
          Window owner = 0;
          XGetTransientForHint(display_, handle(dialog), &owner);
          seen.transientFor = owner;
          seen.aboveBeforeClick = stackingIndex(handle(dialog)) > stackingIndex(main);
          // On the main window's title, clear of its icon and of the dialog.
          const Placed shown = placed(main);
          click({shown.client.getX() + 60,
                 shown.client.getY() - static_cast<int>(shown.frame[2]) / 2});
          barrier = askBarrier();
          return true;
        },
        [&] {
          if (!barrierAnswered(barrier))
            return false;
          seen.aboveAfterClick = stackingIndex(handle(dialog)) > stackingIndex(main);
          XDestroyWindow(display_, barrier);
          dialog->exitModalState(0);
          return true;
        },
    });
    c.open();
    EXPECT_TRUE(driver.finished());
    EXPECT_TRUE(seen.framed) << "no frame of the window manager's";
    EXPECT_EQ(seen.transientFor, main);
    EXPECT_TRUE(seen.aboveBeforeClick);
    EXPECT_TRUE(seen.aboveAfterClick);
    settle();
  }
}

// Maximised by the window manager, quit and started again: the window comes back maximised,
// whole on the screen; restored, it takes the size and place it had before it was maximised,
// and is stored so.
TEST_F(DesktopTest, AWindowQuitMaximisedComesBackMaximisedAndRestoresItsOwnSize) {
  startWithoutAboutWindow();
  ASSERT_NO_FATAL_FAILURE(startFramed());
  const juce::Rectangle<int> normal = window_->getBounds();
  requestMaximised(handle(window_.get()), true);
  ASSERT_TRUE(pumpUntil([&] { return maximised(handle(window_.get())); }, 10000));
  const juce::String maximisedState = "fs " + normal.toString();
  ASSERT_TRUE(pumpUntil(
      [&] { return juce::String(storedPosition()).startsWith(maximisedState + " frame"); }, 10000))
      << storedPosition() << ", not " << maximisedState;

  restart();
  ASSERT_NO_FATAL_FAILURE(startFramed());
  const Window main = handle(window_.get());
  EXPECT_TRUE(pumpUntil([&] { return maximised(main); }, 10000)) << storedPosition();
  EXPECT_TRUE(pumpUntil([&] { return screen().contains(placed(main).outer()); }, 10000))
      << placed(main).outer().toString() << " on " << screen().toString();
  EXPECT_TRUE(juce::String(storedPosition()).startsWith(maximisedState)) << storedPosition();

  // The size is the user's; the place, to the pixel, the window manager's, whose frame of a
  // window restored from maximised may differ from the one it had.
  requestMaximised(main, false);
  EXPECT_TRUE(pumpUntil([&] { return !maximised(main); }, 10000));
  const auto sized = [&](const juce::Rectangle<int>& r) {
    return r.getWidth() == normal.getWidth() && r.getHeight() == normal.getHeight();
  };
  EXPECT_TRUE(pumpUntil([&] { return sized(placed(main).client); }, 10000))
      << placed(main).client.toString() << ", not " << normal.toString();
  EXPECT_TRUE(pumpUntil(
      [&] {
        const auto stored = gui::parseWindowState(storedPosition(), screen());
        return stored && !stored->full && sized(stored->bounds);
      },
      10000))
      << storedPosition();
}

// Stored places partly or wholly off the screen, as a larger or a missing monitor leaves them,
// or as a maximised window stored without its state did: the window comes back with its title
// bar within reach (its top on the screen, at least 50 pixels of it on the screen each way), at
// the start-up and when the record changes.
TEST_F(DesktopTest, AStoredPlaceOffTheScreenComesBackWithinReach) {
  startWithoutAboutWindow();
  const char* states[] = {
      "1 20 1918 1055 frame 20 1 5 1",  // maximised, without "fs "
      "300 700 900 650 frame 20 1 5 1",
      "2500 1500 1000 700",
      "-3000 200 900 650 frame 20 1 5 1",
      "100 -400 900 650",
      "2147483647 2147483647 2147483647 2147483647 frame -2147483648 0 3900 0",
  };
  bool started = false;
  for (const char* state : states) {
    SCOPED_TRACE(state);
    gui::WindowPosition position;
    position.set_juce_position(state);
    data::setProto(position, data::global(), data::NOT_UNDOABLE);
    if (!started) {
      ASSERT_NO_FATAL_FAILURE(startFramed());
      started = true;
    } else {
      settle();
    }
    // Once the window manager has placed the window where JUCE asked.
    const Window main = handle(window_.get());
    const auto reachable = [&](const juce::Rectangle<int>& outer) {
      const juce::Rectangle<int> all = screen();
      return outer.getY() >= all.getY() && outer.getY() <= all.getBottom() - 50 &&
             outer.getRight() >= all.getX() + 50 && outer.getX() <= all.getRight() - 50;
    };
    EXPECT_TRUE(pumpUntil(
        [&] {
          const Placed shown = placed(main);
          return shown.client == window_->getBounds() && reachable(shown.outer());
        },
        10000))
        << placed(main).outer().toString() << " on " << screen().toString() << ", JUCE's "
        << window_->getBounds().toString();
    EXPECT_GE(window_->getWidth(), gui::PersistentWindow::MINIMUM_WIDTH);
    EXPECT_GE(window_->getHeight(), gui::PersistentWindow::MINIMUM_HEIGHT);
    EXPECT_FALSE(maximised(main));
  }
}

}  // namespace
}  // namespace test
}  // namespace orv
