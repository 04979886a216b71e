/*
 * Holds the process's one record store and controls its life. The atomic pointer lets getDC skip
 * the mutex once the store exists; building and teardown both take it, so they can't overlap. A
 * pointer obtained before deleteDC dangles afterwards.
 */
#include "orv/data/DataCenter.h"

#include <atomic>
#include <mutex>

#include "orv/data/DataMap.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/UndoStack.h"
#include "orv/util/MessageMaker.h"

namespace orv {
namespace data {
namespace {

std::atomic<DataCenter*> dataCenter{nullptr};
std::mutex dataCenterLock;

}  // namespace

DataCenter::DataCenter()
    : registrar_(std::make_unique<util::MessageRegistrarAndMaker>()),
      updater_(std::make_unique<DataUpdater>()),
      undoStack_(std::make_unique<UndoStack>()),
      maker_(std::make_unique<DataMakerImpl>(updater_.get(), undoStack_.get())),
      map_(std::make_unique<DataMapImpl>(registrar_.get(), maker_.get())) {}

DataCenter::~DataCenter() {
  // Users go first: records keep plain pointers to the updater and the undo stack.
  map_.reset();
  maker_.reset();
  undoStack_.reset();
  updater_.reset();
  registrar_.reset();
}

DataCenter* getDC() {
  if (DataCenter* dc = dataCenter.load(std::memory_order_acquire))
    return dc;
  const std::lock_guard<std::mutex> lock(dataCenterLock);
  // Another thread may have built the store while this one waited for the mutex.
  DataCenter* dc = dataCenter.load(std::memory_order_relaxed);
  if (!dc) {
    dc = new DataCenter;
    dataCenter.store(dc, std::memory_order_release);
  }
  return dc;
}

DataCenter* findDC() { return dataCenter.load(std::memory_order_acquire); }

void deleteDC() {
  const std::lock_guard<std::mutex> lock(dataCenterLock);
  delete dataCenter.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace data
}  // namespace orv
