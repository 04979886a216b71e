#include "orv/app/HandOver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <glog/logging.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "orv/base/Text.h"

namespace orv {
namespace app {
namespace {

// The socket this process bound, its listener, and the lock on the data directory that this
// process holds while it runs.
struct Listening {
  // A process that ends through exit() while the listener still runs (Xlib's end of a lost
  // display, a library's fatal error) stops it here rather than in std::terminate.
  ~Listening() { stop(); }

  // Stops the thread, removes the socket and lets the data directory go.
  void stop() {
    if (thread.joinable()) {
      const char byte = 0;
      while (::write(stopPipe[1], &byte, 1) < 0 && errno == EINTR) {
      }
      thread.join();
    }
    for (int& fd : stopPipe) {
      if (fd >= 0)
        ::close(fd);
      fd = -1;
    }
    if (socket >= 0) {
      ::close(socket);
      socket = -1;
      ::unlink(path.c_str());
    }
    if (directoryLock >= 0) {
      ::close(directoryLock);
      directoryLock = -1;
    }
  }

  int socket = -1;
  int stopPipe[2] = {-1, -1};
  std::string path;
  std::thread thread;
  int directoryLock = -1;
};

Listening& listening() {
  static Listening state;
  return state;
}

// A directory of this user's alone: made with mode 0700, and checked to be a real directory
// (no link) owned by the user that nobody else may enter. *why tells what is wrong with it.
bool isPrivateDirectory(const std::string& path, bool create, std::string* why) {
  if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = std::string("can't be made: ") + std::strerror(errno);
    return false;
  }
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  if (S_ISLNK(status.st_mode))
    *why = "it is a link";
  else if (!S_ISDIR(status.st_mode))
    *why = "it is not a directory";
  else if (status.st_uid != ::getuid())
    *why = "another user owns it";
  else if (status.st_mode & 077)
    *why = "other users may use it";
  else
    return true;
  return false;
}

bool makeAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof(address->sun_path))
    return false;
  std::memcpy(address->sun_path, path.c_str(), path.size());
  return true;
}

// Waits for `events` on `fd` until `deadline` (juce::Time::getMillisecondCounter()); false at
// the deadline or on an error.
bool waitFor(int fd, short events, juce::uint32 deadline) {
  for (;;) {
    const juce::uint32 now = juce::Time::getMillisecondCounter();
    if (now >= deadline)
      return false;
    pollfd p{fd, events, 0};
    const int result = ::poll(&p, 1, static_cast<int>(deadline - now));
    if (result > 0)
      return true;
    if (result == 0 || errno != EINTR)
      return false;
  }
}

// Reads up to and without the first newline, at most `limit` bytes in all, until `deadline`.
bool readLine(int fd, int limit, juce::uint32 deadline, std::string* line) {
  line->clear();
  char c;
  while (static_cast<int>(line->size()) < limit) {
    if (!waitFor(fd, POLLIN, deadline))
      return false;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    if (c == '\n')
      return true;
    line->push_back(c);
  }
  return false;
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool peerIsThisUser(int fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
         credentials.uid == ::getuid();
}

// A later launch's connection, heard until its line is complete or its deadline passes.
struct Connection {
  int fd;
  juce::uint32 deadline;
  std::string line;
};

// Hands a complete line to the application and tells the launch "ok"; false, logged, for a
// line that is no hand-over.
bool handle(int fd, const std::string& line) {
  juce::String path;
  if (!HandOver::pathOfLine(line, &path))
    return false;
  juce::MessageManager::callAsync([path] {
    if (auto* application = juce::JUCEApplicationBase::getInstance())
      application->anotherInstanceStarted(path);
  });
  writeAll(fd, "ok\n");
  return true;
}

// Reads what the connection has; true once it is done with (answered, refused or closed).
bool readSome(Connection* connection) {
  char buffer[512];
  for (;;) {
    const ssize_t n = ::recv(connection->fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return false;
    if (n <= 0) {
      LOG(ERROR) << "Hand-over refused: the connection ended before its line";
      return true;
    }
    const char* newline = static_cast<const char*>(std::memchr(buffer, '\n', size_t(n)));
    const size_t take = newline ? size_t(newline - buffer) : size_t(n);
    if (connection->line.size() + take >= size_t(HandOver::MAX_LINE)) {
      LOG(ERROR) << "Hand-over refused: no complete line of at most " << HandOver::MAX_LINE
                 << " bytes";
      return true;
    }
    connection->line.append(buffer, take);
    if (newline) {
      handle(connection->fd, connection->line);
      return true;
    }
  }
}

// Hears every later launch at once, each until its own deadline, so that none waits for
// another; the oldest connection goes when too many are open.
void listen(int socket, int stop) {
  std::vector<Connection> connections;
  std::vector<pollfd> polled;
  for (;;) {
    const juce::uint32 now = juce::Time::getMillisecondCounter();
    int timeout = -1;
    for (auto c = connections.begin(); c != connections.end();) {
      if (now >= c->deadline) {
        LOG(ERROR) << "Hand-over refused: no complete line within " << HandOver::READ_TIMEOUT_MS
                   << " ms";
        ::close(c->fd);
        c = connections.erase(c);
        continue;
      }
      const int left = static_cast<int>(c->deadline - now);
      timeout = timeout < 0 ? left : std::min(timeout, left);
      ++c;
    }
    polled.assign({{socket, POLLIN, 0}, {stop, POLLIN, 0}});
    for (const Connection& c : connections)
      polled.push_back({c.fd, POLLIN, 0});
    if (::poll(polled.data(), polled.size(), timeout) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    if (polled[1].revents)
      break;
    // The connections first: the vector may grow below.
    size_t kept = 0;
    for (size_t i = 0; i < connections.size(); ++i) {
      if (polled[i + 2].revents && readSome(&connections[i]))
        ::close(connections[i].fd);
      else
        connections[kept++] = connections[i];
    }
    connections.resize(kept);
    if (!(polled[0].revents & POLLIN))
      continue;
    const int fd = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
      continue;
    if (!peerIsThisUser(fd)) {
      LOG(ERROR) << "Hand-over refused: the peer is another user";
      ::close(fd);
      continue;
    }
    if (connections.size() >= HandOver::MAX_CONNECTIONS) {
      LOG(ERROR) << "Hand-over refused: more than " << HandOver::MAX_CONNECTIONS
                 << " launches connected at once";
      ::close(connections.front().fd);
      connections.erase(connections.begin());
    }
    connections.push_back(
        {fd, juce::Time::getMillisecondCounter() + HandOver::READ_TIMEOUT_MS, {}});
  }
  for (const Connection& c : connections)
    ::close(c.fd);
}

// Sends the line and waits for the answer.
HandOver::Result handOver(int fd, const juce::String& path) {
  if (!writeAll(fd, toBytes(path) + "\n"))
    return HandOver::NO_ANSWER;
  std::string answer;
  if (readLine(fd, 3, juce::Time::getMillisecondCounter() + HandOver::ANSWER_TIMEOUT_MS, &answer) &&
      answer == "ok")
    return HandOver::HANDED_OVER;
  return HandOver::NO_ANSWER;
}

}  // namespace

bool HandOver::pathOfLine(const std::string& line, juce::String* path) {
  // No path the system opens is longer; a longer argument would only cost time to take apart.
  if (line.size() >= size_t(MAX_LINE)) {
    LOG(ERROR) << "Hand-over refused: longer than " << MAX_LINE - 1 << " bytes";
    return false;
  }
  if (line.find('\0') != std::string::npos) {
    LOG(ERROR) << "Hand-over refused: a zero byte in the line";
    return false;
  }
  *path = toJuce(line);
  if (path->isNotEmpty() && !path->startsWithChar('/')) {
    LOG(ERROR) << "Hand-over refused: not an absolute path";
    return false;
  }
  return true;
}

juce::File HandOver::socketFile(const juce::File& appDirectory) {
  std::string directory, why;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') {
    directory = runtime;
    if (!isPrivateDirectory(directory, false, &why)) {
      LOG(WARNING) << "XDG_RUNTIME_DIR " << directory << " is not private (" << why
                   << "): the temporary directory is used";
      directory.clear();
    }
  }
  if (directory.empty()) {
    directory = (juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName() +
                 "/dravonel-" + juce::String(static_cast<int>(::getuid())))
                    .toStdString();
    if (!isPrivateDirectory(directory, true, &why)) {
      LOG(ERROR) << "Refused " << directory << " for the single-instance socket: " << why;
      return {};
    }
  }
  const juce::String hash = juce::String::toHexString(appDirectory.getFullPathName().hashCode64());
  return juce::File(juce::String(directory) + "/dravonel-" + hash + ".socket");
}

HandOver::Result HandOver::claim(const juce::File& appDirectory, const juce::String& path) {
  if (path.containsChar('\n')) {
    LOG(ERROR) << "A file name with a line break can't be handed over";
  }
  const juce::File file = socketFile(appDirectory);
  sockaddr_un address;
  if (file == juce::File() || !makeAddress(file.getFullPathName().toStdString(), &address)) {
    // Without a socket no later launch can reach this one; the lock still keeps a second
    // instance off the data directory.
    LOG(ERROR) << "No private directory for the single-instance socket: later launches can't "
                  "hand their files over";
    return lockDataDirectory(appDirectory) ? RUN : REFUSED;
  }
  const std::string socketPath = file.getFullPathName().toStdString();

  // Claims run one at a time, so that two launches never both take the socket for stale.
  const std::string lockPath = socketPath + ".lock";
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    if (lock >= 0)
      ::close(lock);
    LOG(ERROR) << "Can't lock " << lockPath;
    return lockDataDirectory(appDirectory) ? RUN : REFUSED;
  }

  Result result = RUN;
  const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (peer >= 0 &&
      ::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    result = handOver(peer, path.containsChar('\n') ? juce::String() : path);
  } else if (!lockDataDirectory(appDirectory)) {
    // An instance runs on the data directory, heard at another socket.
    result = REFUSED;
  } else {
    // Nobody listens there: whatever is left of an earlier run goes.
    ::unlink(socketPath.c_str());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket >= 0 &&
        ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        ::listen(socket, 64) == 0) {
      listening().socket = socket;
      listening().path = socketPath;
    } else {
      LOG(ERROR) << "Can't listen at " << socketPath << ": " << std::strerror(errno);
      if (socket >= 0)
        ::close(socket);
    }
  }
  if (peer >= 0)
    ::close(peer);
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return result;
}

bool HandOver::lockDataDirectory(const juce::File& appDirectory) {
  Listening& state = listening();
  if (state.directoryLock >= 0)
    return true;
  if (!appDirectory.isDirectory() && appDirectory.createDirectory().failed()) {
    LOG(ERROR) << "Can't make the data directory " << appDirectory.getFullPathName();
    return true;
  }
  const std::string directory = appDirectory.getFullPathName().toStdString();
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    LOG(ERROR) << "Can't open the data directory " << directory << ": " << std::strerror(errno);
    return true;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    LOG(ERROR) << "Another instance runs on the data directory " << directory
               << " and can't be reached";
    ::close(fd);
    return false;
  }
  state.directoryLock = fd;
  return true;
}

void HandOver::startListening() {
  Listening& state = listening();
  if (state.socket < 0 || state.thread.joinable())
    return;
  if (::pipe2(state.stopPipe, O_CLOEXEC) != 0)
    return;
  state.thread = std::thread(&listen, state.socket, state.stopPipe[0]);
}

void HandOver::stopListening() { listening().stop(); }

}  // namespace app
}  // namespace orv
