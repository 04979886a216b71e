#pragma once

// Change delivery: a changed record waits in the updates set until the delivery thread
// delivers it to its listeners, then in the writes set until the write thread writes it to its
// file. Several changes between two passes are delivered and written once, with the latest
// value.

#include <juce_core/juce_core.h>

#include <memory>
#include <set>

namespace orv {
namespace data {

class Data;

// A set of changed records and the thread that drains it.
class DataSet : private juce::Thread::Listener {
 public:
  using Records = std::set<Data*>;

  DataSet() = default;
  DataSet(const DataSet&) = delete;
  DataSet& operator=(const DataSet&) = delete;
  ~DataSet() override;

  // Adds the record (once) and wakes the draining thread, if there is one.
  void report(Data* data);
  // Adds the records without waking anyone.
  void insert(std::unique_ptr<Records> records);
  // Takes every waiting record; null when nothing is waiting. The first juce::Thread to call
  // this becomes the draining thread until it is asked to exit (stopThread or
  // signalThreadShouldExit, which every draining thread must get before it is deleted).
  std::unique_ptr<Records> release();
  // Whether a draining thread is known and records are waiting for it.
  bool hasRecords() const;

 private:
  // The draining thread is being stopped: it is forgotten before it can be deleted, and the
  // next thread to release the set takes its place.
  void exitSignalSent() override;
  // Forgets `thread` if it is the draining thread; null forgets whichever it is.
  void forgetThread(juce::Thread* thread);

  mutable juce::CriticalSection lock_;
  std::unique_ptr<Records> records_;
  juce::Thread* thread_ = nullptr;
};

class DataUpdater {
 public:
  DataUpdater();
  ~DataUpdater();

  // Called by a record as an opener on it closes.
  void reportChange(Data* data);

  // Delivers every changed record to its listeners and passes it on to be written; false when
  // nothing was waiting. The caller holds the message-manager lock.
  bool update();

  // Whether changes wait for a delivery thread that has run at least once.
  bool hasUpdates() const;

  // Writes every delivered record to its file. A record whose write fails stays in the writes
  // set and is tried again by the next call. False when nothing was waiting.
  bool write();

 private:
  const std::unique_ptr<DataSet> updates_;
  const std::unique_ptr<DataSet> writes_;
};

}  // namespace data
}  // namespace orv
