#pragma once

// Building one component of a layout from its record, by the record's kind.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "orv/data/Address.h"
#include "orv/gui/proto/Component.pb.h"

namespace orv {
namespace util {
class DisableMap;
}  // namespace util

namespace gui {

class Constants;

// What every maker is given.
struct Context {
  const ComponentProto& component;
  const Constants& constants;
  // The panel that will hold the new component; null when its holder is not a panel.
  juce::Component* parent;
  // The record field that holds the positions of the layout's resizer bars.
  const data::Address& resizerAddress;
};

// Builds the component of a record by the first kind it has, in the order of the fields
// `button`, `combo_box`, `custom`, `help`, `label`, `layout`, `level_meter`, `resizer`,
// `full_resizer`, `slider`, `switcher`, `text`, `time`, `time_dial`, `toggle_button`. Names
// it (the record's name, else its layout, else its resizer), gives it the record's tooltip
// and registers it under its disabling properties with their present values. Null, logged,
// when the record has no kind or nothing makes that kind; null when the maker built nothing.
std::unique_ptr<juce::Component> makeComponent(const Context& context);

// The maker of the `custom` kind: the maker registered under the type name, given the
// record's data. An unknown name is logged as "Don't understand maker ".
std::unique_ptr<juce::Component> makeCustom(const Context& context);

// The table of model properties components register with; null while there is no model.
util::DisableMap* propertyTable();

}  // namespace gui
}  // namespace orv
