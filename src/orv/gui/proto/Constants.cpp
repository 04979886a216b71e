/*
 * Turns the text of a layout record into a number, first as a literal and then through a name
 * table, and finds component makers by type name.
 */
#include "orv/gui/proto/Constants.h"

#include <glog/logging.h>

#include <cctype>

namespace orv {
namespace gui {

namespace {

// An optional sign, digits, then optionally a point and more digits, and nothing else.
bool isPlainNumber(const std::string& text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    ++i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
    ++i;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
      ++i;
  }
  // Leftover text makes it a name: "-12.5" is consumed whole, but "1e3" stops at the 'e' with i at
  // 1 of 3.
  return i == text.size();
}

}  // namespace

Constants::Constants(const ConstantProtos& constants) {
  for (const auto& constant : constants.constant())
    addConstant(constant.name(), constant.value());
}

double Constants::getDouble(const std::string& text) const {
  // Literals are tried first, so a constant registered under a name like "12" is never reached.
  if (isPlainNumber(text))
    return juce::String(text).getDoubleValue();
  const auto i = constants_.find(text);
  if (i != constants_.end())
    return i->second;
  LOG(ERROR) << "Don't understand constant " << text;
  return 0;
}

ComponentMaker Constants::getMaker(const std::string& name) const {
  const auto i = makers_.find(name);
  return i == makers_.end() ? nullptr : i->second;
}

}  // namespace gui
}  // namespace orv
