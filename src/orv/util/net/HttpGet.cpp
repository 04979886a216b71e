/*
 * Fetches one path from a host with a single GET and returns status, body and error text together.
 * httpGet checks the request, looks up the host, connects, sends, collects bytes until the server
 * closes, and hands them to parseHttpReply. A step that fails sets the error and ends the request
 * there. The deadline is fixed at the start and passed on, so time spent on the lookup is missing
 * from the later steps.
 */
#include "orv/util/net/HttpGet.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "orv/base/Text.h"
#include "orv/util/net/Socket.h"

namespace orv {
namespace util {
namespace net {
namespace {

// Keeps blanks and line breaks out of the request text, where they would end the path or start
// another header. An empty text passes.
bool isPlain(const juce::String& text) {
  for (auto c : text)
    if (c <= 0x20 || c > 0x7e)
      return false;
  return true;
}

// The first address in `found` as text, an IPv4 one when there is one: a machine without an
// IPv6 route is the commoner case.
juce::String firstAddress(const addrinfo* found) {
  for (const addrinfo* a = found; a; a = a->ai_next)
    if (a->ai_family == AF_INET) {
      found = a;
      break;
    }
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = found->ai_family == AF_INET6
                        ? static_cast<const void*>(
                              &reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_addr)
                        : static_cast<const void*>(
                              &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
  return ::inet_ntop(found->ai_family, raw, text, sizeof text) ? juce::String(text)
                                                               : juce::String();
}

// The first address of `host` as text, looked up without blocking past `until` or a stop
// request (a plain lookup can take the resolver's own time-outs, many seconds). Empty on failure.
//
// The lookup runs on a thread of its own, which is left to finish by itself when the caller
// gives up: a lookup under way can't be cancelled.
juce::String resolve(const juce::String& host, juce::uint32 until, juce::String* error) {
  struct Lookup {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    juce::String address;
  };
  // Shared by both threads, because either may be the last to use it: the caller may return while
  // the lookup still runs. The host name is copied into the thread for the same reason.
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, name = host.toStdString()] {
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* found = nullptr;
      juce::String address;
      if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0 && found)
        address = firstAddress(found);
      if (found)
        ::freeaddrinfo(found);
      std::lock_guard<std::mutex> hold(lookup->lock);
      lookup->address = address;
      lookup->finished = true;
      lookup->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    *error = "Couldn't look up " + host;
    return {};
  }
  std::unique_lock<std::mutex> hold(lookup->lock);
  while (!lookup->finished) {
    // The unsigned difference stays right when the counter wraps: until = 50 and a counter of
    // 4294967246 give 100. A deadline just passed turns negative in the cast.
    const int left = static_cast<int>(until - juce::Time::getMillisecondCounter());
    if (left <= 0 || juce::Thread::currentThreadShouldExit()) {
      *error = left <= 0 ? "No address for " + host + " in time" : juce::String("Stopped");
      return {};
    }
    // Gives up the lock while waiting, so the lookup thread can store its result; the loop tests
    // `finished` again after a slice or a spurious wake-up.
    lookup->done.wait_for(hold, std::chrono::milliseconds(std::min(left, WAIT_SLICE_MS)));
  }
  if (lookup->address.isEmpty())
    *error = "No address for " + host;
  return lookup->address;
}

// Whether `line` is "HTTP/1.<digit> <three digits>", alone or followed by a blank and more.
bool isStatusLine(const std::string& line) {
  const auto digit = [&line](size_t i) {
    return i < line.size() && line[i] >= '0' && line[i] <= '9';
  };
  return line.compare(0, 7, "HTTP/1.") == 0 && digit(7) && line.size() >= 12 && line[8] == ' ' &&
         digit(9) && digit(10) && digit(11) && (line.size() == 12 || line[12] == ' ');
}

}  // namespace

void parseHttpReply(const std::string& bytes, HttpReply* reply) {
  size_t headerEnd = bytes.find("\r\n\r\n");
  size_t bodyStart = headerEnd + 4;
  if (headerEnd == std::string::npos) {
    headerEnd = bytes.find("\n\n");
    bodyStart = headerEnd + 2;
  }
  if (headerEnd == std::string::npos) {
    reply->error = "No end of the reply's headers";
    return;
  }
  // With no further header the first "\n" lies behind headerEnd: in "HTTP/1.0 200 OK\r\n\r\n" it
  // is at 16 and headerEnd at 15. Otherwise the cut can leave a "\r", removed next.
  std::string statusLine = bytes.substr(0, std::min(bytes.find('\n'), headerEnd));
  if (!statusLine.empty() && statusLine.back() == '\r')
    statusLine.pop_back();
  if (!isStatusLine(statusLine)) {
    reply->error = "Not an HTTP reply: " + shown(toJuce(statusLine.substr(0, 80)));
    return;
  }
  // Can't throw: isStatusLine has found three digits at 9 to 11.
  reply->status = std::stoi(statusLine.substr(9, 3));
  reply->body = bytes.substr(bodyStart);
  if (reply->status != 200)
    reply->error = "HTTP status " + juce::String(reply->status);
}

HttpReply httpGet(const HttpRequest& request) {
  HttpReply reply;
  const juce::uint32 deadline = juce::Time::getMillisecondCounter() +
                                static_cast<juce::uint32>(std::max(0, request.totalTimeoutMs));
  const auto remaining = [&] {
    return static_cast<int>(deadline - juce::Time::getMillisecondCounter());
  };
  const juce::String where = request.host + ":" + juce::String(request.port);
  if (!isPlain(request.host) || !isPlain(request.path) || !request.path.startsWithChar('/')) {
    reply.error = "Won't ask for " + where + request.path;
    return reply;
  }

  const juce::String address = resolve(request.host, deadline, &reply.error);
  if (address.isEmpty())
    return reply;
  juce::StreamingSocket socket;
  // Connects to the address already found, so no second lookup can block. The first may have used
  // up the time, so at least 1 ms is asked for.
  if (!socket.connect(address, request.port, std::max(1, remaining()))) {
    reply.error = "Couldn't connect to " + where;
    return reply;
  }
  // HTTP/1.0 and "Connection: close" make the server's closing the end of the reply, which the
  // read loop depends on.
  const std::string get = "GET " + request.path.toStdString() +
                          " HTTP/1.0\r\nHost: " + request.host.toStdString() +
                          "\r\nConnection: close\r\n\r\n";
  if (!sendAll(&socket, get)) {
    reply.error = "Couldn't send the request to " + where;
    return reply;
  }

  const size_t limit = static_cast<size_t>(std::max(0, request.maxReplyBytes));
  // With a limit of 4096 there is room for 4097 bytes. The loop leaves as soon as size passes the
  // limit, so a read is never asked for 0 bytes, whose result of 0 would look like a closed
  // connection.
  std::vector<char> bytes(limit + 1);
  size_t size = 0;
  for (;;) {
    const Wait wait = waitForData(&socket, deadline);
    if (wait == Wait::STOPPED) {
      reply.error = "Stopped";
      return reply;
    }
    if (wait == Wait::TIMED_OUT) {
      reply.error = "No whole reply from " + where + " within " +
                    juce::String(request.totalTimeoutMs) + " ms";
      return reply;
    }
    if (wait == Wait::FAILED) {
      reply.error = "Socket wait error";
      return reply;
    }
    // Cleared, since errno tells what a read of 0 bytes means: closed, or nothing there yet. An
    // old EAGAIN would keep the loop going after the close.
    errno = 0;
    // One byte more than allowed tells a reply that is too long.
    const int got = socket.read(bytes.data() + size, static_cast<int>(bytes.size() - size), false);
    if (got == 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
      break;  // closed: the reply is complete
    if (got < 0) {
      reply.error = "Socket read error";
      return reply;
    }
    size += static_cast<size_t>(got);
    reply.bytesRead = size;
    if (size > limit) {
      reply.error = "Reply longer than " + juce::String(request.maxReplyBytes) + " bytes";
      return reply;
    }
  }
  parseHttpReply(std::string(bytes.data(), size), &reply);
  return reply;
}

}  // namespace net
}  // namespace util
}  // namespace orv
