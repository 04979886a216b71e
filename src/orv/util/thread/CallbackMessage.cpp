/*
 * Wraps a stored call in a heap-allocated message and queues it, so any thread can have the call
 * run on JUCE's message thread.
 */
#include "orv/util/thread/CallbackMessage.h"

namespace orv {
namespace util {
namespace thread {
namespace callback {

CallbackMessage::CallbackMessage(std::unique_ptr<Callback> callback)
    : OwnedPointer<Callback>(std::move(callback)) {}

void CallbackMessage::messageCallback() { (*this)(); }

bool post(std::unique_ptr<Callback> callback) {
  return (new CallbackMessage(std::move(callback)))->post();
}

}  // namespace callback
}  // namespace thread
}  // namespace util
}  // namespace orv
