#pragma once

// X events that wait in Xlib's queue, handed to JUCE.
//
// JUCE reads its X connection only when the connection's socket becomes readable, and then
// takes every event queued. An X call that waits for something from the server (JUCE's check
// for a finished paint, a pointer query, an atom's name) reads the events that arrived with it
// into Xlib's queue as well, and leaves the socket empty: those events wait until the server
// sends another one. On a window that nothing else happens to, a key press would wait for ever
// (a Ctrl+Q typed as playback stops did nothing until the next key).

#include <juce_events/juce_events.h>

#include <memory>

namespace orv {
namespace gui {

// While one exists, every event that Xlib takes off the connection into its queue asks for a
// look at the queue on the message thread, which lets JUCE read what waits there. Nothing
// wakes while no event arrives. Made and deleted on the message thread, with JUCE's display
// open.
class QueuedXEvents {
 public:
  QueuedXEvents();
  ~QueuedXEvents();

  // Hands the queued events to JUCE now, if there are any; whether there were.
  static bool dispatch();

 private:
  // Calls dispatch() on the message thread once per request.
  std::unique_ptr<juce::AsyncUpdater> looker_;

  JUCE_DECLARE_NON_COPYABLE(QueuedXEvents)
};

}  // namespace gui
}  // namespace orv
