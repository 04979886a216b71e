#pragma once

// Change delivery: a changed record waits in the updates set until the delivery thread
// delivers it to its listeners, then in the writes set until the write thread writes it to its
// file. Several changes between two passes are delivered and written once, with the latest
// value.

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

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

// A change in whether records can be written: the first failure after a time without any, or
// the write that leaves none failing.
struct WriteState {
  bool failing = false;
  // The folder of the first record that failed in the streak, for both changes.
  juce::File folder;
  // The system's reason for that failure; empty once writes succeed again.
  juce::String reason;
};

class DataUpdater {
 public:
  using WriteReporter = std::function<void(const WriteState&)>;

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
  // set and is tried again by the next call. Only a record's first failure in a row is
  // logged; the reporter hears of the first failure while no record is failing, and of the
  // pass after which none fails any more. False when nothing was waiting.
  bool write();

  // The files of the records whose last write failed, by path, and the system's reason for
  // the first failure of the streak; none and empty while every write succeeds.
  std::vector<juce::File> failingFiles() const;
  juce::String failureReason() const;

  // Replaces the reporter of write failures; an empty function stops the reports. The
  // reporter runs on the writing thread.
  void setWriteReporter(WriteReporter reporter);

 private:
  // Which records are failing, by key, and the state last reported.
  mutable juce::CriticalSection failureLock_;
  std::set<std::string> failing_;
  WriteState reported_;
  WriteReporter reporter_;

  const std::unique_ptr<DataSet> updates_;
  const std::unique_ptr<DataSet> writes_;
};

}  // namespace data
}  // namespace orv
