/*
 * Holds a stored record and passes copies of it on: to callers, to listeners through update(), and
 * to disk through writeToFile(), which skips files in directories closed to writing. The record is
 * read and replaced under recordLock_, while the list of closed directories is shared by all
 * records and has a lock of its own.
 */
#include "orv/data/Data.h"

#include <glog/logging.h>

#include "orv/data/Copy.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/UndoStack.h"

#include <algorithm>
#include <vector>

namespace orv {
namespace data {
namespace {

juce::CriticalSection& closedLock() {
  static juce::CriticalSection lock;
  return lock;
}

// Callers hold closedLock() for as long as they use the reference.
std::vector<juce::File>& closedDirectories() {
  static std::vector<juce::File> directories;
  return directories;
}

// Closing /a/b covers /a/b itself and /a/b/c/x, but not /a/bc.
bool isInClosedDirectory(const juce::File& file) {
  const juce::ScopedLock sl(closedLock());
  for (const auto& directory : closedDirectories())
    if (file == directory || file.isAChildOf(directory))
      return true;
  return false;
}

}  // namespace

void stopWritingIn(const juce::File& directory) {
  const juce::ScopedLock sl(closedLock());
  closedDirectories().push_back(directory);
}

void resumeWritingIn(const juce::File& directory) {
  const juce::ScopedLock sl(closedLock());
  auto& directories = closedDirectories();
  // Removes every equal entry, so one call undoes repeated stops of the same directory; a closed
  // directory inside it has its own entry and stays closed.
  directories.erase(std::remove(directories.begin(), directories.end(), directory),
                    directories.end());
}

juce::Array<juce::File> directoriesNotWritten() {
  const juce::ScopedLock sl(closedLock());
  juce::Array<juce::File> directories;
  for (const auto& directory : closedDirectories())
    directories.add(directory);
  return directories;
}

Data::Data(bool isEmpty) : isEmpty_(isEmpty) {}

Data::~Data() = default;

std::unique_ptr<google::protobuf::Message> Data::clone() const {
  const juce::ScopedLock sl(recordLock_);
  if (!message_)
    return nullptr;
  // New() makes an empty record of the same concrete type, which this code knows only as a
  // Message.
  std::unique_ptr<google::protobuf::Message> copy(message_->New());
  copy->CopyFrom(*message_);
  return copy;
}

bool Data::copyTo(google::protobuf::Message* target) const {
  const juce::ScopedLock sl(recordLock_);
  if (!message_)
    return false;
  target->CopyFrom(*message_);
  return true;
}

std::string Data::getTypeName() const {
  const juce::ScopedLock sl(recordLock_);
  return message_ ? message_->GetTypeName() : std::string();
}

DataImpl::DataImpl(const juce::File& file, DataUpdater* updater, UndoStack* undoStack,
                   const std::string& key, bool isEmpty)
    : Data(isEmpty), file_(file), updater_(updater), undoStack_(undoStack), key_(key) {}

// Takes ownership and swaps the record and its flag under one lock, so no reader holding the lock
// sees one without the other. It tells nobody: reportChange() and update() are separate calls.
void DataImpl::setMessage(std::unique_ptr<google::protobuf::Message> message,
                          bool fileReadSuccess) {
  const juce::ScopedLock sl(recordLock_);
  message_ = std::move(message);
  fileReadSuccess_ = fileReadSuccess;
}

std::string DataImpl::toString() const {
  const juce::ScopedLock sl(recordLock_);
  // getTypeName() takes recordLock_ again, which works because a juce::CriticalSection can be
  // re-entered by the thread that holds it.
  return getTypeName() + ": " + (message_ ? message_->ShortDebugString() : std::string());
}

juce::File DataImpl::getFile() const {
  const juce::ScopedLock sl(recordLock_);
  return file_;
}

bool DataImpl::pushOnUndoStack(const google::protobuf::Message& before) {
  return undoStack_->push(this, before);
}

void DataImpl::updateUndoMenus() { undoStack_->updateMenusAndUndo(); }

void DataImpl::reportChange() { updater_->reportChange(this); }

// With a `failure`, the errors of the write are gathered there for the caller; with null,
// copy::copy logs them.
bool DataImpl::writeToFile(copy::WriteFailure* failure) {
  if (isEmpty()) {
    LOG(ERROR) << "Tried to write an empty value.";
    return false;
  }
  if (isInClosedDirectory(getFile()))
    return true;  // dropped: its directory is being deleted
  // The lock is held only while the copy is made, so the slow disk write does not hold up threads
  // that use the record.
  const auto value = clone();
  if (!value)
    return false;
  return failure ? copy::write(*value, getFile(), failure) : copy::copy(*value, getFile());
}

void DataImpl::update() {
  // Held around the copy too: two deliveries (the update thread's and updateAll's) never share
  // delivered_. A listener that reads this record in its delivery takes the same locks in the
  // same order.
  const juce::ScopedLock sl(broadcasterLock());
  {
    const juce::ScopedLock rl(recordLock_);
    if (!message_)
      return;
    // Made at the first delivery and reused by later ones.
    if (!delivered_)
      delivered_.reset(message_->New());
    delivered_->CopyFrom(*message_);
  }
  // recordLock_ is free again by now: other threads may replace the record while the listeners
  // run, and delivered_ stays as it is until they are done.
  broadcast(*delivered_);
}

}  // namespace data
}  // namespace orv
