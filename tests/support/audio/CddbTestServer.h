#pragma once

// A CDDB server for the tests, on 127.0.0.1 at a free port: it answers each connection from a
// script and records the command lines it received.

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orv {
namespace test {

// How a reply is cut into the pieces that are sent one after the other.
enum class Pieces {
  WHOLE,
  EVERY_BYTE,
  BETWEEN_CR_AND_LF,       // "\r" ends one piece, "\n" begins the next
  INSIDE_UTF8_CHARACTERS,  // each multi-byte character is cut after its first byte
  RANDOM,
};

std::vector<std::string> cut(const std::string& text, Pieces pieces);

class CddbTestServer;

// One accepted connection, as the script sees it.
class Session {
 public:
  Session(juce::StreamingSocket* socket, CddbTestServer* server)
      : socket_(socket), server_(server) {}

  // Sends `text` in pieces, with a short pause after each so that they arrive apart; false
  // once the client is gone.
  bool send(const std::string& text, Pieces pieces = Pieces::WHOLE);

  // The next command line without its ending; false when the client closed the connection or
  // the server is stopping.
  bool readLine(std::string* line);

  // Whether the server is being stopped.
  bool stopping() const;

  // Closes the connection with a reset instead of an orderly close.
  void reset();

  juce::StreamingSocket* socket() { return socket_; }

 private:
  juce::StreamingSocket* socket_;
  CddbTestServer* server_;
  std::string pending_;
};

class CddbTestServer : public juce::Thread {
 public:
  using Script = std::function<void(Session&)>;

  explicit CddbTestServer(Script script);
  ~CddbTestServer() override;

  int port() const { return port_; }
  int connections() const;
  std::vector<std::string> commands() const;

  void run() override;

  // A script that sends `greeting` and then answers each command with its reply from
  // `replies` ("500 Unrecognized command." for others), every reply cut into `pieces`.
  static Script answering(const std::string& greeting,
                          const std::map<std::string, std::string>& replies,
                          Pieces pieces = Pieces::WHOLE);

 private:
  friend class Session;
  void recordCommand(const std::string& line);

  juce::StreamingSocket listener_;
  int port_ = 0;
  Script script_;
  mutable std::mutex lock_;
  int connections_ = 0;
  std::vector<std::string> commands_;
};

}  // namespace test
}  // namespace orv
