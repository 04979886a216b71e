// First: JUCE declares its X11 window system, and the display it talks to, only with the X
// headers, whose macros (None, Bool, Status) clash with names elsewhere in the program.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "orv/gui/WindowIcon.h"

namespace orv {
namespace gui {

void writeWindowIcons(juce::ComponentPeer* peer, const std::vector<juce::Image>& icons) {
  auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
  ::Display* display = system ? system->getDisplay() : nullptr;
  if (!peer || !display || icons.empty())
    return;
  // Width, height, then each pixel as ARGB; Xlib takes 32-bit items as longs.
  std::vector<unsigned long> data;
  for (const juce::Image& icon : icons) {
    data.push_back(static_cast<unsigned long>(icon.getWidth()));
    data.push_back(static_cast<unsigned long>(icon.getHeight()));
    const juce::Image::BitmapData pixels(icon, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < icon.getHeight(); ++y)
      for (int x = 0; x < icon.getWidth(); ++x)
        data.push_back(static_cast<unsigned long>(pixels.getPixelColour(x, y).getARGB()));
  }
  const auto window = reinterpret_cast<::Window>(peer->getNativeHandle());
  // On JUCE's own connection, after JUCE's single image, so that this one is the last.
  const juce::XWindowSystemUtilities::ScopedXLock lock;
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(data.data()),
                  static_cast<int>(data.size()));
  XFlush(display);
}

}  // namespace gui
}  // namespace orv
