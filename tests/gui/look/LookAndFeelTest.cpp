// The program's look-and-feel: the navigator's open and closed boxes, drawn inside a tree box
// less 5 pixels on each side, directly and by a real tree view in a window; and alerts that
// ring the X display's bell.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <poll.h>

#include <memory>

#include "Harness.h"
#include "orv/gui/LookAndFeel.h"

#include <X11/XKBlib.h>

namespace orv {
namespace gui {
namespace {

// The box of a 20 x 20 tree indent drawn on a transparent image.
juce::Image drawBox(juce::LookAndFeel& lookAndFeel, bool isOpen, juce::Colour background) {
  juce::Image image(juce::Image::ARGB, 20, 20, true);
  juce::Graphics g(image);
  g.fillAll(background);
  lookAndFeel.drawTreeviewPlusMinusBox(g, {0.0f, 0.0f, 20.0f, 20.0f}, juce::Colours::white, isOpen,
                                       false);
  return image;
}

int differingPixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area) {
  int count = 0;
  for (int y = area.getY(); y < area.getBottom(); ++y)
    for (int x = area.getX(); x < area.getRight(); ++x)
      count += a.getPixelAt(x, y) != b.getPixelAt(x, y);
  return count;
}

TEST(LookAndFeel, OpenAndClosedBoxesFillTheInsetAreaAndDiffer) {
  LookAndFeel lookAndFeel;
  const juce::Rectangle<int> inset(5, 5, 10, 10);
  const juce::Image open = drawBox(lookAndFeel, true, juce::Colours::transparentBlack);
  const juce::Image closed = drawBox(lookAndFeel, false, juce::Colours::transparentBlack);
  for (const auto* image : {&open, &closed}) {
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        if (!inset.contains(x, y)) {
          ASSERT_EQ(image->getPixelAt(x, y).getAlpha(), 0) << x << ", " << y;
        }
      }
    }
    // The frame runs along each side of the inset area.
    for (const auto& edge : {juce::Point<int>(5, 9), juce::Point<int>(14, 9),
                             juce::Point<int>(9, 5), juce::Point<int>(9, 14)})
      EXPECT_EQ(image->getPixelAt(edge.x, edge.y).getAlpha(), 255) << edge.toString();
  }
  EXPECT_GT(differingPixels(open, closed, inset), 4);
}

// A tree item that may hold others, and so has an open or closed box.
class Folder : public juce::TreeViewItem {
 public:
  bool mightContainSubItems() override { return true; }
  void itemOpennessChanged(bool) override {}
};

TEST(LookAndFeel, ATreeViewDrawsItsFoldersBoxesWithIt) {
  ASSERT_TRUE(test::prepareXDisplay()) << "the tests run on an X display (xvfb-run)";
  LookAndFeel lookAndFeel;
  auto root = std::make_unique<Folder>();
  juce::TreeView tree;
  tree.setLookAndFeel(&lookAndFeel);
  tree.setColour(juce::TreeView::backgroundColourId, juce::Colours::white);
  tree.setIndentSize(20);
  tree.setRootItemVisible(false);
  juce::TreeViewItem* folder = new Folder;
  root->addSubItem(folder);
  root->setLinesDrawnForSubItems(false);
  root->setOpen(true);
  tree.setRootItem(root.get());
  tree.setBounds(0, 0, 200, 100);
  tree.addToDesktop(0);
  tree.setVisible(true);
  ASSERT_TRUE(test::pumpUntil([&] { return tree.getItemComponent(folder) != nullptr; }));

  // The folder's row starts at the left edge; its box is the first indent of the row.
  const auto* row = tree.getItemComponent(folder);
  const juce::Rectangle<int> box(0, row->getY(), 20, 20);
  for (const bool isOpen : {false, true}) {
    SCOPED_TRACE(isOpen);
    folder->setOpen(isOpen);
    const juce::Image shot = tree.createComponentSnapshot(box);
    const juce::Image expected = drawBox(lookAndFeel, isOpen, juce::Colours::white);
    EXPECT_EQ(differingPixels(shot, expected, {0, 0, 20, 20}), 0);
  }

  tree.setRootItem(nullptr);
  tree.setLookAndFeel(nullptr);
}

TEST(LookAndFeel, AlertsAreCountedAndRingTheDisplaysBell) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "the tests run on an X display (xvfb-run)";
  int opcode = 0, eventBase = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  ASSERT_TRUE(XkbQueryExtension(display, &opcode, &eventBase, &errorBase, &major, &minor));
  ASSERT_TRUE(XkbSelectEvents(display, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask));
  XSync(display, False);

  LookAndFeel lookAndFeel;
  EXPECT_EQ(lookAndFeel.getAlertCount(), 0);
  lookAndFeel.playAlertSound();
  lookAndFeel.playAlertSound();
  EXPECT_EQ(lookAndFeel.getAlertCount(), 2);

  int bells = 0;
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  while (bells < 2) {
    if (XPending(display) == 0 && poll(&connection, 1, 10000) <= 0)
      break;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == eventBase &&
          reinterpret_cast<XkbAnyEvent*>(&event)->xkb_type == XkbBellNotify)
        ++bells;
    }
  }
  // Test programs that run at the same time share the display, and every bell reaches every
  // listener: others may be counted too.
  EXPECT_GE(bells, 2);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace gui
}  // namespace orv
