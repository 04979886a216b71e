#pragma once

// The record store: the registry of record types, the change updater, the undo stack, the
// record maker and the map of records. One per process, built on first use.

#include <memory>

namespace orv {
namespace util {
class MessageRegistrarAndMaker;
}  // namespace util

namespace data {

class DataMakerImpl;
class DataMapImpl;
class DataUpdater;
class UndoStack;

class DataCenter {
 public:
  DataCenter();
  DataCenter(const DataCenter&) = delete;
  DataCenter& operator=(const DataCenter&) = delete;
  // Deletes the map (and every record), the maker, the undo stack, the updater and the
  // registry, in that order.
  ~DataCenter();

  util::MessageRegistrarAndMaker* registrar() const { return registrar_.get(); }
  DataUpdater* updater() const { return updater_.get(); }
  UndoStack* undoStack() const { return undoStack_.get(); }
  DataMakerImpl* maker() const { return maker_.get(); }
  DataMapImpl* map() const { return map_.get(); }

 private:
  std::unique_ptr<util::MessageRegistrarAndMaker> registrar_;
  std::unique_ptr<DataUpdater> updater_;
  std::unique_ptr<UndoStack> undoStack_;
  std::unique_ptr<DataMakerImpl> maker_;
  std::unique_ptr<DataMapImpl> map_;
};

// The data centre; the first call builds it. Any thread.
DataCenter* getDC();

// The data centre if it has been built, else null; builds nothing.
DataCenter* findDC();

// Tears the data centre down; the next getDC() builds a new, empty one. Only when no other
// thread uses the store any more.
void deleteDC();

}  // namespace data
}  // namespace orv
