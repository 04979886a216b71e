#pragma once

// An HTTP server on 127.0.0.1 that plays the maker's site for the update check: it answers
// every connection in one of a few ways and counts the connections.

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "orv/app/Site.h"
#include "orv/util/net/Socket.h"

namespace orv {
namespace test {

class VersionServer {
 public:
  enum Mode {
    WHOLE,    // sends `reply` and closes
    TRICKLE,  // a status line, then a digit every 500 ms for ever
    SILENT,   // accepts and sends nothing
  };

  VersionServer() {
    listener_.createListener(0, "127.0.0.1");
    app::WebSite site;
    site.host = "127.0.0.1";
    site.port = listener_.getBoundPort();
    app::setWebSite(site);
    thread_ = std::thread([this] { serve(); });
  }

  ~VersionServer() {
    stop_ = true;
    thread_.join();
    app::setWebSite(app::WebSite());
  }

  // Answers with the version file `text` (status 200), or with a bare `status`.
  void setText(const std::string& text, int status = 200) {
    const std::lock_guard<std::mutex> lock(mutex_);
    mode_ = WHOLE;
    reply_ = "HTTP/1.0 " + std::to_string(status) + " X\r\nContent-Type: text/plain\r\n\r\n" +
             (status == 200 ? text : std::string());
    delayMs_ = 0;
  }
  // Answers with `reply` as it stands, status line and headers included.
  void setReply(const std::string& reply) {
    const std::lock_guard<std::mutex> lock(mutex_);
    mode_ = WHOLE;
    reply_ = reply;
    delayMs_ = 0;
  }
  void setMode(Mode mode) {
    const std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
  }
  // The reply waits this long after the request.
  void setDelay(int milliseconds) {
    const std::lock_guard<std::mutex> lock(mutex_);
    delayMs_ = milliseconds;
  }

  int connections() const { return connections_; }
  std::string lastRequest() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return request_;
  }

 private:
  // Waits up to `milliseconds` for the client, in short slices; false when it closed or the
  // server stops.
  bool clientStillThere(juce::StreamingSocket* client, int milliseconds) {
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (!stop_ && juce::Time::getMillisecondCounter() < end) {
      if (client->waitUntilReady(true, 20) == 1) {
        char c;
        if (client->read(&c, 1, false) <= 0)
          return false;
      }
    }
    return !stop_;
  }

  void answer(juce::StreamingSocket* client) {
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos && !stop_ &&
           client->waitUntilReady(true, 1000) == 1) {
      const int got = client->read(buffer, sizeof buffer, false);
      if (got <= 0)
        break;
      request.append(buffer, static_cast<size_t>(got));
    }
    Mode mode;
    std::string reply;
    int delay;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      request_ = request;
      mode = mode_;
      reply = reply_;
      delay = delayMs_;
    }
    if (delay > 0 && !clientStillThere(client, delay))
      return;
    if (mode == WHOLE) {
      util::net::sendAll(client, reply);
    } else if (mode == TRICKLE) {
      const std::string head = "HTTP/1.0 200 OK\r\n\r\n8";
      util::net::sendAll(client, head);
      while (clientStillThere(client, 500) && util::net::sendAll(client, "1")) {
      }
    } else {
      clientStillThere(client, 60000);
    }
  }

  void serve() {
    while (!stop_) {
      if (listener_.waitUntilReady(true, 20) != 1)
        continue;
      std::unique_ptr<juce::StreamingSocket> client(listener_.waitForNextConnection());
      if (!client)
        continue;
      ++connections_;
      answer(client.get());
      client->close();
    }
  }

  juce::StreamingSocket listener_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  Mode mode_ = WHOLE;
  std::string reply_;
  std::string request_;
  int delayMs_ = 0;
};

}  // namespace test
}  // namespace orv
