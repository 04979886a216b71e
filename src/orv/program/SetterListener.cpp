#include "orv/program/SetterListener.h"

#include "orv/program/JuceModel.h"

namespace orv {
namespace program {

SetterListener::SetterListener(const data::Address& address, JuceModel* model)
    : data::AddressListener(address), model_(model) {}

SetterListener::~SetterListener() = default;

void SetterListener::operator()(const data::Value& value) {
  {
    const juce::ScopedLock lock(lock_);
    value_ = value.proto();
  }
  // Ticks show in the menus and on the buttons that trigger the command.
  model_->updateMenusAsync();
  model_->updateCommandStatesAsync();
}

void SetterListener::toggle() {
  data::ValueProto value;
  {
    const juce::ScopedLock lock(lock_);
    value.set_bool_f(!(value_.has_bool_f() && value_.bool_f()));
  }
  write(value);
}

void SetterListener::select(int offset) {
  data::ValueProto value;
  value.set_enum_f(offset);
  write(value);
}

void SetterListener::write(const data::ValueProto& value) {
  // The cache takes the new value before the write, so that a second toggle before the
  // delivery inverts this one's value. The lock isn't held over the write: deliveries take it
  // on the record thread.
  data::ValueProto before;
  {
    const juce::ScopedLock lock(lock_);
    before = value_;
    value_ = value;
  }
  if (!setValue(data::Value(value), data::UNDOABLE)) {
    const juce::ScopedLock lock(lock_);
    if (value_.SerializeAsString() == value.SerializeAsString())
      value_ = before;
  }
  model_->updateMenusAsync();
}

}  // namespace program
}  // namespace orv
