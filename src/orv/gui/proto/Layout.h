#pragma once

// Turning a named layout record into a tree of components.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

#include "orv/data/Address.h"
#include "orv/gui/proto/Layout.pb.h"

namespace orv {
namespace gui {

class Constants;
struct Context;

// Where layouts are built from: the model's layout table and constants, and the program's
// resizer record field.
class LayoutSource {
 public:
  virtual ~LayoutSource() = default;

  // The layout of that name, or null.
  virtual const Layout* getLayout(const std::string& name) const = 0;
  virtual const Constants& constants() const = 0;
  virtual const data::Address& resizerAddress() const = 0;
};

// The source of every later makeLayout; the one who builds the model sets it before the first
// layout is made and clears it (null) before the source goes. Message thread.
void setLayoutSource(const LayoutSource* source);
const LayoutSource* getLayoutSource();

// Builds the layout of that name: a Panel, or the component of its `container` record, with
// a component for each of its `component` records. Null, logged as "Can't make layout ", when
// there is no such layout. `parent` is handed to the container's maker only. A container that
// is not a panel gets its children as plain visible children, without hints, and owns them.
// Message thread.
std::unique_ptr<juce::Component> makeLayout(const std::string& name, juce::Component* parent);

// The maker of the `layout` kind: the nested layout the record names.
std::unique_ptr<juce::Component> makeLayoutComp(const Context& context);

}  // namespace gui
}  // namespace orv
