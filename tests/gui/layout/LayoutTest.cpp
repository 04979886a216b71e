/*
 * Builds component trees from text-format layout records and checks their names, order, enabled
 * state, size hints and logged errors. The fixture's build() installs the records as the layout
 * source and its model as the program's, then makes the layout asked for; use() does just the
 * installing. A panel keeps a null slot for a component that could not be made, so positions in
 * panelChildren() still match both the records and the layout manager's items. The components stay
 * registered with the model's properties for as long as they live, so the order of property
 * changes and destruction matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Harness.h"
#include "LayoutFixture.h"
#include "orv/gui/Panel.h"
#include "orv/gui/proto/Component.h"

namespace orv {
namespace gui {
namespace test {
namespace {

using orv::test::LogCapture;

// A slot without a component reads "(null)", which keeps it apart from a component whose name is
// empty.
std::vector<std::string> childNames(Panel* panel) {
  std::vector<std::string> names;
  for (auto* child : panel->panelChildren())
    names.push_back(child ? child->getName().toStdString() : "(null)");
  return names;
}

TEST_F(LayoutTest, ComponentsAreNamedByNameLayoutOrResizer) {
  auto top = build(R"(
    layout { name: "Top" orientation: VERTICAL
      component { layout: "Inner" }
      component { layout: "Inner" name: "Named" tooltip: "Tip" }
      component { custom { type_name: "Box" } resizer: "navigation_y" }
      component { custom { type_name: "Box" } }
    }
    layout { name: "Inner" component { custom { type_name: "Box" } name: "InnerBox" } }
  )",
                   "Top");
  Panel* panel = asPanel(top.get());
  ASSERT_NE(nullptr, panel);
  EXPECT_EQ(juce::String("Top"), panel->getName());
  EXPECT_EQ(OrientationProto::VERTICAL, panel->orientation());
  // A record's own name wins over that of its layout: "Named" is built from "Inner" too. With
  // neither, the resizer's address gives the name, and the last box, having none of the three,
  // stays unnamed.
  EXPECT_EQ((std::vector<std::string>{"Inner", "Named", "navigation_y", ""}), childNames(panel));
  auto* named = asPanel(panel->panelChildren()[1]);
  ASSERT_NE(nullptr, named);
  EXPECT_EQ(juce::String("Tip"), named->getTooltip());
  // Renaming the panel does not touch what is in it: this second use of "Inner" has a box of its
  // own.
  EXPECT_EQ(std::vector<std::string>{"InnerBox"}, childNames(named));
  EXPECT_EQ(top.get(), named->getParentComponent());
}

TEST_F(LayoutTest, APanelIsNamedByItsLayoutElseAsAskedFor) {
  // Starts with an empty table, because layouts given here would be filed under their own names.
  // add() lets the key differ from the name in the record.
  use("");
  source_->add("Asked", "orientation: VERTICAL");
  source_->add("Alias", "name: 'Own'");
  auto asked = makeLayout("Asked", nullptr);
  ASSERT_NE(nullptr, asked);
  EXPECT_EQ(juce::String("Asked"), asked->getName());
  auto own = makeLayout("Alias", nullptr);
  ASSERT_NE(nullptr, own);
  EXPECT_EQ(juce::String("Own"), own->getName());
}

TEST_F(LayoutTest, WhatCannotBeBuiltIsLoggedAndLeftOut) {
  LogCapture log;
  // A missing top layout gives null, while a missing nested one, below, costs just its own slot.
  EXPECT_EQ(nullptr, build("layout { name: 'Top' }", "Missing"));
  EXPECT_EQ(std::vector<std::string>{"Can't make layout Missing"},
            log.messages(google::GLOG_ERROR));

  log.clear();
  auto top = build(R"(
    layout { name: "Top"
      component { layout: "Missing" size { fixed: "10" } }
      component { name: "Kindless" size { fixed: "10" } }
      component { custom { type_name: "Unknown" } }
      component { custom { type_name: "Nothing" } name: "Empty" }
      component { custom { type_name: "Box" } name: "Kept" size { fixed: "NO_SUCH" } }
    }
  )",
                   "Top");
  Panel* panel = asPanel(top.get());
  ASSERT_NE(nullptr, panel);
  // The four failures hold their places, so "Kept" is still item 4, while the actual child count
  // is 1.
  EXPECT_EQ((std::vector<std::string>{"(null)", "(null)", "(null)", "(null)", "Kept"}),
            childNames(panel));
  EXPECT_EQ(1, panel->getNumChildComponents());
  // Five faulty records give four messages: the maker "Nothing" is known and returns null, which
  // is not logged.
  EXPECT_EQ(
      (std::vector<std::string>{
          "Can't make layout Missing", "No component in name: \"Kindless\" size { fixed: \"10\" }",
          "Don't understand maker Unknown", "Don't understand constant NO_SUCH"}),
      log.messages(google::GLOG_ERROR));
  // The unknown constant counts as 0, so the component is built but asks for no length.
  EXPECT_EQ(0, itemLayout(*panel, 4).preferred);

  // The first kind of a record is the one built.
  log.clear();
  // A record with no kind set gives null and logs its text, which is empty here; that is the one
  // message expected at the end.
  EXPECT_EQ(nullptr, makeComponent({ComponentProto(), source_->constants(), nullptr,
                                    source_->resizerAddress()}));
  // Both kinds are held by the same record at once, so clearing the custom one below leaves the
  // label to be built.
  ComponentProto labelled;
  labelled.mutable_label()->set_text("x");
  labelled.mutable_custom()->set_type_name("Box");  // custom comes first
  EXPECT_NE(nullptr, dynamic_cast<Box*>(makeComponent({labelled, source_->constants(), nullptr,
                                                       source_->resizerAddress()})
                                            .get()));
  labelled.clear_custom();
  const auto label =
      makeComponent({labelled, source_->constants(), nullptr, source_->resizerAddress()});
  ASSERT_NE(nullptr, dynamic_cast<juce::Label*>(label.get()));
  EXPECT_EQ(juce::String("x"), dynamic_cast<juce::Label*>(label.get())->getText());
  EXPECT_EQ((std::vector<std::string>{"No component in "}), log.messages(google::GLOG_ERROR));
}

TEST_F(LayoutTest, AComponentThatCannotBeDisabledIsLoggedAndKept) {
  LogCapture log;
  auto top = build(R"(
    layout { name: "Top" component { custom { type_name: "Plain" } name: "P" disabled: "empty" } }
  )",
                   "Top");
  ASSERT_NE(nullptr, top);
  EXPECT_EQ(std::vector<std::string>{"P"}, childNames(asPanel(top.get())));
  // The message is the record on one line, then the component's name. The record prints in its own
  // field order, so the custom part comes last although it was written first.
  EXPECT_EQ((std::vector<std::string>{
                "name: \"P\" disabled: \"empty\" custom { type_name: \"Plain\" } !!! P"}),
            log.messages(google::GLOG_ERROR));
}

TEST_F(LayoutTest, ComponentsStartWithThePresentValuesOfTheirProperties) {
  program::JuceModel* model = &model_;
  // Set before the build, so a component that merely waited for the next change would wrongly
  // start enabled.
  model->setProperty("empty", true);
  auto top = build(R"(
    layout { name: "Top"
      component { custom { type_name: "Box" } name: "Empty" disabled: "empty" }
      component { custom { type_name: "Box" } name: "Muted" disabled: "muted" }
      component { custom { type_name: "Box" } name: "Both" disabled: "empty" disabled: "muted" }
      component { layout: "Nested" disabled: "muted" }
    }
    layout { name: "Nested" }
  )",
                   "Top");
  ASSERT_NE(nullptr, top);
  // The children belong to the tree under top, so the lambda below must not be called once top is
  // reset.
  const auto& children = asPanel(top.get())->panelChildren();
  auto enabled = [&children] {
    std::vector<bool> result;
    for (auto* child : children)
      result.push_back(child->isEnabled());
    return result;
  };
  // A component is enabled while none of its properties is true. "muted" was never set and counts
  // as false, so "Both" is off because of "empty" alone.
  EXPECT_EQ((std::vector<bool>{false, true, false, true}), enabled());
  EXPECT_FALSE(model->getProperty("muted"));

  model->setProperty("muted", true);
  EXPECT_EQ((std::vector<bool>{false, false, false, false}), enabled());
  model->setProperty("empty", false);
  // Just the first box comes back: "Both" is still held off by "muted", as are the second box and
  // the nested panel.
  EXPECT_EQ((std::vector<bool>{true, false, false, false}), enabled());
  model->setProperty("muted", false);
  EXPECT_EQ((std::vector<bool>{true, true, true, true}), enabled());

  // Destroyed components leave the table.
  top.reset();
  // Nothing is compared afterwards. A component still registered for "empty" would be called here
  // after its destruction.
  model->setProperty("empty", true);
}

TEST_F(LayoutTest, ContainersPaddingAndDimensions) {
  auto top = build(R"(
    layout { name: "Top" has_padding: true dimensions { width: "300" height: "RESIZER_SIZE" }
      default_size { fixed: "TRANSPORT_SIZE" }
      component { layout: "Contained" }
      component { custom { type_name: "Box" } name: "Sized" size { fixed: "5" } }
    }
    layout { name: "Contained"
      container { custom { type_name: "Container" data: "box data" } }
      component { custom { type_name: "Box" } name: "A" }
      component { custom { type_name: "Box" } name: "B" }
      component { custom { type_name: "Nothing" } }
    }
  )",
                   "Top");
  Panel* panel = asPanel(top.get());
  ASSERT_NE(nullptr, panel);
  // A dimension may be a number or the name of a constant: "300" is taken as it is, and
  // RESIZER_SIZE is 7.
  EXPECT_EQ(300, panel->getWidth());
  EXPECT_EQ(7, panel->getHeight());
  // The padding is an extra last item, named after the layout.
  EXPECT_EQ((std::vector<std::string>{"Contained", "Sized", "Top.padding"}), childNames(panel));
  // "Contained" has no size of its own and takes the default, TRANSPORT_SIZE, which is 39; "Sized"
  // overrides that with 5; the padding asks for no length.
  const Hints expected[] = {{39, 39, 39}, {5, 5, 5}, {0, 0, 0}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Hints hints = itemLayout(*panel, i);
    EXPECT_EQ(expected[i].min, hints.min);
    EXPECT_EQ(expected[i].max, hints.max);
    EXPECT_EQ(expected[i].preferred, hints.preferred);
  }

  // The container itself fills the slot and bears the layout's name; there is no panel around it.
  auto* container = dynamic_cast<Container*>(panel->panelChildren()[0]);
  ASSERT_NE(nullptr, container);
  EXPECT_EQ(juce::String("box data"), container->getComponentID());
  // Three records but two children: the null from "Nothing" is not passed on to the container.
  ASSERT_EQ(2, container->getNumChildComponents());
  for (int i = 0; i < 2; ++i) {
    auto* child = container->getChildComponent(i);
    EXPECT_EQ(juce::String(i == 0 ? "A" : "B"), child->getName());
    EXPECT_TRUE(child->isVisible());
    EXPECT_TRUE(child->getBounds().isEmpty());  // placed by the container, not here
  }
}

}  // namespace
}  // namespace test
}  // namespace gui
}  // namespace orv
