#include "orv/audio/format/HeaderCheck.h"

#include <algorithm>
#include <cstring>

namespace orv {
namespace audio {
namespace format {
namespace {

// The smallest FLAC frame: a 6-byte header, one constant subframe of at least 12 bits and
// the 2-byte checksum.
constexpr juce::int64 MINIMUM_FLAC_FRAME_BYTES = 10;
constexpr juce::int64 LARGEST_FLAC_BLOCK = 65535;

const std::array<char, 4> UNKNOWN_CHUNK = {'J', 'U', 'N', 'K'};

// Reads bytes at given positions of the stream through a buffer; bytes past the end read
// as zero, as JUCE's readers read them.
class Bytes {
 public:
  explicit Bytes(juce::InputStream& stream)
      : buffered_(&stream, 32768, false), total_(stream.getTotalLength()) {}

  juce::int64 total() const { return total_; }

  bool read(juce::int64 position, void* out, int n) {
    std::memset(out, 0, static_cast<size_t>(n));
    return position >= 0 && position + n <= total_ && buffered_.setPosition(position) &&
           buffered_.read(out, n) == n;
  }
  bool tagIs(juce::int64 position, const char* tag) {
    char bytes[4];
    return read(position, bytes, 4) && std::memcmp(bytes, tag, 4) == 0;
  }
  juce::uint32 le32(juce::int64 position) {
    juce::uint8 b[4];
    read(position, b, 4);
    return juce::ByteOrder::littleEndianInt(b);
  }
  juce::uint64 le64(juce::int64 position) {
    juce::uint8 b[8];
    read(position, b, 8);
    return juce::ByteOrder::littleEndianInt64(b);
  }
  juce::uint16 le16(juce::int64 position) {
    juce::uint8 b[2];
    read(position, b, 2);
    return juce::ByteOrder::littleEndianShort(b);
  }
  juce::uint32 be32(juce::int64 position) {
    juce::uint8 b[4];
    read(position, b, 4);
    return juce::ByteOrder::bigEndianInt(b);
  }
  juce::uint16 be16(juce::int64 position) {
    juce::uint8 b[2];
    read(position, b, 2);
    return juce::ByteOrder::bigEndianShort(b);
  }
  juce::uint8 byte(juce::int64 position) {
    juce::uint8 b = 0;
    read(position, &b, 1);
    return b;
  }

 private:
  juce::BufferedInputStream buffered_;
  const juce::int64 total_;
};

void hide(juce::int64 chunk, HeaderCheck* check) {
  check->patches.push_back({chunk, UNKNOWN_CHUNK});
}

// Whether the sub-chunks of a WAV "LIST" "adtl" chunk lie within it, each long enough for
// the fields JUCE reads from it.
bool adtlFits(Bytes& bytes, juce::int64 begin, juce::int64 end) {
  for (juce::int64 at = begin; at < end;) {
    const juce::int64 length = bytes.le32(at + 4);
    juce::int64 least = 0;
    if (bytes.tagIs(at, "labl") || bytes.tagIs(at, "note"))
      least = 4;
    else if (bytes.tagIs(at, "ltxt"))
      least = 20;
    if (at + 8 + length > end || length < least)
      return false;
    at += 8 + length + (length & 1);
  }
  return true;
}

Patch littleEndianPatch(juce::int64 position, juce::uint32 value) {
  Patch patch{position, {}};
  for (size_t i = 0; i < patch.bytes.size(); ++i)
    patch.bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return patch;
}

// JUCE gives each channel of a WAVE_FORMAT_EXTENSIBLE file that its mask leaves out a channel
// type of its own, counting up from discreteChannel0 (128), and has none beyond 255. A mask
// keeps only its defined speakers; a file with more unnamed channels than JUCE can count
// is read as the plain PCM or float audio it holds, which gives no channel types at all.
void checkExtensible(Bytes& bytes, juce::int64 data, HeaderCheck* check) {
  const juce::uint32 mask = bytes.le32(data + 20);
  const juce::uint32 kept = mask & DEFINED_SPEAKERS;
  if (kept != mask)
    check->patches.push_back(littleEndianPatch(data + 20, kept));
  const int channels = bytes.le16(data + 2);
  const int named = juce::countNumberOfBits(kept);
  if (channels <= named || channels - named <= 128)
    return;
  const juce::uint32 subFormat = bytes.le32(data + 24);
  const juce::uint32 plain = subFormat == 1 || subFormat == 3 ? subFormat : 0;
  // The format tag and the channel count, which stays.
  check->patches.push_back(littleEndianPatch(data, plain | (juce::uint32(channels) << 16)));
}

// The chunk walk of JUCE's WAV reader, over every chunk it may visit.
void checkWav(Bytes& bytes, juce::int64 start, HeaderCheck* check) {
  const juce::int64 total = bytes.total();
  const bool rf64 = bytes.tagIs(start, "RF64");
  if (!rf64 && !bytes.tagIs(start, "RIFF"))
    return;
  juce::int64 end = start + 8 + bytes.le32(start + 4);
  juce::int64 at = start + 8;
  if (!bytes.tagIs(at, "WAVE"))
    return;
  at += 4;
  juce::int64 dataLength = 0;
  if (rf64) {
    const juce::int64 length = bytes.le32(at + 4);
    if (!bytes.tagIs(at, "ds64") || length < 28)
      return;
    end = total;
    dataLength = static_cast<juce::int64>(bytes.le64(at + 16));
    at += 8 + length + (length & 1);
  }

  static const char* const metadata[] = {"bext", "smpl", "inst", "INST", "cue ", "acid", "Trkn"};
  while (at < std::min(end, total)) {
    const juce::int64 length = bytes.le32(at + 4);
    const juce::int64 data = at + 8;
    juce::int64 next = data + length + (length & 1);
    const bool fits = data + length <= total;
    const bool known = std::any_of(std::begin(metadata), std::end(metadata),
                                   [&](const char* tag) { return bytes.tagIs(at, tag); });
    if (bytes.tagIs(at, "fmt ")) {
      if (!fits)
        hide(at, check);
      else if (bytes.le16(data) == 0xfffe && length >= 40)
        checkExtensible(bytes, data, check);
    } else if (bytes.tagIs(at, "data")) {
      if (rf64 && dataLength >= total)
        break;  // JUCE's walk goes past the end of the file from here
      if (rf64 && dataLength > 0)
        next = data + dataLength + (dataLength & 1);
    } else if (bytes.tagIs(at, "LIST")) {
      if (!fits || (bytes.tagIs(data, "adtl") && !adtlFits(bytes, data + 4, data + length)))
        hide(at, check);
    } else if (bytes.tagIs(at, "axml") || bytes.tagIs(at, "iXML")) {
      // JUCE 7.0.5 parses these as XML through its UTF-8 pointer, which reads past the end of
      // text that is not valid UTF-8; nothing of the program uses them.
      hide(at, check);
    } else if (known) {
      if (!fits)
        hide(at, check);
    } else if (length == 0) {
      break;  // where JUCE's walk ends
    }
    at = next;
  }
}

// Whether the notes of an AIFF "COMT" chunk, or the markers of a "MARK" chunk, lie within
// the chunk's data [begin, end).
bool aiffEntriesFit(Bytes& bytes, juce::int64 begin, juce::int64 end, bool comments) {
  const int count = bytes.be16(begin);
  juce::int64 at = begin + 2;
  for (int i = 0; i < count; ++i) {
    if (comments) {
      if (at + 8 > end)
        return false;
      const juce::int64 text = bytes.be16(at + 6);
      at += 8 + text + (text & 1);
    } else {
      if (at + 7 > end)
        return false;
      const juce::int64 text = bytes.byte(at + 6);
      at += 7 + text + ((text & 1) == 0 ? 1 : 0);
    }
    if (at > end)
      return false;
  }
  return true;
}

// The chunk walk of JUCE's AIFF reader, over every chunk it may visit.
void checkAiff(Bytes& bytes, juce::int64 start, HeaderCheck* check) {
  if (!bytes.tagIs(start, "FORM") ||
      !(bytes.tagIs(start + 8, "AIFF") || bytes.tagIs(start + 8, "AIFC")))
    return;
  const juce::int64 end =
      start + 8 + static_cast<juce::int32>(bytes.be32(start + 4));  // signed, as JUCE reads it
  const juce::int64 total = bytes.total();
  for (juce::int64 at = start + 12; at < end && at + 8 <= total;) {
    const juce::int64 data = at + 8;
    const juce::int64 chunkEnd = data + bytes.be32(at + 4);
    const bool fits = chunkEnd <= total;
    if (bytes.tagIs(at, "COMT") || bytes.tagIs(at, "MARK")) {
      if (!fits || !aiffEntriesFit(bytes, data, chunkEnd, bytes.tagIs(at, "COMT")))
        hide(at, check);
    } else if (bytes.tagIs(at, "INST")) {
      if (!fits)
        hide(at, check);
    } else if (bytes.tagIs(at, "cate")) {
      // JUCE 7.0.5 reads the tags of Apple's category chunk past the end of its copy of the
      // chunk; nothing of the program uses them.
      hide(at, check);
    }
    at = chunkEnd + (chunkEnd & 1);
  }
}

// The largest block a FLAC stream's STREAMINFO allows; the format's largest when the header
// cannot be read. An ID3v2 tag before the stream is skipped, as libFLAC skips it.
juce::int64 largestFlacBlock(Bytes& bytes, juce::int64 at) {
  if (bytes.tagIs(at, "ID3\x03") || bytes.tagIs(at, "ID3\x04") || bytes.tagIs(at, "ID3\x02")) {
    juce::int64 size = 0;
    for (int i = 0; i < 4; ++i)
      size = (size << 7) | (bytes.byte(at + 6 + i) & 0x7f);
    at += 10 + size + ((bytes.byte(at + 5) & 0x10) ? 10 : 0);
  }
  if (!bytes.tagIs(at, "fLaC") || (bytes.byte(at + 4) & 0x7f) != 0)
    return LARGEST_FLAC_BLOCK;
  const juce::int64 largest = bytes.be16(at + 10);
  return largest >= 16 ? largest : LARGEST_FLAC_BLOCK;
}

}  // namespace

HeaderCheck checkHeader(Container container, juce::InputStream& stream) {
  HeaderCheck check;
  const juce::int64 start = stream.getPosition();
  const juce::int64 total = stream.getTotalLength();
  if (total < 0)
    return check;
  {
    Bytes bytes(stream);
    const juce::int64 available = std::max<juce::int64>(0, total - start);
    switch (container) {
      case Container::WAV: checkWav(bytes, start, &check); break;
      case Container::AIFF: checkAiff(bytes, start, &check); break;
      case Container::FLAC:
        check.maximumFrames =
            (available / MINIMUM_FLAC_FRAME_BYTES + 1) * largestFlacBlock(bytes, start);
        break;
      case Container::OGG: check.maximumFrames = available * MOST_OGG_FRAMES_PER_BYTE; break;
    }
  }
  stream.setPosition(start);
  return check;
}

}  // namespace format
}  // namespace audio
}  // namespace orv
