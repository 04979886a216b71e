/*
 * Carries a change of track through from request to announcement. Both call operators and setFile
 * end in setVirtualFile, which takes switchLock_ and hands over to switchTo. There the hooks run
 * in a fixed order: prepare, suspend, beforeFileChange, determineIfFileEmpty, nonEmptyFileLoaded
 * if the file opened, afterFileChange and resume. switchLock_ spans that whole sequence, while
 * fileLock_ covers just the short accesses to file_ and empty_, so file() and isEmpty() don't wait
 * for a track to load.
 */
#include "orv/util/file/CurrentFileBase.h"

#include "orv/data/Copy.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataListener.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/data/UndoStack.h"
#include "orv/gui/menu/RecentFiles.h"
#include "orv/util/ModelProperties.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/util/thread/MessageLock.h"

namespace orv {
namespace util {
namespace file {
namespace {

// How long a switch asked for on the message thread waits before it tries again.
const int RETRY_MILLISECONDS = 10;

}  // namespace

CurrentFileBase::CurrentFileBase() : StateListener<const VirtualFileList&>(true) {
  file_ = data::noData();
}

VirtualFile CurrentFileBase::file() const {
  const juce::ScopedLock sl(fileLock_);
  return file_;
}

bool CurrentFileBase::isEmpty() const {
  const juce::ScopedLock sl(fileLock_);
  return empty_;
}

void CurrentFileBase::setCurrent(const VirtualFile& file) {
  const juce::ScopedLock sl(fileLock_);
  file_ = file;
}

CurrentFileBase::~CurrentFileBase() = default;

bool CurrentFileBase::prepare(const VirtualFile&, bool) { return true; }

void CurrentFileBase::operator()(const VirtualFile& file) { setVirtualFile(file, true); }

void CurrentFileBase::operator()(const VirtualFileList& files) {
  if (files.file_size() > 0)
    setVirtualFile(files.file(0), true);
}

void CurrentFileBase::setFile(const juce::File& file, bool showError) {
  setVirtualFile(toVirtualFile(file, true), showError);
}

void CurrentFileBase::setVirtualFile(const VirtualFile& file, bool showError) {
  // A single pause, not a loop: the switch goes ahead even if updates are still pending
  // afterwards.
  if (data::getDC()->updater()->hasUpdates())
    juce::Thread::sleep(10);  // lets the delivery thread catch up

  if (juce::MessageManager::existsAndIsCurrentThread()) {
    // Waiting here could block a switch on another thread that waits for the message thread.
    const juce::ScopedTryLock tryLock(switchLock_);
    if (!tryLock.isLocked()) {
      // The object may be gone when the timer fires; the weak reference is then null and the
      // request is dropped. Otherwise the call comes back on the message thread and tries the lock
      // again.
      juce::WeakReference<CurrentFileBase> self(this);
      juce::Timer::callAfterDelay(RETRY_MILLISECONDS, [self, file, showError] {
        if (CurrentFileBase* base = self.get())
          base->setVirtualFile(file, showError);
      });
      return;
    }
    switchTo(file, showError);
  } else {
    const juce::ScopedLock sl(switchLock_);
    switchTo(file, showError);
  }
}

void CurrentFileBase::betweenSwitches(const std::function<void()>& run) {
  const juce::ScopedLock sl(switchLock_);
  run();
}

void CurrentFileBase::switchTo(const VirtualFile& file, bool showError) {
  // A file that doesn't open leaves the track being practised as it is, playing or not.
  if (!empty_ && file.path_size() > 0 && !prepare(file, showError))
    return;
  data::getDC()->undoStack()->clear();
  suspend();
  // Must come before setCurrent, because addToRecentFiles reads file_ and asks for the description
  // of the track being left.
  if (file_.path_size() > 0)
    addToRecentFiles();

  const VirtualFile oldFile = file_;
  setCurrent(file);
  beforeFileChange();
  // Kept in a local first, so that fileLock_ isn't held while the file is being opened.
  const bool empty = determineIfFileEmpty(showError);
  {
    const juce::ScopedLock sl(fileLock_);
    empty_ = empty;
    // A failed opening puts noData back, so that file_ never names a track while empty_ is true.
    if (empty_)
      file_ = data::noData();
  }
  setModelProperty(property::EMPTY, empty_);
  if (!empty_)
    nonEmptyFileLoaded();
  afterFileChange(oldFile);

  data::setProto(file_, data::global(), data::NOT_UNDOABLE);
  // Also on the first start, whose record has no entries.
  setModelProperty(property::RECENT_EMPTY,
                   data::getProto<gui::RecentFiles>(data::global()).file_size() == 0);
  {
    // On another thread this waits for the message thread with switchLock_ held, so a message
    // thread blocked on switchLock_ would deadlock with it.
    const util::thread::MessageLock lock;
    data::fileBroadcaster().broadcast(file_);
  }
  resume();
  updateModelAsync();
}

void CurrentFileBase::addToRecentFiles() {
  const std::unique_ptr<google::protobuf::Message> description = getFileDescription();
  if (file_.type() == VirtualFile::NONE || file_.type() == VirtualFile::CD)
    return;
  std::string metadata;
  if (description)
    orv::copy::copy(*description, &metadata);
  auto recent = data::getProto<gui::RecentFiles>(data::global());
  gui::addRecentFile(file_, metadata, juce::Time::currentTimeMillis(), &recent);
  data::setProto(recent, data::global(), data::NOT_UNDOABLE);
}

}  // namespace file
}  // namespace util
}  // namespace orv
