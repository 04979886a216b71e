/*
 * Fills directory items of a tree from listings that can run on a background thread. Opening an
 * item queues it in processingChildren_; a listNext() call takes one item, makes its Listing, runs
 * compute() without processingLock_ and then attach() through withListedItem(). listed_ names the
 * item being listed, and forget() clears it when that item is destroyed, so a late result is
 * dropped. partition() turns a sorted file list into files, directories and shards of longer
 * ranges.
 */
#include "orv/widget/tree/Directory.h"

#include <glog/logging.h>

#include <algorithm>
#include <utility>

#include "orv/util/CompareFiles.h"
#include "orv/util/file/NativeFile.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/util/partition/Partition.h"
#include "orv/util/thread/MessageLock.h"

namespace orv {
namespace widget {
namespace tree {

// Guards the queue, listed_ and the items' requested_ and computed_ flags.
juce::CriticalSection Directory::processingLock_;
std::set<Node*> Directory::processingChildren_;
Directory* Directory::listed_ = nullptr;
std::atomic<int> Directory::finished_{0};

// Appends the sorted audio files and directories of `dir`; false, with `children` untouched, once
// the current thread is asked to exit. Entry i of `files` and entry i of `directories` describe
// the same file.
bool listChildren(const juce::File& dir, Children* children) {
  struct Entry {
    juce::File file;
    bool directory;
  };
  std::vector<Entry> entries;
  bool stopped = false;
  // The listing has looked at each entry already: asking the disc again would double the cost
  // of a listing.
  util::file::listDirectory(dir, [&](const juce::File& file, bool isDirectory) {
    stopped = juce::Thread::currentThreadShouldExit();
    if (!stopped && util::file::isAudioOrDirectory(file, isDirectory))
      entries.push_back({file, isDirectory});
    return !stopped;
  });
  if (stopped)
    return false;
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return util::compareFiles(a.file, b.file); });
  children->files.ensureStorageAllocated(children->files.size() + static_cast<int>(entries.size()));
  for (auto& e : entries) {
    children->files.add(std::move(e.file));
    children->directories.push_back(e.directory);
  }
  return true;
}

// Lists a directory of the file system into an item of its own outside the tree, whose items
// are then moved into the listed one.
class Directory::FileListing : public Listing {
 public:
  FileListing(const NodeDesc& desc, const VirtualFile& file)
      : file_(file), scratch_(std::make_unique<Directory>(desc, file)) {}

  // Each early return leaves ownChildren_ null, which attach() takes as a sign to keep the item's
  // present children. An empty directory still gets a list, with no files, and so clears them.
  void compute() override {
    const juce::File real = util::file::toRealFile(file_);
    if (!util::file::isDirectory(real))
      return;
    auto children = std::make_unique<Children>();
    if (!listChildren(real, children.get()))
      return;
    scratch_->range_ = {0, children->files.size()};
    scratch_->children_ = children.get();
    scratch_->ownChildren_ = std::move(children);
    scratch_->partition();
  }

  void attach(Directory* item) override {
    if (scratch_->ownChildren_) {
      item->resetChildren();
      item->range_ = scratch_->range_;
      item->children_ = scratch_->children_;
      // The Children object stays where it is when its owning pointer moves, so children_ and the
      // shards' pointers still hold.
      item->ownChildren_ = std::move(scratch_->ownChildren_);
      item->adoptItems(scratch_.get());
    }
    item->setProcessing(false);
  }

 private:
  const VirtualFile file_;
  const std::unique_ptr<Directory> scratch_;
};

Directory::Directory(const NodeDesc& desc, const VirtualFile& file) : Node(desc, file) {}

Directory::Directory(const NodeDesc& desc, const VirtualFile& file, const Children* list,
                     util::Range<int> range)
    : Node(desc, file), children_(list), range_(range) {}

Directory::~Directory() { forget(); }

// Derived destructors call this too, since the queue leads to the virtual startListing(): the item
// must leave it while its derived part still exists. processingLock_ makes a destructor on another
// thread wait until a running attach() is done.
void Directory::forget() {
  const juce::ScopedLock sl(processingLock_);
  processingChildren_.erase(this);
  if (listed_ == this)
    listed_ = nullptr;
}

bool Directory::isOpenFlag() const {
  const juce::ScopedLock sl(lock_);
  return open_;
}

bool Directory::isRequested() const {
  const juce::ScopedLock sl(processingLock_);
  return requested_;
}

bool Directory::isComputed() const {
  const juce::ScopedLock sl(processingLock_);
  return computed_;
}

int Directory::queued() {
  const juce::ScopedLock sl(processingLock_);
  return static_cast<int>(processingChildren_.size());
}

void Directory::itemOpennessChanged(bool isNowOpen) {
  {
    const juce::ScopedLock sl(lock_);
    open_ = isNowOpen;
  }
  if (isNowOpen) {
    requestChildren();
    touchVisited();
    repaintNode();
  }
}

void Directory::requestChildren() {
  {
    const juce::ScopedLock sl(processingLock_);
    if (requested_)
      return;
    requested_ = true;
    processingChildren_.insert(this);
  }
  setProcessing(true);
}

// Whichever of computeChildren() and listNext() comes first gets the listing; the other goes on
// with a null one.
bool Directory::claimListing() {
  const juce::ScopedLock sl(processingLock_);
  if (computed_)
    return false;
  computed_ = true;
  return true;
}

std::unique_ptr<Directory::Listing> Directory::startListing() {
  if (!claimListing())
    return nullptr;
  return std::make_unique<FileListing>(desc(), file());
}

void Directory::computeChildren() {
  std::unique_ptr<Listing> listing;
  {
    const juce::ScopedLock sl(processingLock_);
    listed_ = this;
    listing = startListing();
  }
  runListing(this, std::move(listing));
}

void Directory::runListing(Directory* item, std::unique_ptr<Listing> listing) {
  if (listing) {
    listing->compute();
    withListedItem(item, [&] { listing->attach(item); });
    // Gone before finished_ rises, so whoever sees the new count finds the listing already
    // destroyed.
    listing.reset();
  }
  {
    const juce::ScopedLock sl(processingLock_);
    if (listed_ == item)
      listed_ = nullptr;
  }
  ++finished_;
}

int Directory::listingsFinished() { return finished_.load(); }

bool Directory::withListedItem(Directory* item, const std::function<void()>& f) {
  const auto locked = [&] {
    const juce::ScopedLock sl(processingLock_);
    // `item` may have been deleted during compute(), so it is compared before it is used.
    if (listed_ != item)
      return false;
    f();
    return true;
  };
  if (juce::MessageManager::existsAndIsCurrentThread())
    return locked();
  // The message lock comes before processingLock_: the message thread takes processingLock_ when
  // it deletes or opens an item, and the opposite order could leave both threads waiting for each
  // other.
  const util::thread::MessageLock lock(juce::Thread::getCurrentThread());
  return lock.lockWasGained() && locked();
}

bool Directory::listNext() {
  auto* thread = juce::Thread::getCurrentThread();
  const auto exiting = [thread] { return thread && thread->threadShouldExit(); };
  if (exiting())
    return false;
  Directory* item;
  std::unique_ptr<Listing> listing;
  {
    const juce::ScopedLock sl(processingLock_);
    if (processingChildren_.empty() || exiting())
      return false;
    item = static_cast<Directory*>(*processingChildren_.begin());
    processingChildren_.erase(processingChildren_.begin());
    listed_ = item;
    // Called under the lock so that the item's destructor, which needs it in forget(), cannot get
    // ahead.
    listing = item->startListing();
  }
  if (exiting()) {
    const juce::ScopedLock sl(processingLock_);
    if (listed_ == item)
      listed_ = nullptr;
    return false;
  }
  runListing(item, std::move(listing));
  return queued() > 0;
}

void Directory::resetChildren() {
  // Items go first, since shards among them point into the list freed next.
  clearSubItems();
  ownChildren_.reset();
  children_ = nullptr;
  range_ = {0, 0};
}

void Directory::adoptItems(Directory* from) {
  const bool open = isOpenFlag();
  while (from->getNumSubItems() > 0) {
    auto* node = static_cast<Node*>(from->getSubItem(0));
    // False keeps the removed node alive for its new parent; the next one moves up to index 0.
    from->removeSubItem(0, false);
    node->removeListener(from);
    node->addListener(this);
    addSubItem(node);
    if (open)
      node->requestChildren();
  }
}

void Directory::partition() {
  if (!children_)
    return;
  const auto shards = util::partition::partitionList(children_->files, range_, minPartition());
  const bool open = isOpenFlag();
  const bool inTree = getOwnerView() != nullptr;
  for (const auto& shard : shards) {
    Node* item;
    // A range {4, 5} holds one entry, so files[4] becomes an item of its own; {0, 40} becomes a
    // Shard, which shares the list and splits its range in its constructor.
    if (shard.range.size() < 2) {
      const int i = shard.range.begin;
      VirtualFile file = this->file();
      file.add_path(util::partition::getName(children_->files, i).toStdString());
      if (children_->directories[static_cast<size_t>(i)])
        item = new Directory(desc(), file);
      else
        item = new Node(desc(), file);
    } else {
      item = new Shard(desc(), this->file(), shard.name, children_, shard.range);
    }
    item->addListener(this);
    if (open)
      item->requestChildren();
    if (inTree && !juce::MessageManager::existsAndIsCurrentThread()) {
      const util::thread::MessageLock lock(juce::Thread::getCurrentThread());
      // The tree does not own the item yet, so it is deleted here; items already added stay.
      if (!lock.lockWasGained()) {
        delete item;
        return;
      }
      addSubItem(item);
    } else {
      addSubItem(item);
    }
  }
}

Shard::Shard(const NodeDesc& desc, const VirtualFile& file, const juce::String& name,
             const Children* list, util::Range<int> range)
    : Directory(desc, file, list, range), shardName_(name) {
  partition();
}

Shard::~Shard() { forget(); }

}  // namespace tree
}  // namespace widget
}  // namespace orv
