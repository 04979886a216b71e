/*
 * Builds a GUI component from its record. makeComponent() finds the record's kind in a table of
 * presence tests and makers, runs the maker, then gives the result its name, its tooltip and its
 * place in the table of disabling properties. The custom kind goes one step further and looks its
 * maker up by type name in the context's constants. Failures are logged where a kind or custom
 * maker is unknown, and the caller gets null.
 */
#include "orv/gui/proto/Component.h"

#include <glog/logging.h>

#include <string>
#include <vector>

#include "orv/gui/proto/Constants.h"
#include "orv/gui/proto/Layout.h"
#include "orv/gui/proto/Makers.h"
#include "orv/program/JuceModel.h"
#include "orv/util/Disableable.h"

namespace orv {
namespace gui {

namespace {

using Maker = std::unique_ptr<juce::Component> (*)(const Context&);

// One kind of component: whether a record has it, and what builds it.
struct Kind {
  const char* name;
  bool (ComponentProto::*has)() const;
  Maker maker;
};

// In the order the kinds are tested.
const Kind KINDS[] = {
    {"button", &ComponentProto::has_button, &makeButton},
    {"combo_box", &ComponentProto::has_combo_box, &makeComboBox},
    {"custom", &ComponentProto::has_custom, &makeCustom},
    {"help", &ComponentProto::has_help, &makeHelp},
    {"label", &ComponentProto::has_label, &makeLabel},
    {"layout", &ComponentProto::has_layout, &makeLayoutComp},
    {"level_meter", &ComponentProto::has_level_meter, &makeLevelMeter},
    {"resizer", &ComponentProto::has_resizer, &makeSimpleResizer},
    {"full_resizer", &ComponentProto::has_full_resizer, &makeResizer},
    {"slider", &ComponentProto::has_slider, &makeSlider},
    {"switcher", &ComponentProto::has_switcher, &makeSwitcher},
    {"text", &ComponentProto::has_text, &makeText},
    {"time", &ComponentProto::has_time, &makeTime},
    {"time_dial", &ComponentProto::has_time_dial, &makeTimeDial},
    {"toggle_button", &ComponentProto::has_toggle_button, &makeToggleButton},
};

// The first match wins, so a record with both a button and a label is built as a button. Null
// means that no kind is present.
const Kind* findKind(const ComponentProto& record) {
  for (const auto& kind : KINDS)
    if ((record.*kind.has)())
      return &kind;
  return nullptr;
}

// The first non-empty of name, layout and resizer: a record without a name but with layout "main"
// is called "main". When all three are empty, so is the name.
juce::String componentName(const ComponentProto& record) {
  if (!record.name().empty())
    return record.name();
  if (!record.layout().empty())
    return record.layout();
  return record.resizer();
}

// A component that isn't Disableable is logged but still used; it just can't be disabled through
// properties.
void registerProperties(juce::Component* component, const ComponentProto& record) {
  auto* disableable = dynamic_cast<util::Disableable*>(component);
  if (!disableable) {
    LOG(ERROR) << record.ShortDebugString() << " !!! " << component->getName();
    return;
  }
  // The table may be missing when there is no model. That is logged only if the record lists
  // properties, as otherwise nothing is lost.
  util::DisableMap* table = propertyTable();
  if (!table) {
    if (record.disabled_size() != 0)
      LOG(ERROR) << "No model to register the properties of " << component->getName();
    return;
  }
  // With the properties' present values: a component made while one of them is set starts
  // disabled.
  table->add(disableable,
             std::vector<std::string>(record.disabled().begin(), record.disabled().end()));
}

}  // namespace

util::DisableMap* propertyTable() { return program::MODEL; }

std::unique_ptr<juce::Component> makeComponent(const Context& context) {
  const ComponentProto& record = context.component;
  const Kind* kind = findKind(record);
  if (!kind) {
    LOG(ERROR) << "No component in " << record.ShortDebugString();
    return nullptr;
  }
  // A maker may return null, which is passed on before anything below touches the component.
  std::unique_ptr<juce::Component> component = kind->maker(context);
  if (!component)
    return nullptr;

  // Named before registration, whose log messages include the component's name.
  component->setName(componentName(record));
  // The call is virtual, so a component such as LevelMeter can keep the untranslated text and show
  // its translation.
  if (auto* tooltip = dynamic_cast<juce::SettableTooltipClient*>(component.get()))
    tooltip->setTooltip(record.tooltip());
  registerProperties(component.get(), record);
  return component;
}

// Gets only the record's data, not the context. The name, tooltip and properties are added by
// makeComponent() afterwards, as for the other kinds.
std::unique_ptr<juce::Component> makeCustom(const Context& context) {
  const CustomProto& custom = context.component.custom();
  const ComponentMaker maker = context.constants.getMaker(custom.type_name());
  if (!maker) {
    LOG(ERROR) << "Don't understand maker " << custom.type_name();
    return nullptr;
  }
  return maker(custom.data());
}

}  // namespace gui
}  // namespace orv
