#include "orv/drav/callbacks/Launch.h"

#include <glog/logging.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <utility>

#include "orv/util/thread/Callback.h"
#include "orv/util/thread/CallbackThread.h"

namespace orv {
namespace drav {
namespace callbacks {
namespace {

const char* const OPENER = "xdg-open";
// How long the opener has to report a failure; one still running by then has started.
const int WAIT_MILLISECONDS = 1500;
const int POLL_MILLISECONDS = 10;
const int PRIORITY = 4;

void tell(Opened opened, bool outcome) {
  if (opened)
    juce::MessageManager::callAsync([opened = std::move(opened), outcome] { opened(outcome); });
}

// Starts the opener and waits for its early failure, on the thread it runs on.
class Opening : public util::thread::callback::Callback {
 public:
  Opening(juce::String target, Opened opened)
      : target_(std::move(target)), opened_(std::move(opened)) {}

  bool operator()() override {
    tell(std::move(opened_), open());
    return true;
  }

 private:
  bool open() const {
    juce::ChildProcess opener;
    // No pipes: the opener's output goes nowhere, and nothing waits on it.
    if (!opener.start(juce::StringArray(OPENER, target_), 0)) {
      LOG(ERROR) << "Couldn't start " << OPENER << " for " << target_;
      return false;
    }
    juce::Thread* thread = juce::Thread::getCurrentThread();
    const juce::uint32 end = juce::Time::getMillisecondCounter() + WAIT_MILLISECONDS;
    while (opener.isRunning()) {
      // A shutdown does not wait for the opener: it has started.
      if (juce::Time::getMillisecondCounter() >= end || (thread && thread->threadShouldExit()))
        return true;
      if (thread)
        thread->wait(POLL_MILLISECONDS);
      else
        juce::Thread::sleep(POLL_MILLISECONDS);
    }
    const juce::uint32 status = opener.getExitCode();
    if (status != 0)
      LOG(ERROR) << OPENER << " failed for " << target_ << " with status " << status;
    return status == 0;
  }

  const juce::String target_;
  Opened opened_;
};

}  // namespace

bool openWithDesktop(const juce::String& target, Opened opened) {
  if (target.isEmpty() || target.startsWithChar('-')) {
    LOG(ERROR) << "Won't open \"" << target << "\"";
    tell(std::move(opened), false);
    return false;
  }
  util::thread::runInNewThread("opener", PRIORITY,
                               std::make_unique<Opening>(target, std::move(opened)));
  return true;
}

bool revealWithDesktop(const juce::File& file) {
  return openWithDesktop((file.isDirectory() ? file : file.getParentDirectory()).getFullPathName());
}

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
