#pragma once

// A juce::AudioFormatReader that decodes MPEG audio (layers 1 to 3) with libmpg123.

#include <juce_audio_formats/juce_audio_formats.h>
#include <mpg123.h>

#include <memory>

#include "orv/audio/format/mpg123/Copy.h"

namespace orv {
namespace audio {
namespace format {
namespace mpg123 {

// The stream as libmpg123 reads it, through a buffer: libmpg123 asks for a few bytes at a time
// (a frame's header, then its body), and each read of a file stream is a system call.
class BufferedStream;

class Reader : public juce::AudioFormatReader {
 public:
  // Takes ownership of the stream, of the buffer that libmpg123 reads it through and of the
  // open decoder; the base fields are set by createReader.
  Reader(juce::InputStream* stream, std::unique_ptr<BufferedStream> buffered, mpg123_handle* handle,
         CopyFunction copy);
  ~Reader() override;

  // True only when all numSamples frames from startSampleInFile were decoded; destination
  // samples past the decoded frames are left as they were.
  bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                   juce::int64 startSampleInFile, int numSamples) override;

 private:
  std::unique_ptr<BufferedStream> buffered_;
  mpg123_handle* handle_;
  void* buffer_ = nullptr;
  juce::int64 size_ = 0;
  juce::int64 allocated_ = 0;
  CopyFunction copy_;

  JUCE_DECLARE_NON_COPYABLE(Reader)
};

// Opens the stream as MPEG audio: a new Reader that owns the stream, or null. A failure that
// libmpg123 reports writes one "mpg123 create error:" line to the standard error stream.
juce::AudioFormatReader* createReader(juce::InputStream* stream, bool deleteStreamIfOpeningFails);

// Adds ID3v2 text entries to pairs under their frame ids ("TIT2", "COMM", ...). An id that
// already holds a non-empty value gets "+" appended until it names a free or empty slot. The
// several values that an ID3v2.4 entry may hold are joined by "; "; an entry of an earlier
// version ends at its first zero byte.
void setData(const mpg123_text* list, size_t count, juce::StringPairArray& pairs,
             int id3Version = 4);

}  // namespace mpg123
}  // namespace format
}  // namespace audio
}  // namespace orv
