#pragma once

// The current file: the track being played and edited, or none. Every way of opening a track
// ends in setVirtualFile, which does what concerns the record store (the undo history, the
// stored current file, the recent files, rebinding every per-track record listener) and calls
// the hooks below, which the application implements, for the player and the windows.

#include <google/protobuf/message.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

#include "orv/util/Broadcaster.h"
#include "orv/util/StateListener.h"
#include "orv/util/Subscription.h"
#include "orv/util/file/VirtualFile.pb.h"

namespace orv {
namespace util {
namespace file {

class CurrentFileBase : public Listener<const VirtualFile&>,
                        public StateListener<const VirtualFileList&> {
 public:
  // Subscribed to the state broadcaster's dropped files.
  CurrentFileBase();
  ~CurrentFileBase() override;

  // setVirtualFile(file, true).
  void operator()(const VirtualFile& file) override;
  // Opens the first file of a non-empty list; the others are ignored.
  void operator()(const VirtualFileList& files) override;

  // Makes `file` current; `showError` goes to determineIfFileEmpty. Switches run one at a
  // time: one asked for on another thread waits for the running one; one asked for on the
  // message thread while another thread switches is run from the message loop once that one
  // is done (the running one may be waiting for the message thread).
  void setVirtualFile(const VirtualFile& file, bool showError);
  void setFile(const juce::File& file, bool showError);
  // Runs `run` while no switch runs, waiting for one under way. Not from the message thread,
  // which a switch may be waiting for.
  void betweenSwitches(const std::function<void()>& run);

  // Stores the old track's play state; called by the application's own suspend.
  virtual void saveState() = 0;
  // Tries, while a track is current, whether `file` opens, before anything of the current
  // track is given up; false when it doesn't (showing an alert when `showError`), and then the
  // switch changes nothing. What it opened may be kept for determineIfFileEmpty. By default
  // every file opens.
  virtual bool prepare(const VirtualFile& file, bool showError);
  // Opens the new current file for playing; true when that failed (showing an alert when
  // `showError`).
  virtual bool determineIfFileEmpty(bool showError) = 0;
  // Gives a newly opened track its default records.
  virtual void nonEmptyFileLoaded() = 0;
  virtual void afterFileChange(const VirtualFile& oldFile) = 0;
  // Loading starts.
  virtual void beforeFileChange() = 0;
  // Stops using the old file.
  virtual void suspend() = 0;
  // Starts using the new file.
  virtual void resume() = 0;
  // A description of the current file (its music metadata), kept with its recent-files
  // entry; may be null.
  virtual std::unique_ptr<google::protobuf::Message> getFileDescription() = 0;

  // Copies of the current file and of whether it is empty, for any thread.
  VirtualFile file() const;
  bool isEmpty() const;

 protected:
  // Replaces the current file under the file lock.
  void setCurrent(const VirtualFile& file);

  // Written under fileLock_ by the switching thread only, which may read them without it.
  bool empty_ = true;
  VirtualFile file_;
  // Guards every write of file_ and empty_ (and the derived class's own track state), and
  // every read from a thread other than the switching one.
  mutable juce::CriticalSection fileLock_;

 private:
  void switchTo(const VirtualFile& file, bool showError);
  void addToRecentFiles();

  // Held for the whole of a switch.
  juce::CriticalSection switchLock_;

  JUCE_DECLARE_WEAK_REFERENCEABLE(CurrentFileBase)
  // Last: detaches the listener parts before the members above go.
  util::Subscription<Listener<const VirtualFile&>, StateListener<const VirtualFileList&>>
      subscription_{this};
};

}  // namespace file
}  // namespace util
}  // namespace orv
