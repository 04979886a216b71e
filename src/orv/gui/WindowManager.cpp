// First: JUCE declares its X11 window system, and the display it talks to, only with the X
// headers, whose macros (None, Bool, Status) clash with names elsewhere in the program.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "orv/gui/WindowManager.h"

#include <vector>

namespace orv {
namespace gui {
namespace window_manager {
namespace {

::Display* display() {
  auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
  return system ? system->getDisplay() : nullptr;
}

::Window windowOf(juce::ComponentPeer* peer) {
  return peer ? reinterpret_cast<::Window>(peer->getNativeHandle()) : 0;
}

Atom atom(::Display* d, const char* name) { return XInternAtom(d, name, False); }

// The atoms of a property of type ATOM or WINDOW (both 32-bit lists); none when it is not set.
std::vector<unsigned long> listProperty(::Display* d, ::Window window, const char* name) {
  std::vector<unsigned long> values;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, window, atom(d, name), 0, 64, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) == Success &&
      data) {
    if (format == 32) {
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      values.assign(items, items + count);
    }
    XFree(data);
  }
  return values;
}

bool contains(const std::vector<unsigned long>& values, unsigned long value) {
  for (const unsigned long v : values)
    if (v == value)
      return true;
  return false;
}

// Adds the states to the window's own _NET_WM_STATE, which the window manager reads when it
// takes the window on.
void addStates(::Display* d, ::Window window, const std::vector<Atom>& states) {
  std::vector<unsigned long> values = listProperty(d, window, "_NET_WM_STATE");
  for (const Atom state : states)
    if (!contains(values, state))
      values.push_back(state);
  XChangeProperty(d, window, atom(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
}

// Whether the window manager has taken the window on: it gives every window it manages a
// WM_STATE.
bool isManaged(::Display* d, ::Window window) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  const Atom state = atom(d, "WM_STATE");
  const bool managed = XGetWindowProperty(d, window, state, 0, 2, False, state, &type, &format,
                                          &count, &after, &data) == Success &&
                       data && count > 0;
  if (data)
    XFree(data);
  return managed;
}

}  // namespace

bool isRunning() {
  ::Display* d = display();
  if (!d)
    return false;
  const juce::XWindowSystemUtilities::ScopedXLock lock;
  const auto check = listProperty(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK");
  if (check.empty())
    return false;
  // A window manager that ended leaves the property behind, naming a window that is gone.
  const auto own = listProperty(d, static_cast<::Window>(check[0]), "_NET_SUPPORTING_WM_CHECK");
  return !own.empty() && own[0] == check[0];
}

void setTransientFor(juce::ComponentPeer* dialog, juce::ComponentPeer* owner) {
  ::Display* d = display();
  const ::Window window = windowOf(dialog);
  const ::Window ownerWindow = windowOf(owner);
  if (!d || !window || !ownerWindow || window == ownerWindow)
    return;
  const juce::XWindowSystemUtilities::ScopedXLock lock;
  XSetTransientForHint(d, window, ownerWindow);
  const Atom type = atom(d, "_NET_WM_WINDOW_TYPE_DIALOG");
  XChangeProperty(d, window, atom(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
  // A window manager reads the state only when it takes a window on.
  if (!isManaged(d, window))
    addStates(d, window, {atom(d, "_NET_WM_STATE_MODAL")});
  XFlush(d);
}

unsigned long getTransientFor(juce::ComponentPeer* peer) {
  ::Display* d = display();
  const ::Window window = windowOf(peer);
  if (!d || !window)
    return 0;
  const juce::XWindowSystemUtilities::ScopedXLock lock;
  ::Window owner = 0;
  return XGetTransientForHint(d, window, &owner) ? owner : 0;
}

bool isMaximised(juce::ComponentPeer* peer) {
  ::Display* d = display();
  const ::Window window = windowOf(peer);
  if (!d || !window)
    return false;
  const juce::XWindowSystemUtilities::ScopedXLock lock;
  const auto states = listProperty(d, window, "_NET_WM_STATE");
  return contains(states, atom(d, "_NET_WM_STATE_MAXIMIZED_VERT")) &&
         contains(states, atom(d, "_NET_WM_STATE_MAXIMIZED_HORZ"));
}

void maximise(juce::ComponentPeer* peer) {
  ::Display* d = display();
  const ::Window window = windowOf(peer);
  if (!d || !window)
    return;
  const juce::XWindowSystemUtilities::ScopedXLock lock;
  const Atom vertical = atom(d, "_NET_WM_STATE_MAXIMIZED_VERT");
  const Atom horizontal = atom(d, "_NET_WM_STATE_MAXIMIZED_HORZ");
  // A window being taken on right now may miss either: it gets both.
  if (!isManaged(d, window))
    addStates(d, window, {vertical, horizontal});
  {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(d, "_NET_WM_STATE");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;  // add
    event.xclient.data.l[1] = static_cast<long>(vertical);
    event.xclient.data.l[2] = static_cast<long>(horizontal);
    event.xclient.data.l[3] = 1;  // from an application
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
  }
  XFlush(d);
}

}  // namespace window_manager
}  // namespace gui
}  // namespace orv
