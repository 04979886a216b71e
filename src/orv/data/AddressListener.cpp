/*
 * Ties one field to its stored record in both directions. A delivered record is narrowed to the
 * addressed field and handed to the owner; a written value goes into a copy of the bound record,
 * which is then passed to setProto.
 */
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
    : UntypedDataListener(typeName), owner_(owner) {}

AddressListener::UntypedListener::~UntypedListener() { stop(); }

void AddressListener::UntypedListener::operator()(const google::protobuf::Message& record) {
  const juce::ScopedLock sl(bindingLock_);
  if (record.GetTypeName() != typeName()) {
    LOG(ERROR) << "Bad update " << record.GetTypeName() << ", " << typeName();
    return;
  }
  Value value;
  logError(getMessageField(owner_->address_, record, value.mutableProto()));
  (*owner_)(value);
}

// untypedListener_ is declared, and so built, before address_: it takes the type name from the
// parameter because the member does not exist yet.
AddressListener::AddressListener(const Address& address)
    : untypedListener_(std::make_unique<UntypedListener>(address->type_name(), this)),
      address_(address) {}

AddressListener::~AddressListener() {
  // The record listener reads address_ while it delivers: it goes first.
  detach();
}

bool AddressListener::setValue(const Value& value, Undoable undoable) const {
  Data* data = untypedListener_->getData();
  if (!data) {
    LOG(ERROR) << "Tried to write an address with no record bound: "
               << address_->ShortDebugString();
    return false;
  }
  // The record's lock is held from the copy to the store, so no other change slips in between.
  const Reader<> reader(data);
  // The bound Data may hold no record; the write then fails without a log line.
  if (!reader.get())
    return false;
  // The value is set on a copy, so one that setMessageField refuses leaves the stored record as it
  // was.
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
