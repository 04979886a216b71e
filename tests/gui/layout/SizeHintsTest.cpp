/*
 * Checks how size records, and the needs of a panel's children, become the minimum, maximum and
 * preferred length of a layout manager's item. The text of a record goes through Constants, as a
 * plain decimal or a constant's name, and addToPanel() files the result, which itemLayout() reads
 * back by index. As in JUCE's layout manager, a positive number is a length in pixels and a
 * negative one a proportion of the whole, so -0.5 is half.
 */
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>

#include "Harness.h"
#include "LayoutFixture.h"
#include "orv/gui/Panel.h"
#include "orv/gui/proto/Size.pb.h"

namespace orv {
namespace gui {
namespace test {
namespace {

TEST(SizeHints, SizeRecordsGiveTheLayoutManagersItems) {
  // A fixed size overrides the other fields: the second case gives 39 three times, not 1, 2, 3.
  // Absent fields become 0, -1 and -1. The casts are needed because -0.2 and -0.7 come back
  // rounded to float; 0.5 is exact either way.
  const struct {
    const char* size;
    Hints expected;
  } cases[] = {
      {"fixed: 'RESIZER_SIZE'", {7, 7, 7}},
      {"fixed: 'TRANSPORT_SIZE' min: '1' max: '2' preferred: '3'", {39, 39, 39}},
      {"min: '100.0' preferred: '-0.2'", {100, -1, static_cast<float>(-0.2)}},
      {"", {0, -1, -1}},
      {"min: '-' max: '.5' preferred: '+12.'", {0, 0.5, 12}},
      {"min: 'COMMAND_BUTTON_HEIGHT' max: '-0.7'", {39, static_cast<float>(-0.7), -1}},
  };
  const Constants constants = builtInConstants();
  Panel panel("panel", OrientationProto::HORIZONTAL, true, false);
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Size size;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.size, &size));
    // A null component still takes an item, so the index moves on with each case.
    panel.addToPanel(nullptr, constants, size);
    const Hints hints = itemLayout(panel, index++);
    EXPECT_EQ(c.expected.min, hints.min);
    EXPECT_EQ(c.expected.max, hints.max);
    EXPECT_EQ(c.expected.preferred, hints.preferred);
  }
  EXPECT_EQ(std::vector<juce::Component*>(std::size(cases), nullptr), panel.panelChildren());
}

TEST(SizeHints, NumbersAndConstants) {
  const Constants constants = builtInConstants();
  // The whole text must be a number without exponent or spaces, or else a constant's name in its
  // exact case; anything else gives 0 and an error. Empty text and a lone sign give 0 silently.
  const struct {
    const char* text;
    double value;
    bool logged;
  } cases[] = {
      {"", 0, false},
      {"-", 0, false},
      {"+", 0, false},
      {".5", 0.5, false},
      {"-0.2", -0.2, false},
      {"12.", 12, false},
      {"RESIZER_SIZE", 7, false},
      {"1e3", 0, true},
      {" 7", 0, true},
      {"7 ", 0, true},
      {"1.2.3", 0, true},
      {"resizer_size", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    orv::test::LogCapture log;
    EXPECT_EQ(c.value, constants.getDouble(c.text));
    const auto errors = log.messages(google::GLOG_ERROR);
    if (c.logged)
      EXPECT_EQ(std::vector<std::string>{std::string("Don't understand constant ") + c.text},
                errors);
    else
      EXPECT_TRUE(errors.empty());
  }

  // A later entry of the table wins, and a constant can be added.
  ConstantProtos table;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
      "constant { name: 'A' value: 1 } constant { name: 'A' value: 2 }", &table));
  Constants twice(table);
  EXPECT_EQ(2, twice.getDouble("A"));
  // "1e3" is no number here, so it is looked up as a name and gives 4 once added, not 1000.
  twice.addConstant("1e3", 4);
  EXPECT_EQ(4, twice.getDouble("1e3"));
}

TEST(SizeHints, APanelStatesTheLengthItsChildrenNeed) {
  Panel inner("inner", OrientationProto::HORIZONTAL, true, false);
  inner.addToPanel(nullptr, 45, 45, 45);
  inner.addToPanel(nullptr, 39, 39, 39);
  inner.addToPanel(nullptr, 0, -1, -0.5);
  // 45 + 39 + 0: the third item has no minimum length.
  EXPECT_EQ(84, inner.size(HasSizeHints::MINIMUM));
  EXPECT_EQ(84, inner.size(HasSizeHints::MAXIMUM));     // the proportions reach the whole length
  EXPECT_EQ(168, inner.size(HasSizeHints::PREFERRED));  // (45 + 39) / (1 - 0.5)
  EXPECT_EQ(OrientationProto::HORIZONTAL, inner.getOrientation());

  // Added without hints, a panel brings its own; any other component 12, -1, -1; an empty
  // panel takes no length at all.
  Panel outer("outer", OrientationProto::VERTICAL, true, false);
  auto* nested = new Panel("nested", OrientationProto::HORIZONTAL, true, false);
  nested->addToPanel(nullptr, 45, 45, 45);
  nested->addToPanel(nullptr, 39, 39, 39);
  nested->addToPanel(nullptr, 0, -1, -0.5);
  // The nested panel runs across the outer one, yet its three numbers are taken over unchanged.
  outer.addToPanel(nested);
  outer.addToPanel(new juce::Component("plain"));
  outer.addToPanel(new Panel("empty", OrientationProto::HORIZONTAL, true, false));
  const Hints nestedHints = itemLayout(outer, 0);
  EXPECT_EQ(84, nestedHints.min);
  EXPECT_EQ(84, nestedHints.max);
  EXPECT_EQ(168, nestedHints.preferred);
  const Hints plain = itemLayout(outer, 1);
  EXPECT_EQ(12, plain.min);
  EXPECT_EQ(-1, plain.max);
  EXPECT_EQ(-1, plain.preferred);
  const Hints empty = itemLayout(outer, 2);
  EXPECT_EQ(0, empty.min);
  // The maximum is 0 and not -1, so an empty panel can't be stretched either.
  EXPECT_EQ(0, empty.max);
  EXPECT_EQ(0, empty.preferred);
  EXPECT_EQ(3, outer.getNumChildComponents());
  EXPECT_TRUE(nested->isVisible());
}

}  // namespace
}  // namespace test
}  // namespace gui
}  // namespace orv
