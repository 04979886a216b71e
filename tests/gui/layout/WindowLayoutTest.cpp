/*
 * Puts built layouts into a real window and compares the children's bounds with the layout
 * managers' figures and with numbers worked out by hand. The window gives the top panel its size,
 * which the panel passes down to its children and to the panels nested in it. After a resize the
 * tests pump messages until the new height holds, and read bounds only then.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "LayoutFixture.h"
#include "orv/gui/Panel.h"
#include "support/gui/GuiTest.h"

namespace orv {
namespace gui {
namespace test {
namespace {

// Each child of the panel has the bounds its layout manager computed: along the panel its
// item's position and size (the last one stretched to the panel's end), across it the whole
// panel.
void expectLaidOut(Panel* panel) {
  SCOPED_TRACE(panel->getName());
  const bool vertical = panel->orientation() == OrientationProto::VERTICAL;
  auto* manager = panel->layoutManager();
  const auto& children = panel->panelChildren();
  const int length = vertical ? panel->getHeight() : panel->getWidth();
  const int count = static_cast<int>(children.size());
  // Carries the end of one item to the start of the next, so a gap or an overlap between
  // neighbours fails.
  int end = 0;
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(children[i]->getName());
    const auto bounds = children[i]->getBounds();
    const int position = manager->getItemCurrentPosition(i);
    int size = manager->getItemCurrentAbsoluteSize(i);
    // The last item is stretched but never cut: if the items overflow the panel, its size stands
    // and the final comparison with the length fails.
    if (i == count - 1)
      size = std::max(size, length - position);
    EXPECT_EQ(end, position);
    const juce::Rectangle<int> expected =
        vertical ? juce::Rectangle<int>(0, position, panel->getWidth(), size)
                 : juce::Rectangle<int>(position, 0, size, panel->getHeight());
    EXPECT_EQ(expected, bounds);
    end = position + size;
  }
  EXPECT_EQ(length, end);
}

TEST_F(LayoutTest, ChildrenInARealWindowGetTheBoundsOfTheLayoutManager) {
  auto top = build(R"(
    layout { name: "Top" orientation: VERTICAL
      component { layout: "Row" size { fixed: "100" } }
      component { custom { type_name: "Box" } name: "Bar" size { fixed: "RESIZER_SIZE" } }
      component { custom { type_name: "Box" } name: "Fifth" size { min: "100.0" preferred: "-0.2" } }
      component { custom { type_name: "Box" } name: "Rest" }
    }
    layout { name: "Row"
      component { custom { type_name: "Box" } name: "A" size { fixed: "45" } }
      component { custom { type_name: "Box" } name: "B" size { fixed: "39" } }
      component { custom { type_name: "Box" } name: "C" size { preferred: "-0.5" } }
    }
  )",
                   "Top");
  auto* panel = dynamic_cast<Panel*>(top.get());
  ASSERT_NE(nullptr, panel);
  auto* row = dynamic_cast<Panel*>(panel->panelChildren()[0]);
  ASSERT_NE(nullptr, row);
  // The fixed 45 + 39 must be the half that "C" leaves over, and 84 / 0.5 = 168.
  EXPECT_EQ(168, row->size(HasSizeHints::PREFERRED));

  orv::test::TestWindow window(top.get(), 400, 800);
  // "Fifth" prefers a fifth of the height: 160 of 800, but 60 of 300, which is below its minimum
  // of 100. The smaller height thus tests that the minimum holds.
  for (const int height : {800, 300}) {
    SCOPED_TRACE(height);
    top->setSize(400, height);
    ASSERT_TRUE(orv::test::pumpUntil([&] { return top->getHeight() == height; }));
    expectLaidOut(panel);
    expectLaidOut(row);
    const auto& children = panel->panelChildren();
    EXPECT_EQ(100, children[0]->getHeight());
    EXPECT_EQ(7, children[1]->getHeight());
    EXPECT_GE(children[2]->getHeight(), 100);
    EXPECT_EQ(juce::Rectangle<int>(0, 0, 45, 100), row->panelChildren()[0]->getBounds());
    EXPECT_EQ(juce::Rectangle<int>(45, 0, 39, 100), row->panelChildren()[1]->getBounds());
    // "C" is last and takes all that remains, 400 - 45 - 39 = 316, rather than the half it
    // prefers.
    EXPECT_EQ(juce::Rectangle<int>(84, 0, 316, 100), row->panelChildren()[2]->getBounds());
  }
  EXPECT_TRUE(top->isShowing());
}

TEST_F(LayoutTest, WithoutResizingTheOtherDimensionChildrenKeepIt) {
  auto top = build(R"(
    layout { name: "Column" orientation: VERTICAL resize_other_dimension: false
      default_size { fixed: "30" }
      component { custom { type_name: "Box" } name: "A" }
      component { custom { type_name: "Box" } name: "B" }
    }
  )",
                   "Column");
  auto* panel = dynamic_cast<Panel*>(top.get());
  ASSERT_NE(nullptr, panel);
  // Gives each box its own x and width, which must survive the layout; the height of 1 must not.
  panel->panelChildren()[0]->setBounds(5, 0, 50, 1);
  panel->panelChildren()[1]->setBounds(10, 0, 60, 1);
  orv::test::TestWindow window(top.get(), 200, 100);
  EXPECT_EQ(juce::Rectangle<int>(5, 0, 50, 30), panel->panelChildren()[0]->getBounds());
  // "A" ends at 30, and "B", as the last item, reaches from there to 100, so it is 70 high despite
  // its fixed 30. The window's width of 200 changes neither box.
  EXPECT_EQ(juce::Rectangle<int>(10, 30, 60, 70), panel->panelChildren()[1]->getBounds());
}

}  // namespace
}  // namespace test
}  // namespace gui
}  // namespace orv
