#include "orv/gui/proto/Constants.h"

#include <glog/logging.h>

namespace orv {
namespace gui {
namespace {

bool isPlainNumber(const std::string& text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    ++i;
  while (i < text.size() && juce::CharacterFunctions::isDigit(text[i]))
    ++i;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && juce::CharacterFunctions::isDigit(text[i]))
      ++i;
  }
  return i == text.size();
}

}  // namespace

void Constants::addConstant(const std::string& name, double value) { constants_[name] = value; }

void Constants::addMaker(const std::string& name, ComponentMaker maker) { makers_[name] = maker; }

double Constants::getDouble(const std::string& text) const {
  if (isPlainNumber(text))
    return juce::String(text).getDoubleValue();
  const auto found = constants_.find(text);
  if (found != constants_.end())
    return found->second;
  LOG(ERROR) << "Don't understand constant " << text;
  return 0;
}

ComponentMaker Constants::getMaker(const std::string& name) const {
  const auto found = makers_.find(name);
  return found == makers_.end() ? nullptr : found->second;
}

}  // namespace gui
}  // namespace orv
