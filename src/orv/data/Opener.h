#pragma once

// Scoped access to a record's value. A Reader holds the record's lock for its whole life; an
// Opener also remembers the value as it was and, as it closes, reports the change (and records
// an undo step when asked). Code that holds an opener must not look up another record.

#include <google/protobuf/message.h>
#include <juce_core/juce_core.h>

#include <memory>
#include <type_traits>

#include "orv/data/Data.h"
#include "orv/data/Undoable.h"

namespace orv {
namespace data {

// T is google::protobuf::Message or a generated record class; for a record of another type
// get() is null.
template <typename T = google::protobuf::Message>
class Reader {
 public:
  explicit Reader(Data* data)
      : data_(data),
        lock_(std::make_unique<juce::ScopedLock>(data->recordLock_)),
        message_(cast(data->message_.get())) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() = default;

  const T* get() const { return message_; }
  const T* operator->() const { return message_; }
  const T& operator*() const { return *message_; }

 protected:
  Data* const data_;

 private:
  static T* cast(google::protobuf::Message* message) {
    if constexpr (std::is_same_v<T, google::protobuf::Message>)
      return message;
    else
      return message ? google::protobuf::DynamicCastToGenerated<T>(message) : nullptr;
  }

 protected:
  // Released early only by an opener's end.
  std::unique_ptr<juce::ScopedLock> lock_;
  T* const message_;
};

namespace detail {
// The end of an opener, with the record's lock held: the undo step and the change report, or
// the log line of a change that stays in memory. True when an undo step was recorded.
bool closeOpener(Data* data, const google::protobuf::Message& before, Undoable undoable);
}  // namespace detail

template <typename T = google::protobuf::Message>
class Opener : public Reader<T> {
 public:
  Opener(Data* data, Undoable undoable)
      : Reader<T>(data), undoable_(undoable), before_(data->clone()) {}
  ~Opener() {
    if (!before_)
      return;
    const bool pushed = detail::closeOpener(this->data_, *before_, undoable_);
    // The menu properties are set without the record's lock: setting them may wait for the
    // message thread, which may itself be waiting for this record.
    this->lock_.reset();
    if (pushed)
      this->data_->updateUndoMenus();
  }

  T* get() const { return this->message_; }
  T* operator->() const { return this->message_; }
  T& operator*() const { return *this->message_; }

 private:
  const Undoable undoable_;
  const std::unique_ptr<google::protobuf::Message> before_;
};

}  // namespace data
}  // namespace orv
