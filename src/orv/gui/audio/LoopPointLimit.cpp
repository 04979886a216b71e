/*
 * Checks a loop-point count against util::MAX_LOOP_POINTS. Past the limit it logs the refusal and
 * shows an alert, at once on the message thread or posted there from another one, and answers
 * false in either case without waiting for a posted alert.
 */
#include "orv/gui/audio/LoopPointLimit.h"

#include <glog/logging.h>
#include <juce_events/juce_events.h>

#include "orv/base/Text.h"
#include "orv/base/Trans.h"
#include "orv/gui/Dialog.h"
#include "orv/util/LoopPointLimits.h"

namespace orv {
namespace gui {
namespace audio {
namespace {

const Trans t_TOO_MANY_LOOP_POINTS("Too Many Loop Points", __FILE__, __LINE__);
// The first %s takes the limit and the second the refused count, in the order loopPointsFit()
// passes them.
const Trans t_TOO_MANY_LOOP_POINTS_FULL(
    "A track keeps at most %s loop points, and this change would give it %s. Nothing was "
    "changed.",
    __FILE__, __LINE__);

}  // namespace

bool loopPointsFit(int count) {
  if (count <= util::MAX_LOOP_POINTS)
    return true;
  LOG(ERROR) << "Refused an edit to " << count << " loop points, more than "
             << util::MAX_LOOP_POINTS;
  // Captures the count by value, since a posted call runs after this function has returned.
  const auto tell = [count] {
    dialog::dialogs().alert(
        t_TOO_MANY_LOOP_POINTS,
        fillPlaceholders(t_TOO_MANY_LOOP_POINTS_FULL,
                         {juce::String(util::MAX_LOOP_POINTS), juce::String(count)}));
  };
  auto* manager = juce::MessageManager::getInstanceWithoutCreating();
  if (manager && manager->isThisTheMessageThread())
    tell();
  else
    juce::MessageManager::callAsync(tell);
  return false;
}

}  // namespace audio
}  // namespace gui
}  // namespace orv
