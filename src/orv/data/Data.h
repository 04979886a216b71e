#pragma once

// One stored record: the value of one record type for one virtual file. Its listeners (the
// record listeners) receive a copy of the value each time a change is delivered.

#include <google/protobuf/message.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <string>

#include "orv/data/Copy.h"
#include "orv/util/Broadcaster.h"

namespace orv {
namespace data {

class DataUpdater;
class UndoStack;

template <typename T>
class Reader;

// From now on no record whose file lies in `directory` (or is it) is written: such writes are
// dropped, those already waiting among them. For a directory that is about to be deleted, so
// that nothing writes it back. For the rest of the process; any thread.
void stopWritingIn(const juce::File& directory);
// Ends a stopWritingIn(directory): its records are written again from now on, as before.
void resumeWritingIn(const juce::File& directory);
// The directories given to stopWritingIn and not resumed since, in order.
juce::Array<juce::File> directoriesNotWritten();

class Data : public util::Broadcaster<const google::protobuf::Message&> {
 public:
  ~Data() override;

  // Whether the record's file was read when the record was made.
  virtual bool fileReadSuccess() const = 0;
  // The type name, ": " and the value in short debug form.
  virtual std::string toString() const = 0;
  virtual juce::File getFile() const = 0;
  // The full path of the record's file: the record's identity in the store.
  virtual const std::string& key() const = 0;
  // Called by an undoable opener as it closes, with the record's lock held; true when the
  // change was recorded, and the opener then calls updateUndoMenus once it has let go of the
  // lock.
  virtual bool pushOnUndoStack(const google::protobuf::Message& before) = 0;
  // Brings the undo and redo menu properties up to date; never with the record's lock held.
  virtual void updateUndoMenus() = 0;
  // Hands the record to the updater for delivery and writing.
  virtual void reportChange() = 0;
  // Writes the value to the record's file. A failure is logged, or, when `failure` is not
  // null, described there instead.
  virtual bool writeToFile(copy::WriteFailure* failure = nullptr) = 0;
  // Delivers a copy of the current value to the listeners.
  virtual void update() = 0;

  // A copy of the value, taken under the record's lock.
  std::unique_ptr<google::protobuf::Message> clone() const;
  // Copies the value into `target`, a message of the record's type, under the record's lock;
  // what `target` held is overwritten, its space reused (no allocation for a list no longer
  // than the one it held). False, leaving `target` as it was, when the record has no value.
  bool copyTo(google::protobuf::Message* target) const;
  std::string getTypeName() const;
  // A record of the empty virtual file: never read from or written to a file, and its changes
  // are not reported.
  bool isEmpty() const { return isEmpty_; }

 protected:
  explicit Data(bool isEmpty);

  // Held by every reader and opener for its whole life.
  mutable juce::CriticalSection recordLock_;
  std::unique_ptr<google::protobuf::Message> message_;

 private:
  template <typename T>
  friend class Reader;

  const bool isEmpty_;
};

class DataImpl : public Data {
 public:
  DataImpl(const juce::File& file, DataUpdater* updater, UndoStack* undoStack,
           const std::string& key, bool isEmpty);

  // Gives the record its value; called once, by the maker, before anyone else sees the record.
  void setMessage(std::unique_ptr<google::protobuf::Message> message, bool fileReadSuccess);

  bool fileReadSuccess() const override { return fileReadSuccess_; }
  std::string toString() const override;
  juce::File getFile() const override;
  const std::string& key() const override { return key_; }
  bool pushOnUndoStack(const google::protobuf::Message& before) override;
  void updateUndoMenus() override;
  void reportChange() override;
  bool writeToFile(copy::WriteFailure* failure = nullptr) override;
  // One delivery at a time, under the broadcaster's lock, of a copy into delivered_.
  void update() override;

 private:
  const juce::File file_;
  // The copy of the value that update() delivers, kept for the next: a copy into it reuses its
  // space, where a fresh copy of a long list would allocate and free every entry each time.
  std::unique_ptr<google::protobuf::Message> delivered_;
  DataUpdater* const updater_;
  UndoStack* const undoStack_;
  const std::string key_;
  bool fileReadSuccess_ = false;
};

}  // namespace data
}  // namespace orv
