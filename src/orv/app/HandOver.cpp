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

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "orv/base/Text.h"

namespace orv {
namespace app {
namespace {

// The socket this process bound, and its listener.
struct Listening {
  int socket = -1;
  int stopPipe[2] = {-1, -1};
  std::string path;
  std::thread thread;
};

Listening& listening() {
  static Listening state;
  return state;
}

// A directory of this user's alone: made with mode 0700, and checked to be a real directory
// (no link) owned by the user that nobody else may enter.
bool isPrivateDirectory(const std::string& path, bool create) {
  if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return false;
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0)
    return false;
  return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && !(status.st_mode & 077);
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

// One later launch: its line is handed to the application, and it is told "ok".
void serve(int connection) {
  if (!peerIsThisUser(connection)) {
    LOG(ERROR) << "Hand-over refused: the peer is another user";
    return;
  }
  std::string line;
  if (!readLine(connection, HandOver::MAX_LINE,
                juce::Time::getMillisecondCounter() + HandOver::READ_TIMEOUT_MS, &line)) {
    LOG(ERROR) << "Hand-over refused: no complete line of at most " << HandOver::MAX_LINE
               << " bytes";
    return;
  }
  const juce::String path = toJuce(line);
  if (path.isNotEmpty() && !path.startsWithChar('/')) {
    LOG(ERROR) << "Hand-over refused: not an absolute path";
    return;
  }
  juce::MessageManager::callAsync([path] {
    if (auto* application = juce::JUCEApplicationBase::getInstance())
      application->anotherInstanceStarted(path);
  });
  writeAll(connection, "ok\n");
}

void listen(int socket, int stop) {
  for (;;) {
    pollfd p[2] = {{socket, POLLIN, 0}, {stop, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    if (p[1].revents)
      return;
    if (!(p[0].revents & POLLIN))
      continue;
    const int connection = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
      continue;
    serve(connection);
    ::close(connection);
  }
}

// Sends the line and waits for the answer.
HandOver::Result handOver(int fd, const juce::String& path) {
  if (!writeAll(fd, path.toStdString() + "\n"))
    return HandOver::NO_ANSWER;
  std::string answer;
  if (readLine(fd, 3, juce::Time::getMillisecondCounter() + HandOver::ANSWER_TIMEOUT_MS, &answer) &&
      answer == "ok")
    return HandOver::HANDED_OVER;
  return HandOver::NO_ANSWER;
}

}  // namespace

juce::File HandOver::socketFile(const juce::File& appDirectory) {
  std::string directory;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') {
    directory = runtime;
    if (!isPrivateDirectory(directory, false))
      directory.clear();
  }
  if (directory.empty()) {
    directory = (juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName() +
                 "/dravonel-" + juce::String(static_cast<int>(::getuid())))
                    .toStdString();
    if (!isPrivateDirectory(directory, true))
      return {};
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
    LOG(ERROR) << "No private directory for the single-instance socket";
    return RUN;
  }
  const std::string socketPath = file.getFullPathName().toStdString();

  // Claims run one at a time, so that two launches never both take the socket for stale.
  const std::string lockPath = socketPath + ".lock";
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    if (lock >= 0)
      ::close(lock);
    LOG(ERROR) << "Can't lock " << lockPath;
    return RUN;
  }

  Result result = RUN;
  const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (peer >= 0 &&
      ::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    result = handOver(peer, path.containsChar('\n') ? juce::String() : path);
  } else {
    // Nobody listens there: whatever is left of an earlier run goes.
    ::unlink(socketPath.c_str());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket >= 0 &&
        ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        ::listen(socket, 16) == 0) {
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

void HandOver::startListening() {
  Listening& state = listening();
  if (state.socket < 0 || state.thread.joinable())
    return;
  if (::pipe2(state.stopPipe, O_CLOEXEC) != 0)
    return;
  state.thread = std::thread(&listen, state.socket, state.stopPipe[0]);
}

void HandOver::stopListening() {
  Listening& state = listening();
  if (state.thread.joinable()) {
    const char stop = 0;
    while (::write(state.stopPipe[1], &stop, 1) < 0 && errno == EINTR) {
    }
    state.thread.join();
  }
  for (int& fd : state.stopPipe) {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
  if (state.socket >= 0) {
    ::close(state.socket);
    state.socket = -1;
    ::unlink(state.path.c_str());
  }
}

}  // namespace app
}  // namespace orv
