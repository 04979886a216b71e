#pragma once

#include <juce_events/juce_events.h>

#include <memory>

#include "orv/util/thread/Callback.h"

namespace orv {
namespace util {
namespace thread {
namespace callback {

// A message that runs its callback once on the message thread. JUCE counts references to a
// message and deletes it, with its callback, after delivery (or at once when it cannot be
// posted), so make it with new and never delete it yourself.
class CallbackMessage : public juce::CallbackMessage, public OwnedPointer<Callback> {
 public:
  explicit CallbackMessage(std::unique_ptr<Callback> callback);

  void messageCallback() override;
};

// Posts the callback to the message thread; false when there is no message loop to take it
// (the callback is then deleted unrun).
bool post(std::unique_ptr<Callback> callback);

}  // namespace callback
}  // namespace thread
}  // namespace util
}  // namespace orv
