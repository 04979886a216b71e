// The search of a component tree by name.

#include "orv/gui/FindTypedComponent.h"

#include <gtest/gtest.h>

#include "Harness.h"

namespace orv {
namespace test {
namespace {

TEST(FindComponent, LaterMatchInDepthFirstOrderWinsAndIsLoggedOnce) {
  // Depth first, the search meets the slider directly in Panel before the one inside Inner, so the
  // deeper one is the later match. Children are declared after their parents and therefore
  // destroyed before them.
  juce::Component root("Root"), panel("Panel"), first("SpeedSlider"), inner("Inner"),
      second("SpeedSlider"), last("Last");
  root.addChildComponent(panel);
  panel.addChildComponent(first);
  panel.addChildComponent(inner);
  inner.addChildComponent(second);
  root.addChildComponent(last);

  LogCapture log;
  EXPECT_EQ(gui::findComponent(&root, "SpeedSlider"), &second);
  EXPECT_EQ(log.messages(google::GLOG_ERROR),
            std::vector<std::string>{"Two components for name SpeedSlider"});

  // Drops the duplicate's error, so that the last check covers just these searches: neither a
  // single match nor a miss logs anything.
  log.clear();
  EXPECT_EQ(gui::findComponent(&root, "Root"), &root);
  EXPECT_EQ(gui::findComponent(&root, "Last"), &last);
  EXPECT_EQ(gui::findComponent(&root, "Volume"), nullptr);
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
}  // namespace test
}  // namespace orv
