#include "orv/drav/callbacks/Launch.h"

#include <glog/logging.h>

namespace orv {
namespace drav {
namespace callbacks {
namespace {

const char* const OPENER = "xdg-open";
// How long the opener has to report a failure; one still running by then has started.
const int WAIT_MILLISECONDS = 1500;

}  // namespace

bool openWithDesktop(const juce::String& target) {
  if (target.isEmpty() || target.startsWithChar('-')) {
    LOG(ERROR) << "Won't open \"" << target << "\"";
    return false;
  }
  juce::ChildProcess opener;
  // No pipes: the opener's output goes nowhere, and nothing waits on it.
  if (!opener.start(juce::StringArray(OPENER, target), 0)) {
    LOG(ERROR) << "Couldn't start " << OPENER << " for " << target;
    return false;
  }
  if (!opener.waitForProcessToFinish(WAIT_MILLISECONDS))
    return true;
  const juce::uint32 status = opener.getExitCode();
  if (status != 0)
    LOG(ERROR) << OPENER << " failed for " << target << " with status " << status;
  return status == 0;
}

bool revealWithDesktop(const juce::File& file) {
  return openWithDesktop((file.isDirectory() ? file : file.getParentDirectory()).getFullPathName());
}

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
