#pragma once

// The callback side of a command that flips a boolean record field or chooses one value of an
// enumeration field: it keeps the field's last value and writes the new one, undoable.

#include <juce_core/juce_core.h>

#include "orv/data/AddressListener.h"
#include "orv/util/Subscription.h"

namespace orv {
namespace program {

class JuceModel;

class SetterListener : public data::AddressListener {
 public:
  SetterListener(const data::Address& address, JuceModel* model);
  ~SetterListener() override;

  // The field's new value, on the thread that delivers record changes.
  void operator()(const data::Value& value) override;

  // Inverts the cached boolean (never received counts as false) and writes it. A write that
  // fails leaves the cache as it was, so that the next toggle tries the same value again.
  void toggle();
  // Writes the enumeration value `offset`; a failed write leaves the cache as it was.
  void select(int offset);

 private:
  // Caches and writes `value`; puts the cache back when the write fails.
  void write(const data::ValueProto& value);

  data::ValueProto value_;
  JuceModel* const model_;
  juce::CriticalSection lock_;
  // Last: detaches the listener parts before the members above go.
  util::Subscription<data::AddressListener> subscription_{this};
};

}  // namespace program
}  // namespace orv
