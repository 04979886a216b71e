#pragma once

// A plain HTTP/1.0 GET over a socket, bounded in time and size and stopped at once when the
// calling thread is asked to exit.

#include <juce_core/juce_core.h>

#include <string>

namespace orv {
namespace util {
namespace net {

struct HttpRequest {
  juce::String host;
  int port = 80;
  juce::String path = "/";    // sent as it is: plain printable ASCII only
  int totalTimeoutMs = 2000;  // connecting, sending and reading together
  int maxReplyBytes = 4096;   // status line, headers and body together
};

struct HttpReply {
  int status = 0;  // 0 when no status line came
  std::string body;
  juce::String error;  // empty when a whole reply came
  size_t bytesRead = 0;

  bool ok() const { return error.isEmpty() && status == 200; }
};

// Sends "GET <path> HTTP/1.0" and reads the reply until the server closes the connection. A
// reply longer than maxReplyBytes, or not complete within totalTimeoutMs, is an error; so is a
// stop request of the calling thread.
HttpReply httpGet(const HttpRequest& request);

// Splits a whole reply into its status and body: the status line must be "HTTP/1.x nnn", in
// ASCII; anything else, or no end of the headers, is an error of *reply.
void parseHttpReply(const std::string& bytes, HttpReply* reply);

}  // namespace net
}  // namespace util
}  // namespace orv
