#include "orv/drav/Hooks.h"

#include <juce_events/juce_events.h>

#include <mutex>

#include "orv/app/Directories.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataUpdater.h"
#include "orv/util/file/Temporary.h"
#include "orv/util/thread/Looper.h"
#include "orv/util/thread/MessageLock.h"

namespace orv {
namespace drav {

int updateData(juce::Thread* thread) {
  const util::thread::MessageLock lock(thread);
  if (!lock.lockWasGained())
    return util::thread::STOP_LOOPING;
  data::getDC()->updater()->update();
  return util::thread::WAIT_FOR_NOTIFY;
}

int writeData(juce::Thread*) {
  // Once, before the first write: a process killed in the middle of a write leaves its
  // temporary file behind, which nothing would ever remove.
  static std::once_flag swept;
  std::call_once(swept,
                 [] { util::file::removeAbandonedTemporaries(app::getAppDirectory(), true); });
  data::getDC()->updater()->write();
  return util::thread::WAIT_ONE_PERIOD;
}

}  // namespace drav
}  // namespace orv
