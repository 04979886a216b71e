#pragma once

#include <juce_core/juce_core.h>

#include <memory>

#include "orv/util/thread/Callback.h"

namespace orv {
namespace util {
namespace thread {
namespace callback {

// A named thread that owns one callback and calls it once (period 0) or again and again with
// `period` milliseconds between calls until it is told to exit. A discard or notify() ends the
// pause at once.
class Thread : public juce::Thread, public OwnedPointer<Callback> {
 public:
  Thread(const juce::String& name, std::unique_ptr<Callback> callback, int period = 0);
  // Stops the thread first (waiting as long as it takes) so that the callback is never
  // destroyed under it.
  ~Thread() override;

  void run() override;

 private:
  const int period_;
};

}  // namespace callback

// Runs the callback once on a new thread with that name and priority (0 to 10, 5 normal) and
// hands the thread to the trash, which deletes it once it has finished. The caller does not own
// the returned thread.
callback::Thread* runInNewThread(const juce::String& name, int priority,
                                 std::unique_ptr<callback::Callback> callback);

}  // namespace thread
}  // namespace util
}  // namespace orv
