/*
 * Keeps the top level of the navigator equal to the bookmarks plus the inserted CDs, and handles
 * the clicks and drops that land on the tree itself. A poll copies the bookmarks, adds the CDs,
 * sorts the result and posts it as a Merge, which runs mergeNewIntoOld on the message thread. The
 * items made there report their clicks to the Root, which passes them to its own listeners. The
 * bookmarks are shared between threads under lock_, while the tree items are changed only by the
 * merge.
 */
#include "orv/widget/tree/Root.h"

#include <glog/logging.h>

#include <algorithm>
#include <vector>

#include "orv/base/Trans.h"
#include "orv/data/Proto.h"
#include "orv/gui/AccessibleName.h"
#include "orv/gui/Color.h"
#include "orv/gui/Dialog.h"
#include "orv/gui/Translated.h"
#include "orv/util/cd/CD.h"
#include "orv/util/cd/CDReader.h"
#include "orv/util/file/NativeFile.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/util/thread/CallbackMessage.h"
#include "orv/widget/tree/CD.h"
#include "orv/widget/tree/NavigatorConfig.pb.h"

namespace orv {
namespace widget {
namespace tree {
namespace {

const Trans t_BOOKMARKS_AREA("This is your bookmarks area!  Drop directories and ", __FILE__,
                             __LINE__);
const Trans t_CHOOSE("Please choose files or directories to add", __FILE__, __LINE__);

// Read from the global record at each call, so a changed setting applies to the next drag, paint
// or double click.
bool allowFileDrop() { return data::getProto<NavigatorConfig>(data::global()).allow_file_drop(); }

}  // namespace

// The invisible item at the top of the tree.
class Root::RootNode : public Node {
 public:
  explicit RootNode(const NodeDesc& desc) : Node(desc, VirtualFile()) {}
  juce::String getUniqueName() const override { return "root"; }
  // Node answers this through isDirectory, which is false here, so the root item has to say for
  // itself that it has children.
  bool mightContainSubItems() override { return true; }
};

// A poll's result on its way to the message thread; dropped when the root is gone.
class Root::Merge : public util::thread::callback::Callback {
 public:
  Merge(juce::WeakReference<Root> root, VirtualFileList wanted)
      : root_(std::move(root)), wanted_(std::move(wanted)) {}

  bool operator()() override {
    // Looked up on delivery, not when posting, since the root can be deleted while the message
    // waits.
    if (auto* root = root_.get())
      root->mergeNewIntoOld(wanted_);
    return true;
  }

 private:
  juce::WeakReference<Root> root_;
  const VirtualFileList wanted_;
};

TreeViewDropAll::TreeViewDropAll() { setName("Tree"); }

void TreeViewDropAll::paint(juce::Graphics& g) {
  juce::TreeView::paint(g);
  if (!isTreeDrop(this))
    return;
  g.setFont(14.0f);
  g.setColour(juce::Colours::black);
  const int w = getWidth();
  const int h = getHeight();
  // The hint is drawn as two lines by shifting the boxes they are centred in: at a height of 100
  // the first is centred on 45 and the second on 60.
  g.drawFittedText(t_BOOKMARKS_AREA, 0, 0, w, h - 10, juce::Justification::centred, 1, 0.7f);
  g.drawFittedText("files here or double-click for a dialog.", 0, 10, w, h,
                   juce::Justification::centred, 1, 0.7f);
}

bool TreeViewDropAll::isInterestedInFileDrag(const juce::StringArray& files) {
  // Without the setting just a single audio file is taken; the size test comes first so that
  // files[0] exists.
  if (!allowFileDrop())
    return files.size() == 1 && util::file::isAudio(juce::File(files[0]));
  return std::all_of(files.begin(), files.end(), [](const juce::String& path) {
    const juce::File file(path);
    return util::file::isAudio(file) && !file.isDirectory();
  });
}

bool TreeViewDropAll::isTreeDrop(const juce::Component* component) const {
  return component == this && allowFileDrop();
}

// When no tree is given, ownTree_ must be made before tree_, which points to it; the declaration
// order in the class ensures this. self_ is also made here, so that a poll on another thread only
// has to copy an existing weak reference.
Root::Root(TreeViewDropAll* tree, const NodeDesc& desc)
    : desc_(desc),
      rootItem_(std::make_unique<RootNode>(desc)),
      ownTree_(tree ? nullptr : std::make_unique<TreeViewDropAll>()),
      tree_(tree ? tree : ownTree_.get()),
      self_(this) {
  tree_->setColour(juce::TreeView::backgroundColourId, gui::color::get(desc_.widget().colors(), 1));
  // The tree's viewport covers it: only a listener of the nested components hears clicks.
  tree_->addMouseListener(this, true);
  // The tree view does not take ownership: rootItem_ stays with this object, which must therefore
  // clear the pointer in its destructor.
  tree_->setRootItem(rootItem_.get());
  tree_->setRootItemVisible(false);
  initialiseLate();
}

Root::~Root() {
  // Detached first, so that no bookmark update arrives while the rest is taken down.
  subscription_.detach();
  tree_->removeMouseListener(this);
  // ~TreeView still looks at its root item.
  tree_->setRootItem(nullptr);
}

void Root::operator()(const VirtualFile& file) { broadcast(file); }

void Root::operator()(const VirtualFileList& list) {
  const juce::ScopedLock sl(lock_);
  bookmarks_ = list;
}

void Root::checkVolumes() {
  VirtualFileList wanted;
  {
    // Only the copy: opening the drives below can take seconds while a disc spins up, and the
    // bookmarks' listener waits for this lock holding the message-manager lock.
    const juce::ScopedLock sl(lock_);
    wanted = bookmarks_;
  }
  const juce::StringArray names = util::cd::CDReader::getAvailableCDNames();
  for (int i = 0; i < names.size(); ++i) {
    const auto reader = util::cd::CDReader::createReaderForCD(i);
    if (!reader || reader->getTrackOffsets().size() == 1)
      continue;
    const juce::String key = util::cd::getCDKey(reader.get());
    // The key is what identifies the disc in the list, so a disc without one is left out.
    if (key.isEmpty())
      continue;
    // Added to the local copy, never to bookmarks_: an ejected CD is then simply absent from the
    // next poll, and the merge removes its item.
    VirtualFile* cd = wanted.add_file();
    cd->set_type(VirtualFile::CD);
    cd->set_volume_name(key.toStdString());
    cd->set_cd_name(names[i].toStdString());
  }
  // mergeNewIntoOld walks both lists in step and relies on this order.
  std::sort(wanted.mutable_file()->begin(), wanted.mutable_file()->end(),
            [](const VirtualFile& a, const VirtualFile& b) { return util::file::lessThan(a, b); });
  util::thread::callback::post(std::make_unique<Merge>(self_, std::move(wanted)));
}

bool Root::run() { return Directory::listNext(); }

// Walks the wanted entries (i) and the existing items (j) together, both in lessThan order. With
// items A, C and wanted B, C: A is less than B and is removed, B is inserted before C, and C
// matches and stays untouched. Equal entries in the wanted list get an item each.
void Root::mergeNewIntoOld(const VirtualFileList& wanted) {
  Node* const root = rootItem_.get();
  int i = 0;
  int j = 0;
  while (i < wanted.file_size() || j < root->getNumSubItems()) {
    if (i >= wanted.file_size()) {
      // Deletes the item as well. j stays, because the next item moves into its place.
      root->removeSubItem(j, true);
      continue;
    }
    const VirtualFile& w = wanted.file(i);
    // The static cast holds because the root's sub-items are all created below as Node or a
    // subclass.
    const auto* s = j < root->getNumSubItems() ? static_cast<Node*>(root->getSubItem(j)) : nullptr;
    if (!s || util::file::lessThan(w, s->file())) {
      Node* item;
      if (w.type() == VirtualFile::CD)
        item = new CD(desc_, w);
      else if (util::file::isDirectory(util::file::toRealFile(w)))
        item = new Directory(desc_, w);
      else
        item = new Node(desc_, w);
      item->addListener(this);
      root->addSubItem(item, j);
      // Asked for only once the item listens and is in the tree. For a directory this queues the
      // listing straight away, before the user opens it; a plain file does nothing.
      item->requestChildren();
      ++i;
      ++j;
    } else if (util::file::lessThan(s->file(), w)) {
      root->removeSubItem(j, true);
    } else {
      ++i;
      ++j;
    }
  }
}

void Root::mouseUp(const juce::MouseEvent& e) {
  // A press on an item's name was the item component's own: it had the release too.
  if (dynamic_cast<NodeComponent*>(e.eventComponent))
    return;
  // The press position is used, not the release position, so that after a drag the item that was
  // pressed is the one released. itemClicked finds no button down and clears its pressed state.
  const auto at = tree_->getLocalPoint(e.eventComponent, e.getMouseDownPosition());
  if (auto* node = dynamic_cast<Node*>(tree_->getItemAt(at.y)))
    node->itemClicked(e);
}

void Root::mouseDoubleClick(const juce::MouseEvent& e) {
  // choosing_ ignores further double clicks while the dialog is still up.
  if (choosing_ || !allowFileDrop())
    return;
  const auto at = tree_->getLocalPoint(e.eventComponent, e.getPosition());
  if (tree_->getItemAt(at.y) != nullptr)
    return;
  choosing_ = true;
  const auto chosen =
      gui::dialog::dialogs().chooseFiles({gui::dialog::OPEN_FILES_AND_DIRECTORIES, t_CHOOSE,
                                          juce::File(), util::file::audioFilePatterns()});
  if (!chosen.isEmpty()) {
    juce::StringArray paths;
    for (const auto& file : chosen)
      paths.add(file.getFullPathName());
    // Chosen files take the same path as files dropped on the tree; a cancelled dialog gives an
    // empty list and changes nothing.
    tree_->filesDropped(paths, 0, 0);
  }
  choosing_ = false;
}

TreeView::TreeView() : root_(std::make_unique<Root>(this, NodeDesc::default_instance())) {
  // The tree is one stop of Tab; its viewport, which would be a second, scrolls with the
  // tree's own keys.
  if (juce::Viewport* viewport = getViewport())
    viewport->setWantsKeyboardFocus(false);
}

void TreeView::setTooltip(const juce::String& text) {
  // The untranslated text is kept so that each language change can translate it afresh.
  tooltip_ = text;
  languageChanged();
}

void TreeView::languageChanged() {
  const juce::String tooltip = gui::translated(tooltip_);
  // The base class is named on purpose: a plain setTooltip would store the translation in tooltip_
  // and call languageChanged again without end.
  TreeViewDropAll::setTooltip(tooltip);
  setTitle(gui::tooltipTitle(tooltip));
}

// ~Root still calls into this tree view, so the root has to go first.
TreeView::~TreeView() { root_.reset(); }

std::unique_ptr<TreeView> makeTreeView() { return std::make_unique<TreeView>(); }

}  // namespace tree
}  // namespace widget
}  // namespace orv
