// The window manager of the tests that need one, on the program's own display.

#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "Harness.h"

namespace orv {
namespace test {
namespace {

// Xlib, loaded as the display's preparation loads it: the test programs do not link it.
struct Xlib {
  void* (*open)(const char*) = nullptr;
  int (*close)(void*) = nullptr;
  unsigned long (*intern)(void*, const char*, int) = nullptr;
  unsigned long (*root)(void*) = nullptr;
  int (*getProperty)(void*, unsigned long, unsigned long, long, long, int, unsigned long,
                     unsigned long*, int*, unsigned long*, unsigned long*,
                     unsigned char**) = nullptr;
  int (*free)(void*) = nullptr;
  unsigned long (*createWindow)(void*, unsigned long, int, int, unsigned int, unsigned int,
                                unsigned int, unsigned long, unsigned long) = nullptr;
  int (*map)(void*, unsigned long) = nullptr;
  int (*unmap)(void*, unsigned long) = nullptr;
  int (*destroy)(void*, unsigned long) = nullptr;
  int (*flush)(void*) = nullptr;

  bool load() {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11)
      return false;
    open = reinterpret_cast<decltype(open)>(dlsym(x11, "XOpenDisplay"));
    close = reinterpret_cast<decltype(close)>(dlsym(x11, "XCloseDisplay"));
    intern = reinterpret_cast<decltype(intern)>(dlsym(x11, "XInternAtom"));
    root = reinterpret_cast<decltype(root)>(dlsym(x11, "XDefaultRootWindow"));
    getProperty = reinterpret_cast<decltype(getProperty)>(dlsym(x11, "XGetWindowProperty"));
    free = reinterpret_cast<decltype(free)>(dlsym(x11, "XFree"));
    createWindow = reinterpret_cast<decltype(createWindow)>(dlsym(x11, "XCreateSimpleWindow"));
    map = reinterpret_cast<decltype(map)>(dlsym(x11, "XMapWindow"));
    unmap = reinterpret_cast<decltype(unmap)>(dlsym(x11, "XUnmapWindow"));
    destroy = reinterpret_cast<decltype(destroy)>(dlsym(x11, "XDestroyWindow"));
    flush = reinterpret_cast<decltype(flush)>(dlsym(x11, "XFlush"));
    return open && close && intern && root && getProperty && free && createWindow && map && unmap &&
           destroy && flush;
  }

  // The first window a WINDOW property names; 0 when it is not set.
  unsigned long windowProperty(void* display, unsigned long window, const char* name) const {
    constexpr unsigned long WINDOW_TYPE = 33;  // XA_WINDOW
    unsigned long type, count, after;
    int format;
    unsigned char* data = nullptr;
    unsigned long value = 0;
    if (getProperty(display, window, intern(display, name, 0), 0, 1, 0, WINDOW_TYPE, &type, &format,
                    &count, &after, &data) == 0 &&
        data) {
      if (format == 32 && count == 1)
        value = *reinterpret_cast<unsigned long*>(data);
      free(data);
    }
    return value;
  }

  // Whether the window manager takes a window on (gives it a WM_STATE) within 20 s. It names
  // itself early in its start, and a window mapped between then and the end of its start is
  // never taken on (openbox drops the request): the probe is mapped again until it is.
  bool takesWindowsOn() const {
    void* display = open(nullptr);
    if (!display)
      return false;
    const unsigned long window = createWindow(display, root(display), 0, 0, 10, 10, 0, 0, 0);
    const unsigned long state = intern(display, "WM_STATE", 0);
    juce::uint32 mapped = 0;
    const bool managed = pumpUntil(
        [&] {
          unsigned long type, count, after;
          int format;
          unsigned char* data = nullptr;
          const bool has = getProperty(display, window, state, 0, 2, 0, state, &type, &format,
                                       &count, &after, &data) == 0 &&
                           data && count > 0;
          if (data)
            free(data);
          if (!has && juce::Time::getMillisecondCounter() - mapped > 250) {
            unmap(display, window);
            map(display, window);
            flush(display);
            mapped = juce::Time::getMillisecondCounter();
          }
          return has;
        },
        20000);
    destroy(display, window);
    close(display);
    return managed;
  }

  // Whether a window manager names itself on the root window, and its check window names
  // itself back (a window manager that ended leaves the root's property behind).
  bool managed() const {
    void* display = open(nullptr);
    if (!display)
      return false;
    const unsigned long check = windowProperty(display, root(display), "_NET_SUPPORTING_WM_CHECK");
    const bool running =
        check != 0 && windowProperty(display, check, "_NET_SUPPORTING_WM_CHECK") == check;
    close(display);
    return running;
  }
};

bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string file = dirs.substr(start, end - start) + "/" + program;
    if (access(file.c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// Ends the window manager with the program.
class Manager {
 public:
  ~Manager() {
    if (pid_ <= 0)
      return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  bool start(const Xlib& xlib) {
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent)
        _exit(1);
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid_ < 0)
      return false;
    // It names itself on the root window once it manages the display.
    return pumpUntil(
               [&] {
                 if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                   pid_ = -1;
                   return true;  // it ended
                 }
                 return xlib.managed();
               },
               20000) &&
           pid_ > 0 && xlib.managed();
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace

bool windowManagerAvailable() { return prepareXDisplay() && ownsDisplay() && onPath("openbox"); }

bool startWindowManager() {
  static Xlib xlib;
  static const bool loaded = xlib.load();
  if (!loaded || !prepareXDisplay())
    return false;
  if (xlib.managed())
    return true;
  if (!windowManagerAvailable())
    return false;
  static Manager manager;
  static const bool started = manager.start(xlib) && xlib.takesWindowsOn();
  return started && xlib.managed();
}

}  // namespace test
}  // namespace orv
