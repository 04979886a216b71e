#pragma once

// What a folder holds, to compare before and after: every file with its content, every folder
// and link below it; and the inode flags that keep a file from being deleted.

#include <fcntl.h>
#include <juce_core/juce_core.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <map>
#include <string>

namespace orv {
namespace test {

// Every entry below `dir` by its path inside: a file with its content, a folder with "", a
// link with "link" (never followed). Hidden entries too.
inline std::map<std::string, std::string> fileTree(const juce::File& dir) {
  std::map<std::string, std::string> found;
  for (const auto& entry : juce::RangedDirectoryIterator(
           dir, true, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no)) {
    const juce::File f = entry.getFile();
    found[f.getRelativePathFrom(dir).toStdString()] = f.isSymbolicLink() ? "link"
                                                      : f.isDirectory()
                                                          ? ""
                                                          : f.loadFileAsString().toStdString();
  }
  return found;
}

// Sets or clears an inode flag of `file` (FS_IMMUTABLE_FL, FS_APPEND_FL); false where the file
// system or the process's rights don't allow it.
inline bool setInodeFlag(const juce::File& file, int flag, bool on) {
  const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | flag : flags & ~flag;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

}  // namespace test
}  // namespace orv
