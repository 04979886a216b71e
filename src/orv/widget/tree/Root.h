#pragma once

// The file and CD navigator: the tree view beside the waveform (TreeView) and the Root that
// runs it. Its top level is the bookmarked places (the program-wide VirtualFileList record)
// and one item per inserted audio CD, polled on the "navigator" thread (checkVolumes); the
// directories waiting to be listed are worked on the "directory" thread (run); a click on a
// file or CD track reaches the root's listeners.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "orv/app/LanguageListener.h"
#include "orv/data/DataListener.h"
#include "orv/gui/DropTarget.h"
#include "orv/util/Disableable.h"
#include "orv/util/Listener.h"
#include "orv/util/Subscription.h"
#include "orv/util/file/VirtualFile.pb.h"
#include "orv/widget/tree/Directory.h"
#include "orv/widget/tree/Node.h"

namespace orv {
namespace widget {
namespace tree {

using util::file::VirtualFileList;

// A JUCE tree view that takes dropped audio files (and, with NavigatorConfig.allow_file_drop,
// several at once), drawing a hint while files may be dropped on it.
class TreeViewDropAll : public gui::DropTarget<juce::TreeView, gui::NullInterface> {
 public:
  TreeViewDropAll();

  void paint(juce::Graphics& g) override;
  bool isInterestedInFileDrag(const juce::StringArray& files) override;

  // True for this view while NavigatorConfig.allow_file_drop is set.
  bool isTreeDrop(const juce::Component* component) const;
};

class Root : public util::Broadcaster<const VirtualFile&>,
             public data::DataListener<VirtualFileList>,
             public util::Listener<const VirtualFile&>,
             public juce::MouseListener {
 public:
  // Serves `tree`, or a tree view of its own when it is null.
  Root(TreeViewDropAll* tree, const NodeDesc& desc);
  ~Root() override;

  // A file clicked anywhere below goes to the root's listeners.
  void operator()(const VirtualFile& file) override;
  // The bookmarks; the next poll shows them.
  void operator()(const VirtualFileList& list) override;

  // The bookmark dialog, on a double click outside every item.
  void mouseDoubleClick(const juce::MouseEvent& e) override;
  // Ends the press of a click that JUCE's own handler passed to an item.
  void mouseUp(const juce::MouseEvent& e) override;

  // One poll of the "navigator" thread: the bookmarks and the inserted CDs, merged into the
  // top level on the message thread.
  void checkVolumes();

  // One step of the "directory" thread: lists the next queued directory. True when more are
  // queued. It touches no root: the queue is the process's.
  static bool run();

  // Makes the top level equal to `wanted`, sorted with lessThan: items that stay keep their
  // listing and open state. Message thread.
  void mergeNewIntoOld(const VirtualFileList& wanted);

  TreeViewDropAll* tree() const { return tree_; }
  Node* rootItem() const { return rootItem_.get(); }

 private:
  class RootNode;
  class Merge;

  const NodeDesc desc_;
  const std::unique_ptr<Node> rootItem_;
  const std::unique_ptr<TreeViewDropAll> ownTree_;
  TreeViewDropAll* const tree_;
  VirtualFileList bookmarks_;
  juce::CriticalSection lock_;
  bool choosing_ = false;

  JUCE_DECLARE_WEAK_REFERENCEABLE(Root)
  const juce::WeakReference<Root> self_;
  // Last: detaches the listener parts before the members above go.
  util::Subscription<data::DataListener<VirtualFileList>> subscription_{this};
};

// The navigator component: a drop-taking tree view that owns its root. Its tooltip, kept
// untranslated, is shown translated and names it for accessibility.
class TreeView : public TreeViewDropAll, public util::Disableable, public app::LanguageListener {
 public:
  TreeView();
  ~TreeView() override;

  Root* root() const { return root_.get(); }

  void setTooltip(const juce::String& text) override;
  void languageChanged() override;

 private:
  std::unique_ptr<Root> root_;
  juce::String tooltip_;
};

// The navigator as the layouts make it (the custom component "TreeView"): a new TreeView with
// its Root over the default NodeDesc.
std::unique_ptr<TreeView> makeTreeView();

}  // namespace tree
}  // namespace widget
}  // namespace orv
