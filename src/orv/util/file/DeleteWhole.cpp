#include "orv/util/file/DeleteWhole.h"

#include <dirent.h>
#include <fcntl.h>
#include <glog/logging.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "orv/base/Text.h"
#include "orv/util/file/NativeFile.h"
#include "orv/util/file/Temporary.h"

namespace orv {
namespace util {
namespace file {
namespace {

// The entries of the open directory `fd` but "." and "..", each with whether it is a folder
// (not a link to one); false when it can't be listed. `fd` stays open.
bool entriesOf(int fd, std::vector<std::pair<std::string, bool>>* entries) {
  const int listing = ::dup(fd);
  if (listing < 0)
    return false;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return false;
  }
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
      continue;
    struct stat status;
    if (::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
      continue;  // gone since the listing
    entries->emplace_back(name, S_ISDIR(status.st_mode));
  }
  ::closedir(dir);
  return true;
}

int openDirectory(int parent, const std::string& name) {
  return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A name in the open directory `fd` that nothing has, made from `name`.
std::string freeNameBeside(int fd, const std::string& name) {
  struct stat status;
  for (int i = 0;; ++i) {
    const std::string probe = name + ".probe-" + std::to_string(i);
    if (::fstatat(fd, probe.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
      return probe;
  }
}

// Calls `visit(fd, name, isDirectory, path)` for every entry below the open directory `fd`, the
// entries of a folder before the folder itself; stops at the first false, with the reason in
// `failure`. `path` names `fd` in messages.
template <typename Visit>
bool walk(int fd, const std::string& path, std::string* failure, const Visit& visit) {
  std::vector<std::pair<std::string, bool>> entries;
  if (!entriesOf(fd, &entries)) {
    *failure = "Couldn't list " + path + ": " + std::strerror(errno);
    return false;
  }
  for (const auto& [name, isDirectory] : entries) {
    const std::string inside = path + "/" + name;
    if (isDirectory) {
      const int sub = openDirectory(fd, name);
      if (sub < 0) {
        *failure = "Couldn't open " + inside + ": " + std::strerror(errno);
        return false;
      }
      const bool walked = walk(sub, inside, failure, visit);
      ::close(sub);
      if (!walked)
        return false;
    }
    if (!visit(fd, name, isDirectory, inside))
      return false;
  }
  return true;
}

// Whether every entry below the open directory `fd` can be deleted: each is renamed and
// renamed back, which its folder allows exactly when it allows the deletion.
bool everyEntryMovable(int fd, const std::string& path, std::string* failure) {
  return walk(fd, path, failure,
              [failure](int dir, const std::string& name, bool, const std::string& inside) {
                const std::string probe = freeNameBeside(dir, name);
                if (::renameat(dir, name.c_str(), dir, probe.c_str()) != 0) {
                  *failure = "Can't delete " + inside + ": " + std::strerror(errno);
                  return false;
                }
                if (::renameat(dir, probe.c_str(), dir, name.c_str()) != 0) {
                  *failure = "Couldn't rename " + probe + " back to " + inside + ": " +
                             std::strerror(errno);
                  return false;
                }
                return true;
              });
}

// Deletes everything below the open directory `fd`; stops at the first failure.
bool deleteEntries(int fd, const std::string& path, std::string* failure) {
  return walk(
      fd, path, failure,
      [failure](int dir, const std::string& name, bool isDirectory, const std::string& inside) {
        if (::unlinkat(dir, name.c_str(), isDirectory ? AT_REMOVEDIR : 0) == 0)
          return true;
        *failure = "Couldn't delete " + inside + ": " + std::strerror(errno);
        return false;
      });
}

}  // namespace

bool deleteWhole(const juce::File& directory, juce::String* reason) {
  const std::string path = nativePath(directory);
  std::string failure;
  const auto fail = [&] {
    LOG(ERROR) << failure;
    if (reason)
      *reason = toJuce(failure);
    return false;
  };
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT)
      return true;
    failure = "Couldn't look at " + path + ": " + std::strerror(errno);
    return fail();
  }
  if (!S_ISDIR(status.st_mode)) {
    failure = "Won't delete " + path + ": it is not a folder";
    return fail();
  }

  const std::string aside = nativePath(temporaryFor(directory));
  if (::rename(path.c_str(), aside.c_str()) != 0) {
    failure = "Couldn't move " + path + " aside: " + std::strerror(errno);
    return fail();
  }
  const int fd = ::open(aside.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  bool deleted =
      fd >= 0 && everyEntryMovable(fd, aside, &failure) && deleteEntries(fd, aside, &failure);
  if (fd < 0)
    failure = "Couldn't open " + aside + ": " + std::strerror(errno);
  else
    ::close(fd);
  if (deleted && ::rmdir(aside.c_str()) != 0) {
    failure = "Couldn't delete " + aside + ": " + std::strerror(errno);
    deleted = false;
  }
  if (deleted)
    return true;
  if (::rename(aside.c_str(), path.c_str()) != 0)
    LOG(ERROR) << "Couldn't move " << aside << " back to " << path << ": " << std::strerror(errno);
  return fail();
}

}  // namespace file
}  // namespace util
}  // namespace orv
