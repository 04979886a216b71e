#pragma once

// Reading files that come from outside without ever blocking on them: only a regular file is
// opened. A named pipe, a device or a socket at a path where a file is expected would hold
// up open() or read() for as long as nobody writes to it.

#include <juce_core/juce_core.h>

#include <memory>

namespace orv {
namespace util {
namespace file {

// A juce::InputStream over a regular file opened by openRegularFile. Its length is the file's
// when it was opened.
class RegularFileInputStream : public juce::InputStream {
 public:
  RegularFileInputStream(const juce::File& file, int fd, juce::int64 length);
  ~RegularFileInputStream() override;

  const juce::File& getFile() const { return file_; }

  juce::int64 getTotalLength() override { return length_; }
  bool isExhausted() override { return position_ >= length_; }
  juce::int64 getPosition() override { return position_; }
  bool setPosition(juce::int64 position) override;
  int read(void* destination, int bytes) override;

 private:
  const juce::File file_;
  const int fd_;
  const juce::int64 length_;
  juce::int64 position_ = 0;
};

// A stream over the regular file `file`, or null with the reason in `reason` (when not null):
// the system's error text, or that the path names something other than a regular file. The
// path is opened by the bytes of its name (see nativePath), without blocking, and then
// checked, so that nothing can swap a pipe in between the check and the open.
std::unique_ptr<RegularFileInputStream> openRegularFile(const juce::File& file,
                                                        juce::String* reason = nullptr);

// The reason openRegularFile gives for a path that names no regular file.
juce::String notRegularFileReason();

}  // namespace file
}  // namespace util
}  // namespace orv
