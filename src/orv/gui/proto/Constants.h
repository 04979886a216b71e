#pragma once

// The named numbers that layout records may use in place of sizes, and the makers of the
// program's custom components.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace orv {
namespace gui {

// Makes a custom component from its record's data; null is allowed.
using ComponentMaker = std::unique_ptr<juce::Component> (*)(const std::string& data);

class Constants {
 public:
  // A later value under the same name replaces the earlier one.
  void addConstant(const std::string& name, double value);
  // A second maker under the same name replaces the first.
  void addMaker(const std::string& name, ComponentMaker maker);

  // A plain decimal number (optional sign, digits, optional point and digits; the empty text is
  // 0) or a constant's name; anything else logs "Don't understand constant " and gives 0.
  double getDouble(const std::string& text) const;

  // The maker registered under `name`, or null.
  ComponentMaker getMaker(const std::string& name) const;

  const std::unordered_map<std::string, double>& constants() const { return constants_; }

 private:
  std::unordered_map<std::string, double> constants_;
  std::unordered_map<std::string, ComponentMaker> makers_;
};

}  // namespace gui
}  // namespace orv
