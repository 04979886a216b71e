/*
 * Carries a change from a record to its listeners and then to its file. Reported records gather in
 * one set; update drains it, delivers, and passes them to a second set, which write drains,
 * putting back those that failed. Failures are tracked from pass to pass, so the reporter hears
 * only of a streak's start and end.
 */
#include "orv/data/DataUpdater.h"

#include <glog/logging.h>

#include "orv/data/Data.h"
#include "orv/data/DataListener.h"

namespace orv {
namespace data {

DataSet::~DataSet() { forgetThread(nullptr); }

void DataSet::report(Data* data) {
  const juce::ScopedLock sl(lock_);
  if (!records_)
    records_ = std::make_unique<Records>();
  records_->insert(data);
  // Notified under the lock: forgetThread needs it to clear thread_, so the thread can't be
  // forgotten, and then deleted, during the call.
  if (thread_)
    thread_->notify();
}

void DataSet::insert(std::unique_ptr<Records> records) {
  // An empty set is dropped so that records_ stays null while nothing waits, which is what the
  // callers of release test.
  if (!records || records->empty())
    return;
  const juce::ScopedLock sl(lock_);
  if (!records_)
    records_ = std::move(records);
  else
    records_->insert(records->begin(), records->end());
}

std::unique_ptr<DataSet::Records> DataSet::release() {
  // Null on a thread that isn't a juce::Thread, which then takes the records without becoming the
  // draining thread.
  juce::Thread* const current = juce::Thread::getCurrentThread();
  bool recorded = false;
  std::unique_ptr<Records> records;
  {
    const juce::ScopedLock sl(lock_);
    if (!thread_ && current) {
      thread_ = current;
      recorded = true;
    }
    records = std::move(records_);
  }
  // The thread's listener list has its own lock, which is held while it tells us of the exit:
  // it is never taken under ours.
  if (recorded) {
    current->addListener(this);
    // The exit signal may have come before the listener was added, and would then not be announced
    // to it.
    if (current->threadShouldExit())
      forgetThread(current);
  }
  return records;
}

bool DataSet::hasRecords() const {
  const juce::ScopedLock sl(lock_);
  return thread_ && records_ && !records_->empty();
}

void DataSet::exitSignalSent() { forgetThread(nullptr); }

void DataSet::forgetThread(juce::Thread* thread) {
  {
    const juce::ScopedLock sl(lock_);
    if (!thread)
      thread = thread_;
    if (thread != thread_)
      return;
    thread_ = nullptr;
  }
  if (thread)
    thread->removeListener(this);
}

DataUpdater::DataUpdater()
    : updates_(std::make_unique<DataSet>()), writes_(std::make_unique<DataSet>()) {}

DataUpdater::~DataUpdater() = default;

void DataUpdater::reportChange(Data* data) { updates_->report(data); }

bool DataUpdater::update() {
  auto released = updates_->release();
  if (!released)
    return false;
  {
    // As in a file broadcast, the file broadcaster's lock comes first: a listener that a
    // delivery makes or deletes joins or leaves it.
    const juce::ScopedLock fl(fileBroadcaster().lock());
    // A change reported during these deliveries starts a fresh set and waits for the next pass.
    for (Data* data : *released)
      data->update();
  }
  writes_->insert(std::move(released));
  return true;
}

bool DataUpdater::hasUpdates() const { return updates_->hasRecords(); }

bool DataUpdater::write() {
  const auto released = writes_->release();
  if (!released)
    return false;
  auto failed = std::make_unique<DataSet::Records>();
  const juce::ScopedLock fl(failureLock_);
  const bool wasFailing = !failing_.empty();
  for (Data* data : *released) {
    copy::WriteFailure failure;
    if (data->writeToFile(&failure) || data->isEmpty()) {
      failing_.erase(data->key());
      continue;
    }
    failed->insert(data);
    if (!failing_.insert(data->key()).second)
      continue;  // told already
    for (const auto& error : failure.errors)
      LOG(ERROR) << error;
    if (!wasFailing && !reported_.failing) {
      reported_ = {true, data->getFile().getParentDirectory(), failure.reason};
      LOG(ERROR) << "Records can't be written in " << reported_.folder.getFullPathName() << ": "
                 << failure.reason << "; trying again quietly until they can";
    }
  }
  writes_->insert(std::move(failed));

  WriteReporter reporter;
  WriteState state;
  // If A and then B fail in one pass, the reporter hears once, with A's folder and reason. If only
  // B fails in the next, nothing is reported. When B succeeds too, failing_ is empty and the
  // reporter gets failing = false, with A's folder and no reason.
  if (!wasFailing && reported_.failing && !failing_.empty()) {
    reporter = reporter_;
    state = reported_;
  } else if (wasFailing && failing_.empty()) {
    LOG(INFO) << "Records are written again in " << reported_.folder.getFullPathName();
    reported_.failing = false;
    reported_.reason = {};
    reporter = reporter_;
    state = reported_;
  }
  // failureLock_ is still held: the reporter may call failureReason itself, as the lock is
  // reentrant, but mustn't wait for another thread that needs it.
  if (reporter)
    reporter(state);
  return !released->empty();
}

std::vector<juce::File> DataUpdater::failingFiles() const {
  const juce::ScopedLock fl(failureLock_);
  std::vector<juce::File> files;
  for (const auto& key : failing_)
    files.emplace_back(juce::String::fromUTF8(key.c_str()));
  return files;
}

juce::String DataUpdater::failureReason() const {
  const juce::ScopedLock fl(failureLock_);
  return failing_.empty() ? juce::String() : reported_.reason;
}

void DataUpdater::setWriteReporter(WriteReporter reporter) {
  // Waits for a write pass on another thread to end, so the old reporter isn't running there once
  // this returns.
  const juce::ScopedLock fl(failureLock_);
  reporter_ = std::move(reporter);
}

}  // namespace data
}  // namespace orv
