/*
 * Keeps one record per file path and makes it on first request. getData claims the path with an
 * empty entry, has the maker read the file without the lock, then fills the entry or erases it,
 * and wakes the waiting callers. The two passes over the records collect pointers under the lock
 * and use them after releasing it.
 */
#include "orv/data/DataMap.h"

#include <glog/logging.h>

#include <vector>

#include "orv/data/Copy.h"
#include "orv/data/Data.h"
#include "orv/util/MessageMaker.h"
#include "orv/util/file/VirtualFile.h"

namespace orv {
namespace data {

DataMakerImpl::DataMakerImpl(DataUpdater* updater, UndoStack* undoStack)
    : updater_(updater), undoStack_(undoStack) {}

std::unique_ptr<Data> DataMakerImpl::makeData(std::unique_ptr<google::protobuf::Message> message,
                                              const juce::File& file, bool isEmpty,
                                              const std::string& key) {
  auto data = std::make_unique<DataImpl>(file, updater_, undoStack_, key, isEmpty);
  if (!isEmpty) {
    // The file is read into a message of its own, so a failed read can't leave half-read values in
    // `message`, the fallback.
    std::unique_ptr<google::protobuf::Message> read(message->New());
    if (copy::copy(file, read.get())) {
      data->setMessage(std::move(read), true);
      return data;
    }
  }
  data->setMessage(std::move(message), false);
  return data;
}

DataMapImpl::DataMapImpl(const util::MessageMaker* messageMaker, DataMaker* dataMaker)
    : messageMaker_(messageMaker), dataMaker_(dataMaker) {}

DataMapImpl::~DataMapImpl() = default;

Data* DataMapImpl::getData(const std::string& typeName, const util::file::VirtualFile& file) {
  const juce::File recordFile = util::file::getShadowDirectory(file).getChildFile(typeName);
  const std::string key = recordFile.getFullPathName().toStdString();

  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    const auto found = records_.find(key);
    if (found == records_.end())
      break;
    if (found->second.data)
      return found->second.data.get();
    // One condition variable serves all keys, so a wake-up may concern another record; the search
    // starts again each time, because the awaited entry may also have been erased.
    made_.wait(lock);
  }
  // Claims the key, so that nobody else makes the record meanwhile.
  const auto entry = records_.emplace(key, Entry{nullptr, recordFile}).first;
  // `entry` stays valid without the lock: insertions into a std::map don't move other entries, and
  // only the thread that claimed a key erases it.
  lock.unlock();

  std::unique_ptr<Data> data;
  if (auto message = messageMaker_->makeMessage(typeName)) {
    data = dataMaker_->makeData(std::move(message), recordFile,
                                file.type() == util::file::VirtualFile::NONE, key);
    if (!data)
      LOG(ERROR) << "Unable to make data for " << typeName;
  } else {
    LOG(ERROR) << "Unable to make messages for " << typeName;
  }

  lock.lock();
  Data* const result = data.get();
  if (data)
    entry->second.data = std::move(data);
  else
    records_.erase(entry);
  // After a failure the waiters find no entry: the first to get the lock claims the key and tries
  // for itself, and the rest wait for it.
  made_.notify_all();
  return result;
}

int DataMapImpl::reportAllIn(const juce::File& directory) {
  std::vector<Data*> records;
  {
    const std::lock_guard<std::mutex> lock(lock_);
    // A record still being made has no data yet and is neither reported nor counted.
    for (const auto& [key, entry] : records_)
      if (entry.data && !entry.data->isEmpty() &&
          (entry.file == directory || entry.file.isAChildOf(directory)))
        records.push_back(entry.data.get());
  }
  for (Data* data : records)
    data->reportChange();
  return static_cast<int>(records.size());
}

void DataMapImpl::updateAll() {
  std::vector<Data*> records;
  {
    const std::lock_guard<std::mutex> lock(lock_);
    for (const auto& [key, entry] : records_)
      if (entry.data)
        records.push_back(entry.data.get());
  }
  // Records are never removed while the store exists.
  for (Data* data : records)
    data->update();
}

}  // namespace data
}  // namespace orv
