/*
 * Builds a component tree from a named record: makeLayout looks the name up in the shared source,
 * creates the root, then makes and attaches a child for each record. A nested layout record comes
 * back here through makeLayoutComp. The source pointer is not owned, so it must stay valid
 * throughout a build.
 */
#include "orv/gui/proto/Layout.h"

#include <glog/logging.h>

#include "orv/gui/Panel.h"
#include "orv/gui/proto/Component.h"
#include "orv/gui/proto/Constants.h"

namespace orv {
namespace gui {

namespace {

const LayoutSource* source = nullptr;

}  // namespace

void setLayoutSource(const LayoutSource* layoutSource) { source = layoutSource; }

const LayoutSource* getLayoutSource() { return source; }

std::unique_ptr<juce::Component> makeLayout(const std::string& name, juce::Component* parent) {
  const Layout* layout = source ? source->getLayout(name) : nullptr;
  if (!layout) {
    LOG(ERROR) << "Can't make layout " << name;
    return nullptr;
  }
  const Constants& constants = source->constants();
  const data::Address& resizerAddress = source->resizerAddress();
  const std::string panelName = layout->name().empty() ? name : layout->name();

  std::unique_ptr<juce::Component> component;
  if (!layout->has_container()) {
    component = std::make_unique<Panel>(panelName, layout->orientation(),
                                        layout->resize_other_dimension(), layout->is_main());
  } else {
    component = makeComponent({layout->container(), constants, parent, resizerAddress});
    if (!component)
      return nullptr;
    const std::string& containerName = layout->container().name();
    component->setName(containerName.empty() ? name : containerName);
  }

  // Null for a container that is not a Panel; its children then get a null parent, and
  // makeSetterResizer refuses to build.
  auto* panel = dynamic_cast<Panel*>(component.get());
  for (const auto& record : layout->component()) {
    // Each child is made before it is added, because a resizer takes the panel's current child
    // count as its own index: after two children it gets 2.
    juce::Component* child = makeComponent({record, constants, panel, resizerAddress}).release();
    if (!panel) {
      if (child)
        component->addAndMakeVisible(child);
    } else {
      panel->addToPanel(child, constants,
                        record.has_size() ? record.size() : layout->default_size());
    }
  }

  if (panel && layout->has_padding()) {
    panel->addToPanel(new Panel(panelName + ".padding", OrientationProto::HORIZONTAL, true, false));
  }

  // The casts drop fractions, so "99.9" gives 99, and an unknown constant gives 0.
  if (layout->has_dimensions()) {
    component->setSize(static_cast<int>(constants.getDouble(layout->dimensions().width())),
                       static_cast<int>(constants.getDouble(layout->dimensions().height())));
  }
  return component;
}

std::unique_ptr<juce::Component> makeLayoutComp(const Context& context) {
  return makeLayout(context.component.layout(), context.parent);
}

}  // namespace gui
}  // namespace orv
