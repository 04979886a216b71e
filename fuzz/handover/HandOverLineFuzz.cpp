// Any bytes as the line a later launch sends to the running instance's socket, through what the
// running instance does with it: the line is taken for a path, the window trims and unquotes it,
// makes it a file and the track's virtual file, its data directory and its display names, and
// opens it by the bytes of its name.

#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orv/app/HandOver.h"
#include "orv/base/Text.h"
#include "orv/util/file/NativeFile.h"
#include "orv/util/file/VirtualFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace file = orv::util::file;
  const std::string line(reinterpret_cast<const char*>(data), size);
  juce::String received;
  if (!orv::app::HandOver::pathOfLine(line, &received))
    return 0;
  // The text keeps every byte of the line.
  if (orv::toBytes(received) != line)
    std::abort();
  const juce::String path = received.trim().unquoted();
  if (path.isEmpty() || !path.startsWithChar('/'))
    return 0;
  const juce::File real = file::absoluteFile(path);
  real.hasFileExtension("drav");
  const file::VirtualFile track = file::toVirtualFile(real, true);
  file::getShadowDirectory(track);
  file::getDisplayName(track);
  file::getFullDisplayName(track);
  file::isAudio(real);
  file::isRegularFile(file::toRealFile(track));
  return 0;
}
