#pragma once

// The base of every control bound to one field of a stored record: it is told the field's value
// each time the record changes and writes new values back.

#include <google/protobuf/message.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <string>

#include "orv/data/Address.h"
#include "orv/data/Undoable.h"
#include "orv/util/Listener.h"

namespace orv {
namespace data {

class Data;

class AddressListener : public util::Listener<const Value&> {
 public:
  // Follows one record of the address's type and hands its owner the addressed field.
  class UntypedListener : public util::Listener<const google::protobuf::Message&> {
   public:
    UntypedListener(const std::string& typeName, AddressListener* owner);
    ~UntypedListener() override;

    // Delivers the addressed field of `record` to the owner: a value with no slot set when the
    // address does not resolve; nothing for a record of another type.
    void operator()(const google::protobuf::Message& record) override;

    // Leaves the record it followed, if any, follows `data` and delivers its present value;
    // nothing happens when `data` is already the bound record.
    void bind(Data* data);
    // The bound record, null until the first binding.
    Data* getData() const;
    // Leaves the bound record; no delivery runs once this returns.
    void stop();

   private:
    juce::CriticalSection lock_;
    const std::string typeName_;
    Data* data_ = nullptr;
    AddressListener* const owner_;
  };

  explicit AddressListener(const Address& address);
  ~AddressListener() override;

  // Receives the addressed field's value, on the thread that delivers record changes.
  void operator()(const Value& value) override = 0;

  // Writes the value into the addressed field of the bound record as one change, undoable or
  // not. A value that cannot be written is logged and changes nothing, and no undo step is
  // recorded; the result says whether the write happened.
  bool setValue(const Value& value, Undoable undoable) const;

  // Follows `data`, a record of the address's type, and delivers its present value.
  void bind(Data* data) { untypedListener_->bind(data); }

  const Address& address() const { return address_; }

 protected:
  // A subclass whose operator() touches its own members calls this first in its destructor, so
  // that no delivery from another thread reaches it half destroyed.
  void stopListening() { untypedListener_->stop(); }

 private:
  const std::unique_ptr<UntypedListener> untypedListener_;
  const Address address_;
};

}  // namespace data
}  // namespace orv
