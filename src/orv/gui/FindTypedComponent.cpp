/*
 * Searches a component tree by recursion, parent before children; a later match replaces an
 * earlier one, so a child wins over its equally named parent. `root` must not be null.
 */
#include "orv/gui/FindTypedComponent.h"

#include <glog/logging.h>

namespace orv {
namespace gui {

juce::Component* findComponent(juce::Component* root, const juce::String& name) {
  juce::Component* result = root->getName() == name ? root : nullptr;
  for (juce::Component* child : root->getChildren()) {
    if (juce::Component* found = findComponent(child, name)) {
      if (result)
        LOG(ERROR) << "Two components for name " << name.toStdString();
      result = found;
    }
  }
  return result;
}

}  // namespace gui
}  // namespace orv
