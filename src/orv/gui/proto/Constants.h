#pragma once

// The named numbers of the layout records ("RESIZER_SIZE") and the makers of the components
// that the application builds itself ("Waveform", "TreeView", ...).

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "orv/gui/proto/Constants.pb.h"

namespace orv {
namespace gui {

// Builds one custom component from the data string of its record; null is allowed.
using ComponentMaker = std::unique_ptr<juce::Component> (*)(const std::string& data);

class Constants {
 public:
  Constants() = default;
  // The constants of the table; where a name occurs twice the later entry wins.
  explicit Constants(const ConstantProtos& constants);

  // A size or number string of a layout record: a plain decimal number (an optional sign,
  // digits, optionally a point and digits, nothing else; "" and a lone sign read as 0), else
  // the constant of that name. Anything else is logged as "Don't understand constant " and
  // gives 0. An exponent or a blank makes the text a name.
  double getDouble(const std::string& text) const;

  void addConstant(const std::string& name, double value) { constants_[name] = value; }

  // Registers the maker of a custom component type; a second registration replaces the first.
  void addMaker(const std::string& name, ComponentMaker maker) { makers_[name] = maker; }

  // The maker registered under `name`, or null.
  ComponentMaker getMaker(const std::string& name) const;

 private:
  std::unordered_map<std::string, double> constants_;
  std::unordered_map<std::string, ComponentMaker> makers_;
};

}  // namespace gui
}  // namespace orv
