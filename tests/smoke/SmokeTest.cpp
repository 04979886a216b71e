// Starts the real executable on the test display, finds its main window, closes it the way
// a window manager does (WM_DELETE_WINDOW) and checks that the program exits cleanly.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// Xlib's macros (None, Bool, Status) must come after every C++ header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The window's title, from _NET_WM_NAME or WM_NAME, whatever their encoding.
std::string windowName(Display* display, Window window) {
  for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(display, property, False);
    if (XGetWindowProperty(display, window, atom, 0, 1024, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
      std::string name(reinterpret_cast<char*>(data), count);
      XFree(data);
      if (!name.empty())
        return name;
    }
  }
  return {};
}

// Windows can vanish between the moment a search lists them and the moment it asks about them:
// a request about one then fails with BadWindow, which Xlib's default handler would make fatal.
// The requests fail quietly instead and the window counts as gone.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

bool isViewable(Display* display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// The window's class, the program's name for JUCE's windows.
std::string windowClass(Display* display, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint))
    return {};
  std::string name = hint.res_class ? hint.res_class : "";
  if (hint.res_name)
    XFree(hint.res_name);
  if (hint.res_class)
    XFree(hint.res_class);
  return name;
}

// Every window of class `name` under `root`, mapped or not.
void findWindows(Display* display, Window root, const std::string& name,
                 std::vector<Window>& found) {
  if (windowClass(display, root) == name)
    found.push_back(root);
  Window parent, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i)
      findWindows(display, children[i], name, found);
    if (children)
      XFree(children);
  }
}

void sendDeleteWindow(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

TEST(Smoke, MainWindowOpensAndClosesCleanly) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "no X display: run the tests under xvfb-run";
  XSetErrorHandler(&ignoreErrors);

  // JUCE only looks up these atoms, so they must exist before the program starts (a bare X
  // server without a window manager has not created them).
  XInternAtom(display, "WM_PROTOCOLS", False);
  XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSync(display, False);

  // The program keeps its data under HOME: give it a fresh one.
  const juce::TemporaryFile home;
  ASSERT_TRUE(home.getFile().createDirectory());
  setenv("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
  unsetenv("XDG_CONFIG_HOME");
  setenv("GLOG_logtostderr", "1", 1);
  juce::ChildProcess program;
  ASSERT_TRUE(program.start(juce::StringArray{DRAVONEL_EXECUTABLE}));

  // The main window is the one that is shown; its title follows the track, its class is the
  // program's name.
  Window window = 0;
  std::vector<Window> titled;
  for (int i = 0; i < 400 && !window && program.isRunning(); ++i) {
    juce::Thread::sleep(50);
    titled.clear();
    findWindows(display, DefaultRootWindow(display), "Dravonel", titled);
    for (Window w : titled)
      if (isViewable(display, w))
        window = w;
  }
  ASSERT_NE(window, 0u) << "no window of class \"Dravonel\" was shown";
  EXPECT_EQ(titled.size(), 1u) << "windows of class \"Dravonel\"";
  EXPECT_EQ(windowName(display, window), "(no file loaded)");

  sendDeleteWindow(display, window);
  // The output is read as it comes, so that a long one (a sanitizer's report) cannot fill the
  // pipe and hold the program up; a program still running after 20 s is killed.
  juce::String output;
  std::thread reader([&] { output = program.readAllProcessOutput(); });
  // JUCE reads X events only when its connection becomes readable: an event that one of its
  // own round trips has already queued waits for the next one to arrive. A desktop sends
  // events all the time; here the pointer moves over the window while the program winds down.
  bool finished = false;
  for (int i = 0; i < 100 && !finished; ++i) {
    XWarpPointer(display, 0, window, 0, 0, 0, 0, 10 + i % 2, 10);
    XFlush(display);
    finished = program.waitForProcessToFinish(200);
  }
  if (!finished)
    program.kill();
  reader.join();
  XCloseDisplay(display);

  ASSERT_TRUE(finished) << output;
  EXPECT_EQ(program.getExitCode(), 0u) << output;
  EXPECT_TRUE(output.contains("Dravonel: shutdown finished.")) << output;
  home.getFile().deleteRecursively();
}

}  // namespace
