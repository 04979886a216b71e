#pragma once

// X events that wait in Xlib's queue, handed to JUCE.
//
// JUCE reads its X connection only when the connection's socket becomes readable, and then
// takes every event queued. An X call that waits for something from the server (JUCE's check
// for a finished paint, a pointer query, an atom's name) reads the events that arrived with it
// into Xlib's queue as well, and leaves the socket empty: those events wait until the server
// sends another one. On a window that nothing else happens to, a key press would wait for ever
// (a Ctrl+Q typed as playback stops did nothing until the next key).

#include <juce_gui_basics/juce_gui_basics.h>

namespace orv {
namespace gui {

// While it exists, looks at Xlib's queue every PERIOD_MS on the message thread and lets JUCE
// read what it holds. Looking costs no trip to the server. Message thread.
class QueuedXEvents : private juce::Timer {
 public:
  static const int PERIOD_MS = 20;

  QueuedXEvents();
  ~QueuedXEvents() override;

  // Hands the queued events to JUCE now, if there are any; whether there were.
  static bool dispatch();

 private:
  void timerCallback() override;
};

}  // namespace gui
}  // namespace orv
