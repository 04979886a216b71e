#pragma once

// Directory items of the navigator, listed lazily on the "directory" thread, and the shards
// that split a long listing into alphabetical slices.
//
// A directory waits in one process-wide queue until the "directory" thread takes it (Root::run).
// The listing works on copies, away from the tree: a directory item may be deleted by the
// message thread meanwhile (its bookmark removed, its CD ejected, the tree closed), so the
// results are attached in one step under the message-manager lock, and only while the item
// still exists. An item that is deleted leaves the queue.
//
// Locks: the message-manager lock, then processingLock_, then a directory's own lock.

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "orv/util/Listener.h"
#include "orv/util/range/Range.h"
#include "orv/widget/tree/Node.h"

namespace orv {
namespace widget {
namespace tree {

class Root;

// The sorted entries of a listed directory, with whether each is a directory as the listing
// found it.
struct Children {
  juce::Array<juce::File> files;
  std::vector<bool> directories;
};

// Appends the audio files and directories in `dir` that are not hidden, in the order of
// compareFiles; false when the calling thread was asked to exit meanwhile.
bool listChildren(const juce::File& dir, Children* children);

class Directory : public Node, public util::Listener<const VirtualFile&> {
 public:
  Directory(const NodeDesc& desc, const VirtualFile& file);
  ~Directory() override;

  void itemOpennessChanged(bool isNowOpen) override;
  // Queues the directory for listing, once in its life, and shows it as processing.
  void requestChildren() override;
  bool isDirectory() const override { return true; }
  // Lists the directory now, on the calling thread, unless it was listed before. Off the
  // message thread, the results are attached under the message-manager lock.
  void computeChildren() override;

  // Makes the items of this directory's range of its list: one per entry up to
  // minPartition() entries, else one per shard (each filled at once), and appends them.
  virtual void partition();
  virtual int minPartition() const { return 64; }

  // Passes a sub-item's broadcast on to this directory's listeners.
  void operator()(const VirtualFile& file) override { broadcast(file); }

  bool isOpenFlag() const;
  bool isRequested() const;
  bool isComputed() const;

  // The number of directories waiting to be listed.
  static int queued();

  // How many listings have ended, attached or dropped, since the program started.
  static int listingsFinished();

 protected:
  // What one listing makes away from the tree.
  class Listing {
   public:
    virtual ~Listing() = default;
    // Works on copies only: the item may be gone.
    virtual void compute() = 0;
    // Puts the results into the item, which still exists, under the message-manager lock.
    virtual void attach(Directory* item) = 0;
  };

  // For a shard: over the list of the directory it belongs to.
  Directory(const NodeDesc& desc, const VirtualFile& file, const Children* list,
            util::Range<int> range);

  // Copies what a listing needs, under processingLock_; null when the item was listed before.
  virtual std::unique_ptr<Listing> startListing();

  // Sets the computed flag; false when it was set already.
  bool claimListing();

  // Runs `f` under the message-manager lock (unless this is the message thread) and
  // processingLock_ while `item` is still the one being listed; false when it is gone or the
  // lock could not be had.
  static bool withListedItem(Directory* item, const std::function<void()>& f);

  // Takes the item out of the queue and forgets a listing of it in progress. Every most-derived
  // destructor calls it first, before the item stops being what it was.
  void forget();

  // Deletes the sub-items and the list.
  void resetChildren();

  // Moves the sub-items of `from`, an item outside the tree, to this one, each listening to it
  // and asked for its children when this directory is open.
  void adoptItems(Directory* from);

 private:
  friend class Root;
  class FileListing;

  // Lists `item` with `listing` and attaches the results while it exists.
  static void runListing(Directory* item, std::unique_ptr<Listing> listing);

  // Takes the directory with the lowest address out of the queue and lists it; false when the
  // queue was empty or the thread is asked to exit.
  static bool listNext();

  mutable juce::CriticalSection lock_;
  const Children* children_ = nullptr;
  util::Range<int> range_{0, 0};
  std::unique_ptr<Children> ownChildren_;
  bool open_ = false;
  bool requested_ = false;
  bool computed_ = false;

  static juce::CriticalSection processingLock_;
  static std::set<Node*> processingChildren_;
  // The item being listed; cleared when it is deleted meanwhile.
  static Directory* listed_;
  static std::atomic<int> finished_;
};

// An alphabetical slice of a long listing: its items are made when it is.
class Shard : public Directory {
 public:
  Shard(const NodeDesc& desc, const VirtualFile& file, const juce::String& name,
        const Children* list, util::Range<int> range);
  ~Shard() override;

  juce::String computeName() const override { return shardName_; }
  void requestChildren() override {}
  void computeChildren() override {}

 private:
  const juce::String shardName_;
};

}  // namespace tree
}  // namespace widget
}  // namespace orv
