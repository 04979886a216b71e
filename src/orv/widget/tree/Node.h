#pragma once

// The items of the file and CD navigator: a file or CD track (Node, the base of every item) and
// the component that paints an item and takes its clicks.

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

#include "orv/util/Broadcaster.h"
#include "orv/util/file/VirtualFile.pb.h"
#include "orv/widget/tree/Node.pb.h"

namespace orv {
namespace widget {
namespace tree {

using util::file::VirtualFile;

// One item of the navigator. A click on a file item broadcasts its file to the item's
// listeners (its directory, which passes it on up to the root).
class Node : public juce::TreeViewItem, public util::Broadcaster<const VirtualFile&> {
 public:
  // A null or empty name is computed from the file when first needed.
  Node(const NodeDesc& desc, const VirtualFile& file, const char* name = nullptr);
  ~Node() override;

  bool mightContainSubItems() override { return isDirectory(); }
  juce::String getUniqueName() const override { return name(); }
  int getItemWidth() const override;
  int getItemHeight() const override;
  std::unique_ptr<juce::Component> createItemComponent() override;
  void itemClicked(const juce::MouseEvent& e) override;

  // Only the item's own clicks select it: JUCE's handler of a click beside the name would
  // select it too and deselect every other item.
  bool canBeSelected() const override { return selecting_; }

  // Queues the item's listing; an item without children has none.
  virtual void requestChildren() {}
  virtual bool isDirectory() const { return false; }
  // The display name: the file's display name, for a file without its audio suffix and
  // leading track number.
  virtual juce::String computeName() const;
  virtual void computeChildren() {}

  // The name, computed once when it was not given. Message thread, or an item not yet in a
  // tree.
  juce::String name() const;

  // "Visited.touch" in the item's per-file data directory.
  juce::File getVisitedFile() const;

  // Repaints the item that shows `file`, looking through the sub-items.
  void refreshNode(const VirtualFile& file);

  // Sets the processing flag and repaints the item, holding the message-manager lock.
  void setProcessing(bool processing);

  const VirtualFile& file() const { return file_; }
  const NodeDesc& desc() const { return desc_; }
  const juce::Font& font() const { return font_; }
  bool isPressed() const { return pressed_; }
  bool isProcessing() const { return processing_; }

  // The palette index the item's text is painted in now.
  int textColorIndex() const;

 protected:
  // Replaces the name; message thread or the message-manager lock.
  void setName(const juce::String& name);

  // Marks the item visited, creating its marker file.
  void touchVisited() const;

  void repaintNode();

 private:
  mutable juce::String name_;
  const NodeDesc desc_;
  const VirtualFile file_;
  const juce::Font font_;
  std::atomic<bool> processing_{false};
  bool pressed_ = false;
  bool selecting_ = false;

  JUCE_DECLARE_NON_COPYABLE(Node)
};

// Paints one item and passes the clicks on its name to the item.
class NodeComponent : public juce::Component {
 public:
  explicit NodeComponent(Node* node);

  void mouseDown(const juce::MouseEvent& e) override;
  void mouseUp(const juce::MouseEvent& e) override;
  void paint(juce::Graphics& g) override;

  Node* node() const { return node_; }

 private:
  Node* const node_;
};

}  // namespace tree
}  // namespace widget
}  // namespace orv
