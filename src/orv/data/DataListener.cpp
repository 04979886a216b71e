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
    const juce::ScopedLock sl(bindingLock_);
    if (!record || record == data_)
      return;
    if (data_)
      data_->removeListener(this);
    data_ = record;
    data_->addListener(this);
    value = data_->clone();
  }
  if (value)
    (*this)(*value);
}

void UntypedDataListener::initialiseLate() {
  {
    const juce::ScopedLock sl(bindingLock_);
    if (data_) {
      if (const auto value = data_->clone())
        (*this)(*value);
      return;
    }
  }
  (*this)(fileBroadcaster().lastFile());
}

Data* UntypedDataListener::data() const {
  const juce::ScopedLock sl(bindingLock_);
  return data_;
}

}  // namespace data
}  // namespace orv
