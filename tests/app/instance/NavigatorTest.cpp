// The navigator's items as the current track moves between them: the item of the new track
// and that of the old one are painted again in the real window, and only the new one keeps
// the current track's colour.

#include <gtest/gtest.h>

#include "orv/drav/Components.h"
#include "orv/util/file/VirtualFile.pb.h"
#include "orv/widget/tree/Node.h"
#include "orv/widget/tree/Root.h"
#include "support/app/InstanceFixture.h"

namespace orv {
namespace test {
namespace {

// The colour index of the current track's item.
constexpr int CURRENT_COLOUR = 5;

// Lies over an item's row, takes no clicks and counts how often it is painted: JUCE paints it
// whenever it paints the part of the window under it.
class Probe : public juce::Component {
 public:
  Probe() {
    setInterceptsMouseClicks(false, false);
    setOpaque(false);
  }
  void paint(juce::Graphics&) override { ++paints; }
  int paints = 0;
};

class NavigatorTest : public InstanceTest {
 protected:
  // The item of the bookmarked folder's file `name`, once listed; null if it is not.
  widget::tree::Node* item(const juce::String& name) {
    widget::tree::Node* found = nullptr;
    pumpUntil([&] {
      found = find(instance()->components_->treeView_->root()->rootItem(), name);
      return found != nullptr;
    });
    return found;
  }

  static widget::tree::Node* find(widget::tree::Node* node, const juce::String& name) {
    const auto& file = node->file();
    if (file.path_size() && juce::String(file.path(file.path_size() - 1)) == name)
      return node;
    for (int i = 0; i < node->getNumSubItems(); ++i)
      if (auto* sub = dynamic_cast<widget::tree::Node*>(node->getSubItem(i)))
        if (auto* found = find(sub, name))
          return found;
    return nullptr;
  }

  // A probe over the item's row, in front of it.
  static std::unique_ptr<Probe> probe(widget::tree::Node* node) {
    auto* tree = node->getOwnerView();
    auto probe = std::make_unique<Probe>();
    tree->getViewport()->getViewedComponent()->addAndMakeVisible(probe.get());
    probe->setBounds(node->getItemPosition(false));
    probe->toFront(false);
    return probe;
  }
};

TEST_F(NavigatorTest, TheOldAndTheNewTracksItemsArePaintedAgainAtASwitch) {
  startWithoutAboutWindow();
  const juce::File first = track("first.wav"), second = track("second.wav");
  track("third.wav");
  util::file::VirtualFileList bookmarks;
  auto* bookmark = bookmarks.add_file();
  bookmark->set_type(util::file::VirtualFile::USER);
  bookmark->add_path("audio");
  data::setProto(bookmarks, data::global(), data::NOT_UNDOABLE);
  start();
  ASSERT_TRUE(pumpUntil([this] { return window_->isShowing(); }));
  widget::tree::Node* folder = item("audio");
  ASSERT_NE(folder, nullptr);
  folder->setOpen(true);
  widget::tree::Node* firstItem = item("first.wav");
  widget::tree::Node* secondItem = item("second.wav");
  widget::tree::Node* thirdItem = item("third.wav");
  ASSERT_TRUE(firstItem && secondItem && thirdItem);
  open(first);
  ASSERT_TRUE(pumpUntil([&] { return firstItem->textColorIndex() == CURRENT_COLOUR; }));

  const auto old = probe(firstItem), now = probe(secondItem), other = probe(thirdItem);
  // Whatever was still to be painted first.
  ASSERT_TRUE(pumpUntil([&] { return old->paints > 0 && now->paints > 0 && other->paints > 0; }));
  settle();
  old->paints = now->paints = other->paints = 0;
  open(second);
  EXPECT_TRUE(pumpUntil([&] { return old->paints > 0 && now->paints > 0; }))
      << old->paints << " " << now->paints;
  EXPECT_EQ(secondItem->textColorIndex(), CURRENT_COLOUR);
  EXPECT_NE(firstItem->textColorIndex(), CURRENT_COLOUR);
  // The item that took no part in the switch was left alone.
  EXPECT_EQ(other->paints, 0);
}

}  // namespace
}  // namespace test
}  // namespace orv
