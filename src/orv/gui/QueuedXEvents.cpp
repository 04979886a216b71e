// First: JUCE declares its X11 window system, and the display it talks to, only with the X
// headers, whose macros (None, Bool, Status) clash with names elsewhere in the program.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "orv/gui/QueuedXEvents.h"

// JUCE's own event loop, which calls the reader of a file descriptor.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace orv {
namespace gui {

QueuedXEvents::QueuedXEvents() { startTimer(PERIOD_MS); }

QueuedXEvents::~QueuedXEvents() { stopTimer(); }

bool QueuedXEvents::dispatch() {
  auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
  ::Display* display = system ? system->getDisplay() : nullptr;
  if (!display)
    return false;
  int queued;
  {
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    queued = XEventsQueued(display, QueuedAlready);
  }
  if (queued <= 0)
    return false;
  // The reader JUCE registered for the connection: it takes every event queued.
  juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(ConnectionNumber(display));
  return true;
}

void QueuedXEvents::timerCallback() { dispatch(); }

}  // namespace gui
}  // namespace orv
