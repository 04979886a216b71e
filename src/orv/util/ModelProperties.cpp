#include "orv/util/ModelProperties.h"

#include <atomic>

namespace orv {
namespace util {
namespace {

std::atomic<ModelProperties*> registered{nullptr};

}  // namespace

void setModelProperties(ModelProperties* model) { registered = model; }

void setModelProperty(const std::string& name, bool value) {
  if (ModelProperties* model = registered.load())
    model->setProperty(name, value);
}

void updateModelAsync() {
  if (ModelProperties* model = registered.load()) {
    model->updateMenusAsync();
    model->updateCommandStatesAsync();
  }
}

}  // namespace util
}  // namespace orv
