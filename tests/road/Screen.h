#pragma once

// Pictures of the test display, kept beside the test as artefacts of each step.
// Include after every C++ header: Xlib's macros (None, Bool, Status) clash with them.

#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orv {
namespace road {

// The whole screen as a PNG file; nothing when there is no display.
inline void screenshot(const juce::File& file) {
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return;
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  if (XImage* image = XGetImage(display, root, 0, 0, unsigned(attributes.width),
                                unsigned(attributes.height), AllPlanes, ZPixmap)) {
    juce::Image picture(juce::Image::RGB, attributes.width, attributes.height, false);
    {
      const juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::writeOnly);
      for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) {
          const unsigned long p = XGetPixel(image, x, y);
          pixels.setPixelColour(
              x, y, juce::Colour(juce::uint8(p >> 16), juce::uint8(p >> 8), juce::uint8(p)));
        }
    }
    XDestroyImage(image);
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat().writeImageToStream(picture, stream);
  }
  XCloseDisplay(display);
}

}  // namespace road
}  // namespace orv
