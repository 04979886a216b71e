/*
 * Runs a loopback server that serves its clients one after another on a single thread. run()
 * accepts a connection, counts it and hands the script a Session, and the next client waits until
 * that script returns. A Session turns received bytes into recorded command lines and sends
 * replies in the pieces cut() makes. The count and the command list are shared with the thread
 * that queries them, so both are used under lock_.
 */
#include "support/audio/CddbTestServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <memory>

namespace orv {
namespace test {

std::vector<std::string> cut(const std::string& text, Pieces pieces) {
  std::vector<std::string> result;
  if (pieces == Pieces::WHOLE) {
    result.push_back(text);
    return result;
  }
  // The fixed seed makes RANDOM cut a given text at the same places on each call.
  juce::Random random(7);
  std::string piece;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    piece += text[i];
    const bool next = i + 1 < text.size();
    bool end = false;
    switch (pieces) {
      case Pieces::EVERY_BYTE: end = true; break;
      case Pieces::BETWEEN_CR_AND_LF: end = c == '\r' && next && text[i + 1] == '\n'; break;
      // Bytes from 0xc0 up lead a multi-byte character: for "é" (c3 a9) the piece ends after c3
      // and a9 starts the next.
      case Pieces::INSIDE_UTF8_CHARACTERS: end = c >= 0xc0; break;
      case Pieces::RANDOM: end = random.nextInt(40) == 0; break;
      case Pieces::WHOLE: break;
    }
    if (end) {
      result.push_back(piece);
      piece.clear();
    }
  }
  if (!piece.empty())
    result.push_back(piece);
  return result;
}

bool Session::send(const std::string& text, Pieces pieces) {
  for (const auto& piece : cut(text, pieces)) {
    // No SIGPIPE when the client has gone.
    if (::send(socket_->getRawSocketHandle(), piece.data(), piece.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(piece.size()))
      return false;
    // Together with TCP_NODELAY, set in run(), the pause keeps small pieces from being merged on
    // the way.
    if (pieces != Pieces::WHOLE)
      juce::Thread::sleep(2);
  }
  return true;
}

bool Session::readLine(std::string* line) {
  for (;;) {
    const auto end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      // Bytes after the newline stay for the next call: "a\nb\n" received at once gives "a", then
      // "b" without another read.
      pending_.erase(0, end + 1);
      server_->recordCommand(*line);
      return true;
    }
    if (stopping())
      return false;
    // The short timeout lets the loop notice a stop while the client is silent.
    const int ready = socket_->waitUntilReady(true, 20);
    if (ready < 0)
      return false;
    if (ready == 0)
      continue;
    char buffer[1024];
    const int got = socket_->read(buffer, sizeof buffer, false);
    if (got <= 0)
      return false;
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

bool Session::stopping() const { return server_->threadShouldExit(); }

void Session::reset() {
  // Linger with a zero timeout makes the close a reset, so it must be set before close().
  const linger hard{1, 0};
  setsockopt(socket_->getRawSocketHandle(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  socket_->close();
}

CddbTestServer::CddbTestServer(Script script)
    : juce::Thread("CddbTestServer"), script_(std::move(script)) {
  // Port 0: the system picks a free one.
  if (listener_.createListener(0, "127.0.0.1"))
    port_ = listener_.getBoundPort();
  // Started last, so port_ is settled before the thread exists and needs no lock.
  startThread();
}

CddbTestServer::~CddbTestServer() { stopThread(5000); }

int CddbTestServer::connections() const {
  std::lock_guard<std::mutex> lock(lock_);
  return connections_;
}

std::vector<std::string> CddbTestServer::commands() const {
  std::lock_guard<std::mutex> lock(lock_);
  return commands_;
}

void CddbTestServer::recordCommand(const std::string& line) {
  std::lock_guard<std::mutex> lock(lock_);
  commands_.push_back(line);
}

void CddbTestServer::run() {
  while (!threadShouldExit()) {
    if (listener_.waitUntilReady(true, 20) != 1)
      continue;
    std::unique_ptr<juce::StreamingSocket> client(listener_.waitForNextConnection());
    if (client == nullptr)
      continue;
    {
      // Released before the script runs, because readLine() takes lock_ again through
      // recordCommand().
      std::lock_guard<std::mutex> lock(lock_);
      ++connections_;
    }
    const int on = 1;
    setsockopt(client->getRawSocketHandle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Session session(client.get(), this);
    script_(session);
  }
}

CddbTestServer::Script CddbTestServer::answering(const std::string& greeting,
                                                 const std::map<std::string, std::string>& replies,
                                                 Pieces pieces) {
  // Captures copies, since the script outlives the arguments.
  return [=](Session& session) {
    session.send(greeting, pieces);
    std::string line;
    while (session.readLine(&line)) {
      // readLine() cuts only at '\n'; a remaining '\r' would defeat the exact lookup.
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      const auto reply = replies.find(line);
      session.send(reply == replies.end() ? "500 Unrecognized command.\r\n" : reply->second,
                   pieces);
    }
  };
}

}  // namespace test
}  // namespace orv
