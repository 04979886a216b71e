#pragma once

// Bounded waits and writes on a client socket, for the program's few plain TCP exchanges.

#include <juce_core/juce_core.h>

#include <string>

namespace orv {
namespace util {
namespace net {

// The longest single wait, so that a thread asked to stop soon notices.
const int WAIT_SLICE_MS = 100;

enum class Wait { READY, TIMED_OUT, STOPPED, FAILED };

// Waits until the socket has data to read (or has been closed by the peer), in waits of at most
// WAIT_SLICE_MS, until the millisecond counter reaches `until`. STOPPED as soon as the calling
// thread is asked to exit.
Wait waitForData(juce::StreamingSocket* socket, juce::uint32 until);

// Writes all of `bytes`; a peer that has gone away gives false, never SIGPIPE.
bool sendAll(juce::StreamingSocket* socket, const std::string& bytes);

}  // namespace net
}  // namespace util
}  // namespace orv
