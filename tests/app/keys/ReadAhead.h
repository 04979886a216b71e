#pragma once

namespace orv {
namespace test {

// Waits on JUCE's own X connection for the server to answer, as JUCE does when it checks for
// a finished paint: the events the server sent before the answer go into Xlib's queue, and the
// connection's socket has nothing more to read. Message thread.
void readXEventsAheadOfJuce();

}  // namespace test
}  // namespace orv
