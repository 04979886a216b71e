#include "orv/data/DataListener.h"

#include "orv/data/Data.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataMap.h"
#include "orv/data/Global.h"
#include "orv/util/MessageMaker.h"

namespace orv {
namespace data {

void FileBroadcaster::broadcast(const util::file::VirtualFile& file) {
  {
    const juce::ScopedLock sl(fileLock_);
    lastFile_ = file;
  }
  Broadcaster::broadcast(file);
}

util::file::VirtualFile FileBroadcaster::lastFile() const {
  const juce::ScopedLock sl(fileLock_);
  return lastFile_;
}

FileBroadcaster& fileBroadcaster() {
  static FileBroadcaster broadcaster;
  return broadcaster;
}

UntypedDataListener::UntypedDataListener(const std::string& typeName)
    : scope_(getDC()->registrar()->getScope(typeName)), typeName_(typeName) {
  fileBroadcaster().addListener(this);
}

UntypedDataListener::~UntypedDataListener() { detach(); }

void UntypedDataListener::detach() {
  util::Listener<const util::file::VirtualFile&>::detach();
  util::Listener<const google::protobuf::Message&>::detach();
}

void UntypedDataListener::operator()(const util::file::VirtualFile& file) {
  util::file::VirtualFile bindTo(file);
  if (scope_ == AddressProto::GLOBAL_SCOPE) {
    if (this->data())
      return;  // a program-wide listener binds once
    bindTo = global();
  }
  Data* const record = getDC()->map()->getData(typeName_, bindTo);
  std::unique_ptr<google::protobuf::Message> value;
  {
    // The binding lock is not held while a record's broadcaster lock is taken: a delivery
    // holds the broadcaster's lock when it takes the binding lock.
    const juce::ScopedLock rl(rebindingLock_);
    Data* const bound = data();
    if (!record || record == bound)
      return;
    if (bound)
      bound->removeListener(this);  // no delivery from the old record runs once this returns
    {
      const juce::ScopedLock sl(bindingLock_);
      data_ = record;
    }
    record->addListener(this);
    value = record->clone();
  }
  if (value)
    (*this)(*value);
}

void UntypedDataListener::initialiseLate() {
  const juce::ScopedLock fl(fileBroadcaster().lock());
  if (Data* const bound = data()) {
    if (const auto value = bound->clone())
      (*this)(*value);
    return;
  }
  (*this)(fileBroadcaster().lastFile());
}

Data* UntypedDataListener::data() const {
  const juce::ScopedLock sl(bindingLock_);
  return data_;
}

}  // namespace data
}  // namespace orv
