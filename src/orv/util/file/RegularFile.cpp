/*
 * Opens a path, checks the descriptor it got and wraps it in a stream that closes it on
 * destruction. The stream keeps its own position and reads with pread, so the descriptor's file
 * offset plays no part.
 */
#include "orv/util/file/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "orv/util/file/NativeFile.h"

namespace orv {
namespace util {
namespace file {
RegularFileInputStream::RegularFileInputStream(const juce::File& file, int fd, juce::int64 length)
    : file_(file), fd_(fd), length_(length) {}

RegularFileInputStream::~RegularFileInputStream() { ::close(fd_); }

// A position past the end is accepted; isExhausted is then true.
bool RegularFileInputStream::setPosition(juce::int64 position) {
  if (position < 0)
    return false;
  position_ = position;
  return true;
}

// pread may deliver less than asked, so it is repeated until the request is filled. The end of the
// file or an error stops it, and the count so far is returned, possibly 0.
int RegularFileInputStream::read(void* destination, int bytes) {
  if (bytes <= 0)
    return 0;
  auto* out = static_cast<char*>(destination);
  int done = 0;
  while (done < bytes) {
    const ssize_t n = ::pread(fd_, out + done, static_cast<size_t>(bytes - done), position_);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += static_cast<int>(n);
    position_ += n;
  }
  return done;
}

juce::String notRegularFileReason() { return "it is not a regular file"; }

std::unique_ptr<RegularFileInputStream> openRegularFile(const juce::File& file,
                                                        juce::String* reason) {
  auto fail = [reason](const juce::String& why) {
    if (reason)
      *reason = why;
    return nullptr;
  };
  const int fd = ::open(nativePath(file).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return fail(std::strerror(errno));
  struct stat status;
  if (::fstat(fd, &status) != 0) {
    // Taken before close, which may overwrite errno.
    const juce::String why = std::strerror(errno);
    ::close(fd);
    return fail(why);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    return fail(notRegularFileReason());
  }
  // Reads of a regular file never block anyway; the flag goes so that nothing depends on it.
  const int flags = ::fcntl(fd, F_GETFL);
  // Clears the one flag and keeps the others; if they can't be read, the descriptor is used as it
  // is.
  if (flags >= 0)
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<RegularFileInputStream>(file, fd,
                                                  static_cast<juce::int64>(status.st_size));
}

}  // namespace file
}  // namespace util
}  // namespace orv
