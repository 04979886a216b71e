#pragma once

// The navigator in a real window over a fresh record store, with directories made on disk,
// bookmarks stored in the program-wide record, and the "directory" thread when a test wants
// it.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "orv/app/Directories.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Proto.h"
#include "orv/drav/Hooks.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/util/thread/Looper.h"
#include "orv/widget/tree/Directory.h"
#include "orv/widget/tree/NavigatorConfig.pb.h"
#include "orv/widget/tree/Root.h"
#include "support/gui/GuiTest.h"
#include "support/store/FreshStore.h"

namespace orv {
namespace test {

using util::file::VirtualFile;
using util::file::VirtualFileList;
using widget::tree::Directory;
using widget::tree::Node;
using widget::tree::Root;

// Counts the files a broadcaster sends.
struct FileRecorder : util::Listener<const VirtualFile&> {
  ~FileRecorder() override { detach(); }
  void operator()(const VirtualFile& file) override { files.push_back(file); }
  std::vector<VirtualFile> files;
};

// The "directory" thread as the program runs it.
inline int directoryStep(juce::Thread*) { return Root::run() ? -3 : -4; }

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orv::test::freshProgramStore();
    places_ = homeDirectory().getChildFile("places");
    places_.deleteRecursively();
    ASSERT_TRUE(places_.createDirectory());
  }

  void TearDown() override {
    stopDirectoryThread();
    window_.reset();
    view_.reset();
    data::deleteDC();
    places_.deleteRecursively();
  }

  // A directory below the test's places, with empty files of the given names ("x/" makes a
  // sub-directory).
  juce::File makeDirectory(const juce::String& name, const juce::StringArray& entries = {}) {
    const juce::File dir = places_.getChildFile(name);
    EXPECT_TRUE(dir.createDirectory());
    for (const auto& entry : entries) {
      if (entry.endsWithChar('/'))
        EXPECT_TRUE(dir.getChildFile(entry.dropLastCharacters(1)).createDirectory());
      else
        EXPECT_TRUE(dir.getChildFile(entry).create());
    }
    return dir;
  }

  void showTree(int width = 400, int height = 600) {
    view_ = widget::tree::makeTreeView();
    window_ = std::make_unique<TestWindow>(view_.get(), width, height);
  }

  Root* root() const { return view_->root(); }
  Node* top() const { return root()->rootItem(); }

  template <typename T>
  void store(const T& record) {
    data::setProto(record, data::NOT_UNDOABLE);
    data::getDC()->updater()->update();
  }

  void bookmark(const std::vector<juce::File>& places) {
    VirtualFileList list;
    for (const auto& place : places)
      *list.add_file() = util::file::toVirtualFile(place, true);
    store(list);
  }

  void allowFileDrop(bool allow) {
    widget::tree::NavigatorConfig config;
    config.set_allow_file_drop(allow);
    store(config);
  }

  // One poll, waited for until the top level has `count` items.
  ::testing::AssertionResult poll(int count) {
    root()->checkVolumes();
    if (pumpUntil([&] { return top()->getNumSubItems() == count; }, 10000))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the top level has " << top()->getNumSubItems() << " items, not " << count;
  }

  void startDirectoryThread() {
    looper_ = std::make_unique<util::thread::Looper>("directory", &directoryStep, 1000);
    looper_->start();
  }
  void stopDirectoryThread() {
    if (looper_)
      looper_->stop();
    looper_.reset();
  }

  // Waits until `directory` has been listed and its items attached.
  static ::testing::AssertionResult listed(Directory* directory, int timeout = 10000) {
    if (pumpUntil([&] { return directory->isComputed() && !directory->isProcessing(); }, timeout))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << directory->name() << " was never listed";
  }

  static Node* child(juce::TreeViewItem* parent, int index) {
    return dynamic_cast<Node*>(parent->getSubItem(index));
  }

  static juce::StringArray names(juce::TreeViewItem* parent) {
    juce::StringArray result;
    for (int i = 0; i < parent->getNumSubItems(); ++i)
      result.add(child(parent, i)->name());
    return result;
  }

  // The component that paints `node`, once the tree has made it.
  juce::Component* componentOf(Node* node) {
    juce::Component* found = nullptr;
    pumpUntil([&] {
      if (auto* row = view_->getItemComponent(node))
        for (auto* c : row->getChildren())
          if (dynamic_cast<widget::tree::NodeComponent*>(c))
            found = c;
      return found != nullptr;
    });
    return found;
  }

  juce::Component* rowOf(Node* node) {
    componentOf(node);
    return view_->getItemComponent(node);
  }

  juce::File places_;
  std::unique_ptr<widget::tree::TreeView> view_;
  std::unique_ptr<TestWindow> window_;
  std::unique_ptr<util::thread::Looper> looper_;
};

}  // namespace test
}  // namespace orv
