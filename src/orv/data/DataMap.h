#pragma once

// The records of the store by key, and the factory that makes them. There is one record for
// each record type and data directory; it is made, and its file read, on first request and
// lives until the store is torn down.

#include <google/protobuf/message.h>
#include <juce_core/juce_core.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "orv/util/file/VirtualFile.pb.h"

namespace orv {
namespace util {
class MessageMaker;
}  // namespace util

namespace data {

class Data;
class DataUpdater;
class UndoStack;

class DataMaker {
 public:
  virtual ~DataMaker() = default;
  virtual std::unique_ptr<Data> makeData(std::unique_ptr<google::protobuf::Message> message,
                                         const juce::File& file, bool isEmpty,
                                         const std::string& key) = 0;
};

class DataMakerImpl : public DataMaker {
 public:
  DataMakerImpl(DataUpdater* updater, UndoStack* undoStack);

  // A record whose value is read from `file`; when that fails (or for an empty record), the
  // value is `message`.
  std::unique_ptr<Data> makeData(std::unique_ptr<google::protobuf::Message> message,
                                 const juce::File& file, bool isEmpty,
                                 const std::string& key) override;

 private:
  DataUpdater* const updater_;
  UndoStack* const undoStack_;
};

class DataMap {
 public:
  virtual ~DataMap() = default;
  virtual Data* getData(const std::string& typeName, const util::file::VirtualFile& file) = 0;
  virtual void removeData(Data* data) = 0;
  virtual void updateAll() = 0;
};

class DataMapImpl : public DataMap {
 public:
  DataMapImpl(const util::MessageMaker* messageMaker, DataMaker* dataMaker);
  ~DataMapImpl() override;

  // The record of the type for the file's data directory, made on first request; null for a
  // type that is not registered. The map's lock is not held while a record's file is read: a
  // caller asking for a record that another thread is still making waits for that one.
  Data* getData(const std::string& typeName, const util::file::VirtualFile& file) override;
  // Records stay until the store is torn down.
  void removeData(Data* data) override {}
  // Delivers every record's current value to its listeners, without the map's lock.
  void updateAll() override;
  // Hands every record whose file lies in `directory` to the updater, as a change would, so
  // that its value is delivered and written again; returns how many.
  int reportAllIn(const juce::File& directory);

 private:
  struct Entry {
    std::unique_ptr<Data> data;  // null while the record is being made
    juce::File file;
  };

  const util::MessageMaker* const messageMaker_;
  DataMaker* const dataMaker_;
  std::mutex lock_;
  std::condition_variable made_;
  std::map<std::string, Entry> records_;
};

}  // namespace data
}  // namespace orv
