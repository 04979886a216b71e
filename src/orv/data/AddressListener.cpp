#include "orv/data/AddressListener.h"

#include <glog/logging.h>

#include "orv/data/Data.h"
#include "orv/data/Opener.h"
#include "orv/data/Proto.h"
#include "orv/data/proto/FieldOps.h"

namespace orv {
namespace data {

namespace {

void logError(const std::string& error) {
  if (!error.empty())
    LOG(ERROR) << error;
}

}  // namespace

AddressListener::UntypedListener::UntypedListener(const std::string& typeName,
                                                  AddressListener* owner)
    : typeName_(typeName), owner_(owner) {}

AddressListener::UntypedListener::~UntypedListener() { stop(); }

void AddressListener::UntypedListener::operator()(const google::protobuf::Message& record) {
  if (record.GetTypeName() != typeName_) {
    LOG(ERROR) << "Bad update " << record.GetTypeName() << ", " << typeName_;
    return;
  }
  Value value;
  logError(getMessageField(owner_->address_, record, value.mutableProto()));
  (*owner_)(value);
}

void AddressListener::UntypedListener::bind(Data* data) {
  if (!data)
    return;
  std::unique_ptr<google::protobuf::Message> value;
  {
    const juce::ScopedLock sl(lock_);
    if (data == data_)
      return;
    if (data_)
      data_->removeListener(this);
    data_ = data;
    data_->addListener(this);
    value = data_->clone();
  }
  if (value)
    (*this)(*value);
}

Data* AddressListener::UntypedListener::getData() const {
  const juce::ScopedLock sl(lock_);
  return data_;
}

void AddressListener::UntypedListener::stop() { detach(); }

AddressListener::AddressListener(const Address& address)
    : untypedListener_(std::make_unique<UntypedListener>(address->type_name(), this)),
      address_(address) {}

AddressListener::~AddressListener() {
  // The record listener reads address_ while it delivers: it goes first.
  stopListening();
}

bool AddressListener::setValue(const Value& value, Undoable undoable) const {
  Data* data = untypedListener_->getData();
  if (!data) {
    LOG(ERROR) << "Tried to write an address with no record bound: " << address_->ShortDebugString();
    return false;
  }
  // The record's lock is held from the copy to the store, so no other change slips in between.
  const Reader<> reader(data);
  if (!reader.get())
    return false;
  std::unique_ptr<google::protobuf::Message> record(reader->New());
  record->CopyFrom(*reader);
  const std::string error = setMessageField(address_, record.get(), value);
  if (!error.empty()) {
    logError(error);
    return false;
  }
  setProto(*record, data, undoable);
  return true;
}

}  // namespace data
}  // namespace orv
