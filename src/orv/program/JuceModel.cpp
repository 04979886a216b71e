#include "orv/program/JuceModel.h"

namespace orv {
namespace program {

JuceModel* MODEL = nullptr;

void setModel(JuceModel* model) {
  MODEL = model;
  util::setModelProperties(model);
}

JuceModel::JuceModel()
    : menus_([this] { refreshMenus(); }), commandStates_([this] { refreshCommandStates(); }) {}

JuceModel::~JuceModel() = default;

bool JuceModel::setProperty(const std::string& name, bool value) {
  const bool changed = properties_.setProperty(name, value);
  if (changed) {
    updateMenusAsync();
    updateCommandStatesAsync();
  }
  return changed;
}

bool JuceModel::getProperty(const std::string& name) const { return properties_.getProperty(name); }

void JuceModel::updateMenusAsync() { menus_.triggerAsyncUpdate(); }

void JuceModel::updateCommandStatesAsync() { commandStates_.triggerAsyncUpdate(); }

}  // namespace program
}  // namespace orv
