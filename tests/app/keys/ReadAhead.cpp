// First: JUCE declares its X11 window system only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ReadAhead.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv {
namespace test {

void readXEventsAheadOfJuce() {
  auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
  if (!system || !system->getDisplay())
    return;
  const juce::XWindowSystemUtilities::ScopedXLock lock;
  XSync(system->getDisplay(), False);
}

}  // namespace test
}  // namespace orv
