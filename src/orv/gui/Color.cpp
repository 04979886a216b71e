#include "orv/gui/Color.h"

#include <glog/logging.h>

#include "orv/base/Text.h"

namespace orv {
namespace gui {
namespace color {
namespace {

const juce::uint32 BUILT_IN[BUILT_IN_COUNT] = {
    0xFFFFFFFF,  // white
    0xFFADD8E6,  // light blue
    0xFF2E8B57,  // sea green
    0xFFD3D3D3, 0xFF809090,
    0xFFFF0000,  // red
    0xFF000000,  // black
    0xFF607070,
};

juce::uint8 lowByte(juce::uint32 value) { return static_cast<juce::uint8>(value & 0xFF); }

}  // namespace

juce::Colour get(const Colors& colors, int index) {
  if (index < 0 || index >= colors.color_size()) {
    if (index >= 0 && index < BUILT_IN_COUNT)
      return juce::Colour(BUILT_IN[index]);
    LOG(ERROR) << "Couldn't get color " << index;
    return juce::Colour(BUILT_IN[BUILT_IN_COUNT - 1]);
  }

  const Color& c = colors.color(index);
  if (c.has_name()) {
    // JUCE answers an unknown name with the fallback it is given: a name is known when two
    // different fallbacks give the same answer, which also holds for "black" and "white".
    const auto name = toJuce(c.name());
    const auto onBlack = juce::Colours::findColourForName(name, juce::Colours::black);
    if (onBlack == juce::Colours::findColourForName(name, juce::Colours::white))
      return onBlack;
    LOG(ERROR) << "Couldn't understand colour name " << c.name();
  }

  if (c.has_argb())
    return juce::Colour(c.argb());
  if (c.has_rgb())
    return juce::Colour((static_cast<juce::uint32>(lowByte(c.alpha())) << 24) | c.rgb());
  return juce::Colour(lowByte(c.red()), lowByte(c.green()), lowByte(c.blue()), lowByte(c.alpha()));
}

}  // namespace color
}  // namespace gui
}  // namespace orv
