// First: JUCE declares its X11 window system, and the display it talks to, only with the X
// headers, whose macros (None, Bool, Status) clash with names elsewhere in the program.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "orv/gui/WindowTitle.h"

namespace orv {
namespace gui {

void writeWindowTitle(juce::ComponentPeer* peer, const juce::String& title) {
  auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
  ::Display* display = system ? system->getDisplay() : nullptr;
  if (!peer || !display)
    return;
  const auto window = reinterpret_cast<::Window>(peer->getNativeHandle());
  const auto* bytes = reinterpret_cast<const unsigned char*>(title.toRawUTF8());
  const int length = static_cast<int>(title.getNumBytesAsUTF8());
  // On JUCE's own connection, after its own lossy WM_NAME, so that this one is the last.
  const juce::XWindowSystemUtilities::ScopedXLock lock;
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  for (const char* name : {"WM_NAME", "WM_ICON_NAME", "_NET_WM_NAME", "_NET_WM_ICON_NAME"})
    XChangeProperty(display, window, XInternAtom(display, name, False), utf8, 8, PropModeReplace,
                    bytes, length);
  XFlush(display);
}

}  // namespace gui
}  // namespace orv
