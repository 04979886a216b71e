#include "orv/program/JuceModel.h"

namespace orv {
namespace program {

JuceModel* MODEL = nullptr;

JuceModel::JuceModel()
    : menus_([this] { refreshMenus(); }), commandStates_([this] { refreshCommandStates(); }) {}

JuceModel::~JuceModel() = default;

bool JuceModel::setProperty(const std::string& name, bool value) {
  const bool changed = storeProperty(name, value);
  if (changed) {
    updateMenusAsync();
    updateCommandStatesAsync();
  }
  return changed;
}

bool JuceModel::getProperty(const std::string& name) const {
  const juce::ScopedLock sl(propertyLock_);
  const auto found = properties_.find(name);
  return found != properties_.end() && found->second;
}

void JuceModel::updateMenusAsync() { menus_.triggerAsyncUpdate(); }

void JuceModel::updateCommandStatesAsync() { commandStates_.triggerAsyncUpdate(); }

bool JuceModel::storeProperty(const std::string& name, bool value) {
  const juce::ScopedLock sl(propertyLock_);
  const auto [entry, added] = properties_.emplace(name, value);
  if (added)
    return value;  // an unknown name counted as false
  if (entry->second == value)
    return false;
  entry->second = value;
  return true;
}

}  // namespace program
}  // namespace orv
