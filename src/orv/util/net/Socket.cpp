#include "orv/util/net/Socket.h"

#include <sys/socket.h>

#include <algorithm>

namespace orv {
namespace util {
namespace net {

Wait waitForData(juce::StreamingSocket* socket, juce::uint32 until) {
  if (!socket->isConnected())
    return Wait::FAILED;
  for (;;) {
    if (juce::Thread::currentThreadShouldExit())
      return Wait::STOPPED;
    const int left = static_cast<int>(until - juce::Time::getMillisecondCounter());
    if (left <= 0)
      return Wait::TIMED_OUT;
    const int ready = socket->waitUntilReady(true, std::min(left, WAIT_SLICE_MS));
    if (ready == 1)
      return Wait::READY;
    if (ready < 0)
      return Wait::FAILED;
  }
}

bool sendAll(juce::StreamingSocket* socket, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL: a peer that has gone away must not raise SIGPIPE, which would end the
    // program.
    const auto written = ::send(socket->getRawSocketHandle(), bytes.data() + sent,
                                bytes.size() - sent, MSG_NOSIGNAL);
    if (written <= 0)
      return false;
    sent += static_cast<size_t>(written);
  }
  return true;
}

}  // namespace net
}  // namespace util
}  // namespace orv
