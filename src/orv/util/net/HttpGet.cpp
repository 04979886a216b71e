#include "orv/util/net/HttpGet.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "orv/util/net/Socket.h"

namespace orv {
namespace util {
namespace net {
namespace {

bool isPlain(const juce::String& text) {
  for (auto c : text)
    if (c <= 0x20 || c > 0x7e)
      return false;
  return true;
}

// The first address of `host` as text, looked up without blocking past `until` or a stop
// request (a plain lookup can take the resolver's own time-outs, many seconds). Empty on failure.
juce::String resolve(const juce::String& host, juce::uint32 until, juce::String* error) {
  struct Lookup {
    std::string name;
    addrinfo hints{};
    gaicb request{};
  };
  auto* lookup = new Lookup;
  lookup->name = host.toStdString();
  lookup->hints.ai_family = AF_UNSPEC;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->request.ar_name = lookup->name.c_str();
  lookup->request.ar_request = &lookup->hints;
  gaicb* list[] = {&lookup->request};
  if (::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
    delete lookup;
    *error = "Couldn't look up " + host;
    return {};
  }
  int status;
  while ((status = ::gai_error(&lookup->request)) == EAI_INPROGRESS) {
    const int left = static_cast<int>(until - juce::Time::getMillisecondCounter());
    if (left <= 0 || juce::Thread::currentThreadShouldExit()) {
      // A lookup already running can't be cancelled: it finishes on its own and writes into
      // the request, which is then left to it.
      if (::gai_cancel(&lookup->request) == EAI_CANCELED)
        delete lookup;
      *error = left <= 0 ? "No address for " + host + " in time" : juce::String("Stopped");
      return {};
    }
    const timespec slice{0, static_cast<long>(std::min(left, WAIT_SLICE_MS)) * 1000000L};
    ::gai_suspend(list, 1, &slice);
  }
  juce::String address;
  if (status == 0 && lookup->request.ar_result) {
    // An IPv4 address when there is one: a machine without an IPv6 route is the commoner case.
    const addrinfo* found = lookup->request.ar_result;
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
    if (::inet_ntop(found->ai_family, raw, text, sizeof text))
      address = text;
  }
  if (lookup->request.ar_result)
    ::freeaddrinfo(lookup->request.ar_result);
  delete lookup;
  if (address.isEmpty())
    *error = "No address for " + host;
  return address;
}

// Splits a whole reply into its status and body.
void parse(const std::string& bytes, HttpReply* reply) {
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
  const juce::String statusLine =
      juce::String(bytes.substr(0, std::min(bytes.find('\n'), headerEnd))).trimEnd();
  if (!statusLine.startsWith("HTTP/1.")) {
    reply->error = "Not an HTTP reply: " + statusLine.substring(0, 80);
    return;
  }
  reply->status = statusLine.fromFirstOccurrenceOf(" ", false, false).getIntValue();
  reply->body = bytes.substr(bodyStart);
  if (reply->status != 200)
    reply->error = "HTTP status " + juce::String(reply->status);
}

}  // namespace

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
  if (!socket.connect(address, request.port, std::max(1, remaining()))) {
    reply.error = "Couldn't connect to " + where;
    return reply;
  }
  const std::string get = "GET " + request.path.toStdString() +
                          " HTTP/1.0\r\nHost: " + request.host.toStdString() +
                          "\r\nConnection: close\r\n\r\n";
  if (!sendAll(&socket, get)) {
    reply.error = "Couldn't send the request to " + where;
    return reply;
  }

  const size_t limit = static_cast<size_t>(std::max(0, request.maxReplyBytes));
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
  parse(std::string(bytes.data(), size), &reply);
  return reply;
}

}  // namespace net
}  // namespace util
}  // namespace orv
