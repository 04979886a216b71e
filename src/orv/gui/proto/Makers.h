#pragma once

// The makers of the kinds of layout component: each builds one control from its component
// record, usually bound to the record field of the component's address. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <string>

#include "orv/gui/proto/Button.pb.h"
#include "orv/gui/proto/Component.h"

namespace orv {
namespace gui {

std::unique_ptr<juce::Component> makeButton(const Context& context);
std::unique_ptr<juce::Component> makeComboBox(const Context& context);
std::unique_ptr<juce::Component> makeHelp(const Context& context);
std::unique_ptr<juce::Component> makeLabel(const Context& context);
std::unique_ptr<juce::Component> makeLevelMeter(const Context& context);
std::unique_ptr<juce::Component> makeSimpleResizer(const Context& context);
std::unique_ptr<juce::Component> makeResizer(const Context& context);
std::unique_ptr<juce::Component> makeSlider(const Context& context);
std::unique_ptr<juce::Component> makeSwitcher(const Context& context);
std::unique_ptr<juce::Component> makeText(const Context& context);
std::unique_ptr<juce::Component> makeTime(const Context& context);
std::unique_ptr<juce::Component> makeTimeDial(const Context& context);
std::unique_ptr<juce::Component> makeToggleButton(const Context& context);

// The images of a drawable button, in the order juce::DrawableButton::setImages takes them:
// normal, over, pressed, disabled, then the same four while on. Each is the built-in SVG
// resource of the button's name, a variant word and "_svg" ("ZoomOutButtonPressed_svg"),
// loaded only when the button's behaviour or state flags ask for it; null when not asked for
// or missing.
using ButtonImages = std::array<std::unique_ptr<juce::Drawable>, 8>;
ButtonImages loadButtonImages(const std::string& name, const ButtonProto& button);

}  // namespace gui
}  // namespace orv
