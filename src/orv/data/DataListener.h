#pragma once

// Record listeners. A listener names a record type and finds its record by itself: the
// program-wide record for a program-wide type, the current file's record for a per-track type.
// Every current-file change reaches the listeners through the file broadcaster: a per-track
// listener then leaves the old track's record, joins the new one and receives its value at
// once; afterwards it receives every change the update thread delivers.
//
// Locks are taken in one order: a record's broadcaster lock, then the listener's locks (a
// delivery takes the binding lock last). Rebinding takes its own rebinding lock first, then the
// old and the new record's broadcaster locks to leave and join them, and takes the binding lock
// only to switch records, never while it holds a broadcaster's lock: so rebinding on one thread
// and a delivery on another need no outer lock to keep clear of each other.
//
// The file broadcaster's lock comes before all of these: a file broadcast holds it while it
// rebinds, and the store's update pass and a late initialisation take it first too. So a
// listener made or deleted inside a delivery joins or leaves the file broadcaster with that
// lock held already.

#include <glog/logging.h>
#include <google/protobuf/message.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <string>

#include "orv/data/Proto.h"
#include "orv/data/Undoable.h"
#include "orv/data/proto/Address.pb.h"
#include "orv/util/Broadcaster.h"
#include "orv/util/file/VirtualFile.pb.h"

namespace orv {
namespace data {

class Data;

// The process-wide broadcaster of the current file, built on first use. It remembers the last
// file it broadcast, so that a listener made afterwards can bind to it.
class FileBroadcaster : public util::Broadcaster<const util::file::VirtualFile&> {
 public:
  void broadcast(const util::file::VirtualFile& file) override;
  // The empty virtual file before the first broadcast.
  util::file::VirtualFile lastFile() const;

  // The lock that every file broadcast, subscription and detachment takes first; held by a
  // delivery of records outside a file broadcast before it takes any record's lock.
  juce::CriticalSection& lock() { return broadcasterLock(); }

 private:
  mutable juce::CriticalSection fileLock_;
  util::file::VirtualFile lastFile_;
};

FileBroadcaster& fileBroadcaster();

class UntypedDataListener : public util::Listener<const google::protobuf::Message&>,
                            public util::Listener<const util::file::VirtualFile&> {
 public:
  // Subscribes to the file broadcaster; binds to no record and delivers nothing yet.
  explicit UntypedDataListener(const std::string& typeName);
  ~UntypedDataListener() override;

  // What to do with the record's value.
  void operator()(const google::protobuf::Message& m) override = 0;

  // Rebinding to the record of `file` (the program-wide record, once, for a program-wide
  // type), whose value is then delivered at once. Nothing happens when the record is the bound
  // one.
  void operator()(const util::file::VirtualFile& file) override;

  // For a listener made after the last file change: delivers the bound record's value, or else
  // binds to the record of the file last broadcast. Under the file broadcaster's lock.
  void initialiseLate();

  // The bound record; null until the first binding.
  Data* data() const;
  const std::string& typeName() const { return typeName_; }
  AddressProto_Scope scope() const { return scope_; }

 protected:
  // Leaves the file broadcaster and the record. Changes are delivered from the update thread:
  // a derived class detaches before its members go (util/Subscription.h).
  void detach() override;

  // Guards the bound record and serialises the deliveries of an adaptor.
  mutable juce::CriticalSection bindingLock_;

 private:
  // Serialises rebindings; taken before any record's broadcaster lock, never in the delivery of
  // a record's change.
  juce::CriticalSection rebindingLock_;
  const AddressProto_Scope scope_;
  const std::string typeName_;
  Data* data_ = nullptr;
};

// A listener to the record of type T, a generated record class.
template <typename T>
class DataListener : public util::Listener<const T&> {
 public:
  DataListener() : adaptor_(std::make_unique<Adaptor>(this)) {}
  ~DataListener() override { detach(); }

  // A copy of the bound record, or the default T while unbound.
  T getDataValue() const {
    Data* record = adaptor_->data();
    return record ? getProto<T>(record) : T();
  }

  // Writes `value` into the bound record.
  void setProto(const T& value, Undoable undoable) {
    if (Data* record = adaptor_->data())
      data::setProto(value, record, undoable);
    else
      LOG(ERROR) << "No data";
  }

  void initialiseLate() { adaptor_->initialiseLate(); }

  UntypedDataListener& untyped() { return *adaptor_; }

 protected:
  // Leaves the record, the file broadcaster and any other broadcaster of T. A derived class
  // detaches before its members go (util/Subscription.h).
  void detach() override {
    adaptor_->stop();
    util::Listener<const T&>::detach();
  }

 private:
  class Adaptor : public UntypedDataListener {
   public:
    explicit Adaptor(DataListener* owner)
        : UntypedDataListener(T::default_instance().GetTypeName()), owner_(owner) {}
    ~Adaptor() override { detach(); }

    void operator()(const google::protobuf::Message& m) override {
      const juce::ScopedLock sl(bindingLock_);
      if (const T* value = google::protobuf::DynamicCastToGenerated<T>(&m))
        (*owner_)(*value);
      else
        LOG(ERROR) << m.GetTypeName() << " isn't type " << T::default_instance().GetTypeName();
    }
    using UntypedDataListener::operator();

    void stop() { detach(); }

   private:
    DataListener* const owner_;
  };

  const std::unique_ptr<Adaptor> adaptor_;
};

}  // namespace data
}  // namespace orv
