#include "orv/data/DataUpdater.h"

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
  if (thread_)
    thread_->notify();
}

void DataSet::insert(std::unique_ptr<Records> records) {
  if (!records || records->empty())
    return;
  const juce::ScopedLock sl(lock_);
  if (!records_)
    records_ = std::move(records);
  else
    records_->insert(records->begin(), records->end());
}

std::unique_ptr<DataSet::Records> DataSet::release() {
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
  for (Data* data : *released)
    if (!data->writeToFile() && !data->isEmpty())
      failed->insert(data);
  writes_->insert(std::move(failed));
  return !released->empty();
}

}  // namespace data
}  // namespace orv
