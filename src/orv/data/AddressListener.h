#pragma once

// The base of every control bound to one field of a stored record: it is told the field's value
// each time the record changes and writes new values back.

#include <google/protobuf/message.h>

#include <memory>
#include <string>

#include "orv/data/Address.h"
#include "orv/data/DataListener.h"
#include "orv/data/Undoable.h"
#include "orv/util/Listener.h"

namespace orv {
namespace data {

class Data;

class AddressListener : public util::Listener<const Value&> {
 public:
  // Follows the program-wide or current-track record of the address's type, as its base
  // chooses it, and hands its owner the addressed field.
  class UntypedListener : public UntypedDataListener {
   public:
    UntypedListener(const std::string& typeName, AddressListener* owner);
    ~UntypedListener() override;

    // Delivers the addressed field of `record` to the owner: a value with no slot set when the
    // address does not resolve; nothing for a record of another type.
    void operator()(const google::protobuf::Message& record) override;
    using UntypedDataListener::operator();

    // The bound record, null until the first binding.
    Data* getData() const { return data(); }
    // Leaves the record and the file broadcasts; no delivery runs once this returns.
    void stop() { detach(); }

   private:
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

  // For a listener made after the last file change: binds to the record of the file last
  // broadcast, or delivers the bound record's value again.
  void initialiseLate() { untypedListener_->initialiseLate(); }

  const Address& address() const { return address_; }
  const UntypedListener& untyped() const { return *untypedListener_; }

 protected:
  // Leaves the record and the file broadcasts. A subclass whose operator() touches its own
  // members detaches before they go (util/Subscription.h), so that no delivery from another
  // thread reaches it half destroyed.
  void detach() override {
    untypedListener_->stop();
    util::Listener<const Value&>::detach();
  }

 private:
  const std::unique_ptr<UntypedListener> untypedListener_;
  const Address address_;
};

}  // namespace data
}  // namespace orv
