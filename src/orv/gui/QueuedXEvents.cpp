// First: JUCE declares its X11 window system, and the display it talks to, only with the X
// headers, whose macros (None, Bool, Status) clash with names elsewhere in the program.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "orv/gui/QueuedXEvents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>

// JUCE's own event loop, which calls the reader of a file descriptor.
#include <juce_events/native/juce_linux_EventLoopInternal.h>
// Xlib's converters from the wire's events to its own, which fill its queue.
#include <X11/Xlibint.h>

namespace orv {
namespace gui {
namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// The core events and those of the extensions; generic events have converters of their own
// that JUCE does not ask for.
constexpr int EVENT_TYPES = 128;
// 0 and 1 are errors and replies; 2 is KeyPress, whose macro JUCE takes back.
constexpr int FIRST_EVENT = 2;

// Whom an event taken into the queue asks for a look: set while the converters are wrapped.
std::atomic<juce::AsyncUpdater*> watcher{nullptr};
std::array<WireToEvent, EVENT_TYPES> converters{};
::Display* wrapped = nullptr;

::Display* jucesDisplay() {
  auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
  return system ? system->getDisplay() : nullptr;
}

class Looker : public juce::AsyncUpdater {
 public:
  void handleAsyncUpdate() override { QueuedXEvents::dispatch(); }
};

// Runs inside Xlib, on whichever thread reads the connection, with the display locked: it
// converts as before and, when the event goes into the queue, asks for a look. Posting a
// message makes no X call.
Bool convertAndAsk(Display* display, XEvent* event, xEvent* wire) {
  const int type = wire->u.u.type & 0x7f;
  const WireToEvent convert = converters[type];
  const Bool queued = convert ? convert(display, event, wire) : False;
  if (queued)
    if (juce::AsyncUpdater* w = watcher.load(std::memory_order_acquire))
      w->triggerAsyncUpdate();
  return queued;
}

}  // namespace

QueuedXEvents::QueuedXEvents() : looker_(std::make_unique<Looker>()) {
  // Opens JUCE's display, which the window would open anyway.
  ::Display* display = juce::XWindowSystem::getInstance()->getDisplay();
  if (!display || wrapped)
    return;
  watcher.store(looker_.get(), std::memory_order_release);
  for (int type = FIRST_EVENT; type < EVENT_TYPES; ++type) {
    if (type == GenericEvent)
      continue;
    converters[type] = XESetWireToEvent(display, type, &convertAndAsk);
  }
  wrapped = display;
  // What came before the converters were wrapped.
  looker_->triggerAsyncUpdate();
}

QueuedXEvents::~QueuedXEvents() {
  if (wrapped && watcher.load() == looker_.get()) {
    for (int type = FIRST_EVENT; type < EVENT_TYPES; ++type) {
      if (type == GenericEvent)
        continue;
      const WireToEvent current = XESetWireToEvent(wrapped, type, converters[type]);
      // A converter set over this one since stays.
      if (current != &convertAndAsk)
        XESetWireToEvent(wrapped, type, current);
    }
    // The converters run with the display locked, which XESetWireToEvent takes as well: none
    // runs any more.
    watcher.store(nullptr, std::memory_order_release);
    wrapped = nullptr;
  }
  looker_->cancelPendingUpdate();
}

bool QueuedXEvents::dispatch() {
  ::Display* display = jucesDisplay();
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

}  // namespace gui
}  // namespace orv
