#pragma once

// Key strokes sent to a window as the X server delivers them: each key event goes to the
// window's peer, which hands it to JUCE's key handling. A test program that uses this links
// X11 and Xtst.
//
// press() sends the events straight to the window; type() gives the window the X focus and
// presses the keys of the server's own keyboard (XTEST), as xdotool does: the server then
// also keeps the keyboard's state, and the window gets what a user's keys give it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// After JUCE's headers: Xlib's macros (KeyPress, None) would rename JUCE's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace orv {
namespace test {

class XKeys {
 public:
  // `display` stays open while this exists; `window` must be on the desktop.
  XKeys(Display* display, juce::Component* window) : display_(display), window_(window) {}

  // Sends one key event to the window.
  void send(int type, KeySym symbol, unsigned int state) {
    XKeyEvent event{};
    event.type = type;
    event.display = display_;
    event.window = reinterpret_cast<Window>(window_->getPeer()->getNativeHandle());
    event.root = DefaultRootWindow(display_);
    event.time = CurrentTime;
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(display_, symbol);
    event.state = state;
    XSendEvent(display_, event.window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
               reinterpret_cast<XEvent*>(&event));
  }

  // Sends the window an event it ignores. JUCE reads X events only when its connection
  // becomes readable, so an event that one of its own round trips has already queued waits
  // for the next one to arrive; a desktop sends events all the time, a bare test server does
  // not. Waits for a key's effect call this now and then.
  void wake() {
    XClientMessageEvent event{};
    event.type = ClientMessage;
    event.display = display_;
    event.window = reinterpret_cast<Window>(window_->getPeer()->getNativeHandle());
    event.message_type = XInternAtom(display_, "ORV_TEST_WAKE", False);
    event.format = 32;
    XSendEvent(display_, event.window, False, NoEventMask, reinterpret_cast<XEvent*>(&event));
    XFlush(display_);
  }

  // Presses the modifier keys of `state`, then the key, and lets go of all of them: JUCE
  // follows the modifiers through their own key events.
  void press(KeySym symbol, unsigned int state = 0) {
    struct Modifier {
      unsigned int mask;
      KeySym symbol;
    };
    const Modifier all[] = {
        {ControlMask, XK_Control_L}, {Mod1Mask, XK_Alt_L}, {ShiftMask, XK_Shift_L}};
    std::vector<Modifier> held;
    unsigned int down = 0;
    for (const Modifier& modifier : all) {
      if (!(state & modifier.mask))
        continue;
      send(KeyPress, modifier.symbol, down);
      down |= modifier.mask;
      held.push_back(modifier);
    }
    send(KeyPress, symbol, state);
    send(KeyRelease, symbol, state);
    for (auto it = held.rbegin(); it != held.rend(); ++it)
      send(KeyRelease, it->symbol, state);
    XFlush(display_);
  }

  // Gives the window the X focus (there is no window manager to do it).
  void focus() {
    XSetInputFocus(display_, reinterpret_cast<Window>(window_->getPeer()->getNativeHandle()),
                   RevertToParent, CurrentTime);
    XSync(display_, False);
  }

  // Types the key with the modifiers of `state` on the server's keyboard, into the window
  // that has the X focus.
  void type(KeySym symbol, unsigned int state = 0) {
    const KeySym modifiers[][2] = {
        {ControlMask, XK_Control_L}, {Mod1Mask, XK_Alt_L}, {ShiftMask, XK_Shift_L}};
    for (const auto& modifier : modifiers)
      if (state & modifier[0])
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, modifier[1]), True, CurrentTime);
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), True, CurrentTime);
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), False, CurrentTime);
    for (const auto& modifier : modifiers)
      if (state & modifier[0])
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, modifier[1]), False, CurrentTime);
    XSync(display_, False);
  }

 private:
  Display* const display_;
  juce::Component* const window_;
};

}  // namespace test
}  // namespace orv
