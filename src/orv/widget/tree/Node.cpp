/*
 * Turns mouse events on a navigator row into opening, selecting or broadcasting, and paints the
 * row to match. NodeComponent hands both press and release to itemClicked, which changes the
 * item's state and asks for a repaint; the next paint reads that state back through
 * textColorIndex. The processing flag alone is atomic, because setProcessing may run off the
 * message thread.
 */
#include "orv/widget/tree/Node.h"

#include <glog/logging.h>

#include "orv/base/Text.h"
#include "orv/data/Proto.h"
#include "orv/data/proto/FieldOps.h"
#include "orv/gui/Font.h"
#include "orv/music/CleanName.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/util/thread/MessageLock.h"
#include "orv/widget/Painter.h"

namespace orv {
namespace widget {
namespace tree {

Node::Node(const NodeDesc& desc, const VirtualFile& file, const char* name)
    : name_(toJuce(name)), desc_(desc), file_(file), font_(gui::getFont(desc.widget().font())) {
  setLinesDrawnForSubItems(false);
}

Node::~Node() = default;

int Node::getItemWidth() const {
  return juce::roundToInt(font_.getStringWidthFloat(name())) +
         2 * static_cast<int>(desc_.widget().margin());
}

int Node::getItemHeight() const {
  // The sum is cut to whole pixels: a font height of 15.5 with a margin of 4 gives 23.
  return static_cast<int>(font_.getHeight() + 2.0f * static_cast<float>(desc_.widget().margin()));
}

std::unique_ptr<juce::Component> Node::createItemComponent() {
  return std::make_unique<NodeComponent>(this);
}

juce::String Node::computeName() const {
  const juce::String name = util::file::getDisplayName(file_);
  return isDirectory() ? name : music::cleanName(name);
}

juce::String Node::name() const {
  // Computed here and not in the constructor, where the virtual calls would reach Node's own
  // versions instead of a subclass's. An empty result counts as not computed and is worked out
  // again on the next call.
  if (name_.isEmpty())
    name_ = computeName();
  return name_;
}

void Node::setName(const juce::String& name) {
  name_ = name;
  if (getOwnerView()) {
    // The item's width follows from its name, so the tree must be laid out again, not just
    // repainted.
    treeHasChanged();
    repaintItem();
  }
}

juce::File Node::getVisitedFile() const {
  return util::file::getShadowDirectory(file_).getChildFile("Visited.touch");
}

void Node::touchVisited() const {
  const juce::File visited = getVisitedFile();
  if (!visited.existsAsFile() && visited.create().failed())
    LOG(ERROR) << "Couldn't create " << visited.getFullPathName();
}

void Node::repaintNode() {
  if (getOwnerView())
    repaintItem();
}

void Node::itemClicked(const juce::MouseEvent& e) {
  // A mouse-up event still carries the button it released: the source knows better.
  if (!e.source.getCurrentModifiers().isAnyMouseButtonDown()) {
    pressed_ = false;
  } else if (e.mods.isShiftDown()) {
    const auto* view = getOwnerView();
    if (view && getParentItem() == view->getRootItem()) {
      // canBeSelected returns this flag, so JUCE accepts the selection only during the call below.
      // Passing false keeps the other selected items, which lets shift-clicks build up a multiple
      // selection.
      selecting_ = true;
      setSelected(!isSelected(), false, juce::sendNotification);
      selecting_ = false;
    }
  } else if (isDirectory()) {
    setOpen(!isOpen());
  } else {
    pressed_ = true;
    broadcast(file_);
    touchVisited();
  }
  repaintNode();
}

void Node::refreshNode(const VirtualFile& file) {
  // A match ends the search below this item, but the caller's loop goes on to its siblings, so a
  // file shown in several places is repainted in each.
  if (data::equals(file_, file)) {
    repaintNode();
    return;
  }
  for (int i = 0; i < getNumSubItems(); ++i) {
    if (auto* node = dynamic_cast<Node*>(getSubItem(i)))
      node->refreshNode(file);
    else
      LOG(ERROR) << "Found a non-Node node!";
  }
}

void Node::setProcessing(bool processing) {
  // Stored before waiting for the lock: if the lock is not gained, only the repaint is lost and
  // the next paint still sees the new value.
  processing_ = processing;
  const util::thread::MessageLock lock(juce::Thread::getCurrentThread());
  if (lock.lockWasGained())
    repaintNode();
}

// The first state that holds wins: a visited file that is being processed gets 1, not 2. The
// marker file is looked up last, so the disk is touched only when no other state applies.
int Node::textColorIndex() const {
  if (isSelected())
    return 6;
  if (pressed_)
    return 3;
  if (processing_)
    return 1;
  if (data::equals(file_, data::getProto<VirtualFile>(data::global())))
    return 5;
  if (getVisitedFile().existsAsFile())
    return 2;
  return 7;
}

NodeComponent::NodeComponent(Node* node) : node_(node) { setName(node->name()); }

void NodeComponent::mouseDown(const juce::MouseEvent& e) { node_->itemClicked(e); }

void NodeComponent::mouseUp(const juce::MouseEvent& e) { node_->itemClicked(e); }

void NodeComponent::paint(juce::Graphics& g) {
  const Painter painter(node_->desc().widget(), &g);
  painter.setColor(node_->textColorIndex());
  const juce::String name = node_->name();
  const int margin = static_cast<int>(painter.margin());
  if (name.isNotEmpty() && g.getClipBounds().getRight() >= margin)
    g.drawSingleLineText(name, margin,
                         static_cast<int>(node_->font().getAscent() + static_cast<float>(margin)));
}

}  // namespace tree
}  // namespace widget
}  // namespace orv
