// Files dropped on the navigator, with NavigatorConfig.allow_file_drop off and on, its hint,
// and the bookmark dialog of a double click outside the items, answered by the test.

#include <deque>

#include "TreeFixture.h"
#include "orv/gui/Dialog.h"
#include "orv/util/StateListener.h"

namespace orv {
namespace test {
namespace {

// Constructing it is enough to receive drops; no test adds it to a broadcaster. The destructor
// detaches first, while the vector that a late broadcast would write to still exists.
struct DropRecorder : util::StateListener<const VirtualFileList&> {
  DropRecorder() : StateListener(true) {}
  ~DropRecorder() override { detach(); }
  void operator()(const VirtualFileList& list) override { lists.push_back(list); }
  std::vector<VirtualFileList> lists;
};

// Answers at once instead of opening a window. Only chooseFiles() keeps its request, so the size
// of `requests` counts just the dialogs that ask for several files.
class ChoosingDialogs : public gui::dialog::Dialogs {
 public:
  void alert(const juce::String&, const juce::String&) override {}
  bool ask(juce::MessageBoxIconType, const juce::String&, const juce::String&, const juce::String&,
           const juce::String&) override {
    return false;
  }
  juce::File chooseFile(const gui::dialog::FileRequest&) override { return {}; }
  juce::Array<juce::File> chooseFiles(const gui::dialog::FileRequest& request) override {
    requests.push_back(request);
    return answer;
  }
  juce::Array<juce::File> answer;
  std::vector<gui::dialog::FileRequest> requests;
};

class DropTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    dir_ = makeDirectory("drops", {"a.mp3", "b.wav", "notes.txt", "folder/", "folder.mp3/"});
    gui::dialog::setDialogs(&dialogs_);
    showTree();
  }
  void TearDown() override {
    // setDialogs() was given a plain pointer to a member of this fixture, so it has to be taken
    // back before the fixture is destroyed.
    gui::dialog::setDialogs(nullptr);
    TreeTest::TearDown();
  }

  juce::StringArray paths(const juce::StringArray& names) const {
    juce::StringArray result;
    for (const auto& name : names)
      result.add(dir_.getChildFile(name).getFullPathName());
    return result;
  }

  // A double click on `target`, after a click far from it that ends any earlier clicks' run.
  void doubleClick(juce::Component* target, juce::Point<float> at) {
    // The far click is in the view's coordinates, the other two in the target's. For a target
    // point of {200, 500} it lands at {10, 300}, for {5, 10} at {300, 300}.
    window_->click(view_.get(), {at.x > 100 ? 10.0f : 300.0f, 300.0f});
    window_->click(target, at);
    window_->click(target, at);
  }

  juce::File dir_;
  ChoosingDialogs dialogs_;
  DropRecorder dropped_;
};

// Turning the option on only lifts the limit of one file. A directory is refused either way, even
// when its name ends in ".mp3", and one refused entry refuses the whole drop.
TEST_F(DropTest, WhatIsAcceptedWithFileDropOffAndOn) {
  const struct {
    const char* what;
    juce::StringArray files;
    bool off;
    bool on;
  } cases[] = {
      {"one audio file", {"a.mp3"}, true, true},
      {"two audio files", {"a.mp3", "b.wav"}, false, true},
      {"a directory", {"folder"}, false, false},
      {"audio and a directory named like audio", {"a.mp3", "folder.mp3"}, false, false},
      {"a text file", {"notes.txt"}, false, false},
  };
  for (const bool allow : {false, true}) {
    allowFileDrop(allow);
    for (const auto& c : cases) {
      SCOPED_TRACE(juce::String(c.what) + (allow ? ", allowed" : ", not allowed"));
      const bool accepted = allow ? c.on : c.off;
      EXPECT_EQ(view_->isInterestedInFileDrag(paths(c.files)), accepted);
      dropped_.lists.clear();
      // Called for refused files too: filesDropped() has to check them itself and must not count
      // on isInterestedInFileDrag() having been asked first.
      view_->filesDropped(paths(c.files), 10, 10);
      ASSERT_EQ(dropped_.lists.size(), accepted ? 1u : 0u);
      if (accepted) {
        EXPECT_EQ(dropped_.lists[0].file_size(), c.files.size());
      }
    }
  }
}

TEST_F(DropTest, TheHintAndTheDialogOnlyWithFileDrop) {
  allowFileDrop(false);
  EXPECT_FALSE(view_->isTreeDrop(view_.get()));
  // No bookmark is stored yet, so this point lies outside any item and only the option keeps the
  // dialog away.
  doubleClick(view_.get(), {200, 500});
  EXPECT_TRUE(dialogs_.requests.empty());

  allowFileDrop(true);
  EXPECT_TRUE(view_->isTreeDrop(view_.get()));
  // A component on the JUCE desktop has no parent, so this passes null, which must count as
  // outside the tree.
  EXPECT_FALSE(view_->isTreeDrop(window_->peer()->getComponent().getParentComponent()));
  const auto shot = view_->createComponentSnapshot(view_->getLocalBounds());
  juce::PNGImageFormat png;
  const juce::File shotFile = homeDirectory().getChildFile("navigator-hint.png");
  // A JUCE FileOutputStream appends to a file that exists, so an earlier picture has to go before
  // the new one is written.
  shotFile.deleteFile();
  juce::FileOutputStream out(shotFile);
  png.writeImageToStream(shot, out);

  // Set before the double click, because chooseFiles() returns it during that click. Both files
  // then arrive in one broadcast, as if they had been dropped together.
  dialogs_.answer = {dir_.getChildFile("a.mp3"), dir_.getChildFile("b.wav")};
  doubleClick(view_.get(), {200, 500});
  ASSERT_EQ(dialogs_.requests.size(), 1u);
  EXPECT_EQ(dialogs_.requests[0].title, "Please choose files or directories to add");
  EXPECT_EQ(dialogs_.requests[0].chooser, gui::dialog::OPEN_FILES_AND_DIRECTORIES);
  ASSERT_EQ(dropped_.lists.size(), 1u) << "the chosen files are dropped";
  EXPECT_EQ(dropped_.lists[0].file_size(), 2);

  // Not on an item.
  bookmark({dir_.getChildFile("a.mp3")});
  ASSERT_TRUE(poll(1));
  // File drop is still on, so it is the item under the pointer that prevents a dialog, both on the
  // name and on the row beside it. The count stays at the one request made above.
  doubleClick(componentOf(child(top(), 0)), {5, 10});
  doubleClick(rowOf(child(top(), 0)), {300, 10});
  EXPECT_EQ(dialogs_.requests.size(), 1u);
}

}  // namespace
}  // namespace test
}  // namespace orv
