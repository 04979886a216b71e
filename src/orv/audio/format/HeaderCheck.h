#pragma once

// A look at an audio file's header before JUCE's reader parses it. JUCE 7.0.5's readers
// believe the sizes and counts a file states: a chunk of metadata that claims more than the
// file holds makes them allocate its claimed size, read past the end for minutes or loop for
// ever, and a channel mask with reserved bits set gives channel types JUCE does not have.
// The check finds such parts, so that the reader gets a view of the file in which they are
// hidden or mended, and says how many frames the file can hold at most.

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace orv {
namespace audio {
namespace format {

enum class Container { WAV, AIFF, FLAC, OGG };

// Four bytes of the file that the reader is to see in place of the file's own.
struct Patch {
  juce::int64 position;  // in the stream
  std::array<char, 4> bytes;
};

struct HeaderCheck {
  // Chunks of metadata that do not fit in the file, or in themselves, are renamed to an
  // unknown chunk, which every reader skips, and so is an AIFF "cate" chunk, which JUCE's
  // reader reads past its end; a WAV channel mask keeps its defined bits.
  std::vector<Patch> patches;
  // The most frames a stream of this size can decode to, from what the header says of its
  // blocks; -1 when the check cannot tell (uncompressed audio is bounded by its reader's
  // frame size instead).
  juce::int64 maximumFrames = -1;
};

// Checks the stream from its position on, and puts the position back.
HeaderCheck checkHeader(Container container, juce::InputStream& stream);

// A Vorbis packet gives at most half of the long block size in new frames, 4096, and takes at
// least two bytes of an Ogg page: one of data and one in the page's lacing table.
constexpr juce::int64 MOST_OGG_FRAMES_PER_BYTE = 8192 / 2 / 2;

// The speaker bits a WAVE_FORMAT_EXTENSIBLE channel mask defines.
constexpr juce::uint32 DEFINED_SPEAKERS = 0x3ffff;

}  // namespace format
}  // namespace audio
}  // namespace orv
