#include "orv/drav/callbacks/Launch.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <juce_events/juce_events.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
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

// Starts the opener with `target` as its one argument, its output going nowhere, as JUCE's
// child processes do; its id, or 0 when it can't be started.
pid_t startOpener(const juce::String& target) {
  std::string opener = OPENER, argument = target.toStdString();
  char* arguments[] = {opener.data(), argument.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, OPENER, &actions, nullptr, arguments, environ) != 0)
    pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// An opener still running once it counts as started (it may run as long as the browser it
// started) is waited for on a thread of its own, which nothing joins: it leaves no zombie, and
// holds up no shutdown.
void reapLater(pid_t pid) {
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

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
    const pid_t pid = startOpener(target_);
    if (pid == 0) {
      LOG(ERROR) << "Couldn't start " << OPENER << " for " << target_;
      return false;
    }
    juce::Thread* thread = juce::Thread::getCurrentThread();
    const juce::uint32 end = juce::Time::getMillisecondCounter() + WAIT_MILLISECONDS;
    for (;;) {
      int status = 0;
      const pid_t ended = ::waitpid(pid, &status, WNOHANG);
      if (ended == pid) {
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!ok)
          LOG(ERROR) << OPENER << " failed for " << target_ << " with status "
                     << (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        return ok;
      }
      if (ended < 0 && errno != EINTR) {
        LOG(ERROR) << "Couldn't wait for " << OPENER << ": " << std::strerror(errno);
        return true;
      }
      // A shutdown does not wait for the opener: it has started.
      if (juce::Time::getMillisecondCounter() >= end || (thread && thread->threadShouldExit())) {
        reapLater(pid);
        return true;
      }
      if (thread)
        thread->wait(POLL_MILLISECONDS);
      else
        juce::Thread::sleep(POLL_MILLISECONDS);
    }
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
