#pragma once

// Layout records written by the tests, the built-in constants, test makers of custom
// components and a model whose property table the components register with.

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "Harness.h"
#include "orv/gui/Panel.h"
#include "orv/gui/proto/Constants.h"
#include "orv/gui/proto/Layout.h"
#include "orv/program/JuceModel.h"
#include "orv/util/Resources.h"

namespace orv {
namespace gui {
namespace test {

// A component of a custom kind that properties can disable.
class Box : public juce::Component, public util::Disableable, public juce::SettableTooltipClient {};

// A container that places its children itself and owns them.
class Container : public juce::Component {
 public:
  ~Container() override { deleteAllChildren(); }
};

inline Constants builtInConstants() {
  ConstantProtos table;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(util::getNamedResource("Constants_def"),
                                                            &table));
  Constants constants(table);
  constants.addMaker("Box", [](const std::string&) -> std::unique_ptr<juce::Component> {
    return std::make_unique<Box>();
  });
  constants.addMaker("Plain",
                     [](const std::string&) { return std::make_unique<juce::Component>(); });
  constants.addMaker(
      "Nothing", [](const std::string&) -> std::unique_ptr<juce::Component> { return nullptr; });
  constants.addMaker("Container", [](const std::string& data) -> std::unique_ptr<juce::Component> {
    auto container = std::make_unique<Container>();
    container->setComponentID(data);
    return container;
  });
  return constants;
}

// The layouts of a text-format orv.gui.Layouts record, found by their names.
class TestSource : public LayoutSource {
 public:
  explicit TestSource(const std::string& layouts) : constants_(builtInConstants()) {
    Layouts table;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(layouts, &table)) << layouts;
    for (const auto& layout : table.layout())
      layouts_[layout.name()] = layout;
  }

  // Files a layout under a key of the test's choice.
  void add(const std::string& key, const std::string& layout) {
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(layout, &layouts_[key])) << layout;
  }

  const Layout* getLayout(const std::string& name) const override {
    const auto i = layouts_.find(name);
    return i == layouts_.end() ? nullptr : &i->second;
  }
  const Constants& constants() const override { return constants_; }
  const data::Address& resizerAddress() const override { return resizerAddress_; }

 private:
  std::map<std::string, Layout> layouts_;
  Constants constants_;
  data::Address resizerAddress_;
};

struct Hints {
  double min, max, preferred;
};

// The hints the panel gave its layout manager for item `index`.
inline Hints itemLayout(Panel& panel, int index) {
  Hints hints{};
  EXPECT_TRUE(panel.layoutManager()->getItemLayout(index, hints.min, hints.max, hints.preferred));
  return hints;
}

// Builds from the layouts of the test, with a model for the components' properties.
class LayoutTest : public testing::Test {
 protected:
  void TearDown() override {
    setLayoutSource(nullptr);
    program::MODEL = nullptr;
  }

  // Makes `layouts` the layout table.
  void use(const std::string& layouts) {
    source_ = std::make_unique<TestSource>(layouts);
    setLayoutSource(source_.get());
    program::MODEL = &model_;
  }

  // Builds the layout `name` of `layouts`.
  std::unique_ptr<juce::Component> build(const std::string& layouts, const std::string& name) {
    use(layouts);
    return makeLayout(name, nullptr);
  }

  static Panel* asPanel(juce::Component* component) { return dynamic_cast<Panel*>(component); }

  program::JuceModel model_;
  std::unique_ptr<TestSource> source_;
};

}  // namespace test
}  // namespace gui
}  // namespace orv
