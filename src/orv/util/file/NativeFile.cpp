/*
 * Wraps the POSIX calls for testing, reading and listing files. Paths go to the system through
 * nativePath, and listed names come back through toJuce. The three tests follow links and answer
 * false on any stat error, so a dangling link counts as absent. readFile gets its descriptor from
 * openRegular, which opens first and tests what it opened, so the file checked is the file read.
 */
#include "orv/util/file/NativeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "orv/base/Text.h"

namespace orv {
namespace util {
namespace file {
namespace {

// The type bits are a code rather than separate flags, so they are masked out and compared as a
// whole.
bool statIs(const juce::File& file, mode_t type) {
  struct stat status;
  return ::stat(nativePath(file).c_str(), &status) == 0 && (status.st_mode & S_IFMT) == type;
}

// The file opened for reading, without waiting for a writer or a device, if it is regular.
int openRegular(const juce::File& file, juce::String* error) {
  const int fd = ::open(nativePath(file).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (error)
      *error = std::strerror(errno);
    return -1;
  }
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (error)
      *error = "Not a regular file";
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Works on the text alone, with a stack of kept elements: "/a/./b//../c" keeps a and b, drops b at
// "..", then adds c, giving "/a/c". For "/../x" the removal at index -1 does nothing, so the
// result is "/x".
juce::File absoluteFile(const juce::String& path) {
  jassert(path.startsWithChar('/'));
  juce::StringArray elements;
  elements.addTokens(path, "/", "");
  juce::StringArray kept;
  for (const auto& element : elements) {
    if (element == "..")
      kept.remove(kept.size() - 1);
    else if (element.isNotEmpty() && element != ".")
      kept.add(element);
  }
  return juce::File("/" + kept.joinIntoString("/"));
}

std::string nativePath(const juce::File& file) { return toBytes(file.getFullPathName()); }

bool isRegularFile(const juce::File& file) { return statIs(file, S_IFREG); }

bool isDirectory(const juce::File& file) { return statIs(file, S_IFDIR); }

bool existsAtAll(const juce::File& file) {
  struct stat status;
  return ::stat(nativePath(file).c_str(), &status) == 0;
}

bool readFile(const juce::File& file, size_t limit, std::string* bytes, juce::String* error) {
  bytes->clear();
  const int fd = openRegular(file, error);
  if (fd < 0)
    return false;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      if (error)
        *error = std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0)
      break;
    // Counts the bytes actually read, so a file that grows meanwhile is still bounded. With a
    // limit of 100000, reads of 65536 and 34464 bytes pass; one byte more fails.
    if (bytes->size() + static_cast<size_t>(n) > limit) {
      if (error)
        *error = "Longer than " + juce::String(static_cast<juce::int64>(limit)) + " bytes";
      ok = false;
      break;
    }
    bytes->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  // A failure midway leaves no partial content for the caller.
  if (!ok)
    bytes->clear();
  return ok;
}

bool listDirectory(const juce::File& directory,
                   const std::function<bool(const juce::File&, bool isDirectory)>& found) {
  DIR* dir = ::opendir(nativePath(directory).c_str());
  if (!dir)
    return false;
  const juce::String parent = juce::File::addTrailingSeparator(directory.getFullPathName());
  bool complete = true;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
      continue;
    bool isDir = entry->d_type == DT_DIR;
    // Some file systems don't report a type, and a link's own type says nothing of its target.
    // fstatat without flags follows the link; a dangling one fails and is passed on as not a
    // directory.
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat status;
      isDir = ::fstatat(::dirfd(dir), name, &status, 0) == 0 && S_ISDIR(status.st_mode);
    }
    if (!found(juce::File(parent + toJuce(name)), isDir)) {
      complete = false;
      break;
    }
  }
  ::closedir(dir);
  return complete;
}

}  // namespace file
}  // namespace util
}  // namespace orv
