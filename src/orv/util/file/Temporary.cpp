#include "orv/util/file/Temporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <glog/logging.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "orv/base/Text.h"
#include "orv/util/file/NativeFile.h"

namespace orv {
namespace util {
namespace file {
namespace {

// This computer's name as the names of temporaries carry it.
const std::string& hostName() {
  static const std::string name = [] {
    char buffer[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0 || buffer[0] == '\0')
      return std::string("localhost");
    std::string host(buffer);
    for (char& c : host)
      if (c == '/')
        c = '_';
    return host;
  }();
  return name;
}

// What comes between a temporary's target name and its process id on this computer.
const std::string& marker() {
  static const std::string text = ".tmp-" + hostName() + "-";
  return text;
}

// Reads the decimal number that ends `name` at `end` (exclusive), going backwards; the
// position of its first digit, or npos when there is none or it is out of range.
size_t numberBefore(const std::string& name, size_t end, long* value) {
  size_t begin = end;
  while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9')
    --begin;
  if (begin == end || end - begin > 9)
    return std::string::npos;
  *value = std::strtol(name.c_str() + begin, nullptr, 10);
  return begin;
}

// The id of the process on this computer whose temporary `name` is, or 0 when it is none.
pid_t writerOf(const std::string& name) {
  if (name.size() < 2 || name[0] != '.')
    return 0;
  long count = 0, pid = 0;
  const size_t countAt = numberBefore(name, name.size(), &count);
  if (countAt == std::string::npos || countAt == 0 || name[countAt - 1] != '-')
    return 0;
  const size_t pidAt = numberBefore(name, countAt - 1, &pid);
  const std::string& infix = marker();
  if (pidAt == std::string::npos || pid <= 0 || pidAt < infix.size() + 1 ||
      name.compare(pidAt - infix.size(), infix.size(), infix) != 0)
    return 0;
  return pid_t(pid);
}

bool isAbandoned(int dir, const char* name) {
  const pid_t writer = writerOf(name);
  if (writer <= 0 || writer == ::getpid())
    return false;
  struct stat status;
  if (::fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != ::geteuid())
    return false;
  if (std::time(nullptr) - status.st_mtim.tv_sec < std::time_t(ABANDONED_AFTER_HOURS) * 3600)
    return false;
  // A process that still runs may yet finish it.
  return ::kill(writer, 0) != 0 && errno == ESRCH;
}

// Removes the abandoned temporaries of the open directory `fd`, which this takes over.
int removeIn(int fd, bool recursive, const std::function<bool()>& keepGoing, bool* stopped) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return 0;
  }
  int removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (keepGoing && !keepGoing()) {
      *stopped = true;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
      continue;
    bool isDir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat status;
      isDir = ::fstatat(::dirfd(dir), name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
              S_ISDIR(status.st_mode);
    }
    if (isDir) {
      if (!recursive)
        continue;
      const int sub = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0)
        removed += removeIn(sub, recursive, keepGoing, stopped);
      if (*stopped)
        break;
    } else if (isAbandoned(::dirfd(dir), name) && ::unlinkat(::dirfd(dir), name, 0) == 0) {
      ++removed;
    }
  }
  ::closedir(dir);
  return removed;
}

}  // namespace

juce::File temporaryFor(const juce::File& target) {
  static std::atomic<unsigned> count{0};
  return target.getSiblingFile("." + target.getFileName() + toJuce(marker()) +
                               juce::String(::getpid()) + "-" + juce::String(++count));
}

bool isAbandonedTemporary(const juce::File& file) {
  const int dir =
      ::open(nativePath(file.getParentDirectory()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0)
    return false;
  const std::string path = nativePath(file);
  const bool abandoned = isAbandoned(dir, path.c_str() + path.rfind('/') + 1);
  ::close(dir);
  return abandoned;
}

int removeAbandonedTemporaries(const juce::File& directory, bool recursive,
                               const std::function<bool()>& keepGoing) {
  const int fd = ::open(nativePath(directory).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  bool stopped = false;
  const int removed = removeIn(fd, recursive, keepGoing, &stopped);
  if (removed > 0)
    LOG(WARNING) << "Removed " << removed << " temporary files left by writes that never ended in "
                 << directory.getFullPathName();
  return removed;
}

}  // namespace file
}  // namespace util
}  // namespace orv
