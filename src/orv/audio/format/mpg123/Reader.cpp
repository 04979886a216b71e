#include "orv/audio/format/mpg123/Reader.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "orv/audio/format/mpg123/Format.h"
#include "orv/audio/format/mpg123/Genre.h"
#include "orv/base/Text.h"

namespace orv {
namespace audio {
namespace format {
namespace mpg123 {

class BufferedStream {
 public:
  explicit BufferedStream(juce::InputStream* stream) : stream_(stream), buffer_(SIZE) {}

  // Up to count bytes: fewer only at the end of the stream; what the stream's read returned
  // when it failed before giving any.
  mpg123_ssize_t read(void* destination, size_t count) {
    auto out = static_cast<char*>(destination);
    size_t done = 0;
    while (done < count) {
      if (begin_ == end_) {
        // A request as large as the buffer goes to the stream directly; the buffer then no
        // longer holds the bytes before the stream's position.
        const size_t wanted = count - done;
        const bool direct = wanted >= SIZE;
        if (direct)
          end_ = begin_ = 0;
        const int got = direct ? stream_->read(out + done, int(juce::jmin(wanted, size_t(INT_MAX))))
                               : stream_->read(buffer_.get(), int(SIZE));
        if (got <= 0)
          return done > 0 ? mpg123_ssize_t(done) : mpg123_ssize_t(got);
        if (direct) {
          done += size_t(got);
          continue;
        }
        begin_ = 0;
        end_ = size_t(got);
      }
      const size_t n = juce::jmin(count - done, end_ - begin_);
      std::memcpy(out + done, buffer_.get() + begin_, n);
      begin_ += n;
      done += n;
    }
    return mpg123_ssize_t(done);
  }

  // Positions the stream as lseek does: the new position, or -1.
  off_t seek(off_t offset, int whence) {
    const juce::int64 streamPosition = stream_->getPosition();
    juce::int64 base;
    switch (whence) {
      case SEEK_SET: base = 0; break;
      case SEEK_CUR: base = streamPosition - juce::int64(end_ - begin_); break;
      case SEEK_END: base = stream_->getTotalLength(); break;
      default: return -1;
    }

    juce::int64 position;
    if (base < 0 || __builtin_add_overflow(base, juce::int64(offset), &position) || position < 0)
      return -1;
    // A position within what the buffer holds moves within the buffer.
    const juce::int64 bufferStart = streamPosition - juce::int64(end_);
    if (position >= bufferStart && position <= streamPosition) {
      begin_ = size_t(position - bufferStart);
      return off_t(position);
    }
    begin_ = end_ = 0;
    return stream_->setPosition(position) ? off_t(position) : -1;
  }

 private:
  static constexpr size_t SIZE = 64 * 1024;

  juce::InputStream* const stream_;
  // Bytes [begin_, end_) of the buffer are the stream's next bytes; end_ bytes were read last.
  juce::HeapBlock<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

namespace {

// libmpg123 reads and positions the stream through these two.
mpg123_ssize_t readStream(void* handle, void* buffer, size_t count) {
  return static_cast<BufferedStream*>(handle)->read(buffer, count);
}

off_t seekStream(void* handle, off_t offset, int whence) {
  return static_cast<BufferedStream*>(handle)->seek(offset, whence);
}

int bitsPerSampleOf(int encoding) {
  if (encoding & MPG123_ENC_16)
    return 16;
  if (encoding & MPG123_ENC_32)
    return 32;
  if (encoding & MPG123_ENC_8)
    return 8;
  if (encoding & MPG123_ENC_FLOAT_32)
    return 32;
  if (encoding & MPG123_ENC_FLOAT_64)
    return 64;
  return 0;
}

const juce::juce_wchar BYTE_ORDER_MARK = 0xfeff;

// An ID3v1 field: at most size bytes, up to the first zero byte, in ISO-8859-1.
juce::String latin1(const char* field, size_t size) {
  juce::String result;
  for (size_t i = 0; i < size && field[i]; ++i)
    result += juce::String::charToString(juce::juce_wchar(static_cast<unsigned char>(field[i])));
  return result;
}

// An ID3v2 text as libmpg123 decoded it to UTF-8, within the bytes it filled. ID3v2.4 puts
// several values into one text frame, each ended by a zero byte: every value is kept, and they
// are joined by "; " as tag editors show them. In UTF-16 each value has a byte-order mark of its
// own, and libmpg123 keeps those of the values after the first as characters: they go. Earlier
// versions end the text at its first zero byte, and what follows is not part of it.
juce::String utf8(const mpg123_string& text, bool severalValues) {
  if (!text.p)
    return {};
  juce::StringArray values;
  for (size_t begin = 0, end = 0; end <= text.fill; ++end) {
    if (end == text.fill || text.p[end] == '\0') {
      auto value = toJuce(text.p + begin, end - begin);
      if (value[0] == BYTE_ORDER_MARK)
        value = value.substring(1);
      if (value.isNotEmpty())
        values.add(value);
      if (!severalValues)
        break;
      begin = end + 1;
    }
  }
  return values.joinIntoString("; ");
}

void readTags(mpg123_handle* handle, juce::StringPairArray& pairs) {
  mpg123_id3v1* v1 = nullptr;
  mpg123_id3v2* v2 = nullptr;
  if (!mpg123_meta_check(handle) || mpg123_id3(handle, &v1, &v2) != MPG123_OK)
    return;

  // libmpg123 hands out its ID3v2 record whenever the stream has any tag at all; only a
  // record with a version came from an ID3v2 tag.
  if (v2 && v2->version) {
    pairs.set("idversion", "id3v2");
    setData(v2->text, v2->texts, pairs, v2->version);
    setData(v2->comment_list, v2->comments, pairs, v2->version);
    setData(v2->extra, v2->extras, pairs, v2->version);
  } else if (v1) {
    pairs.set("idversion", "id3v1");
    pairs.set("title", latin1(v1->title, sizeof(v1->title)));
    pairs.set("artist", latin1(v1->artist, sizeof(v1->artist)));
    pairs.set("album", latin1(v1->album, sizeof(v1->album)));
    pairs.set("year", latin1(v1->year, sizeof(v1->year)));
    pairs.set("comment", latin1(v1->comment, sizeof(v1->comment)));
    pairs.set("genre", juce::String(cleanGenre(int(v1->genre))));
  }
}

// Scans the whole stream for its exact length, keeping the encoder and decoder delay that a
// LAME header gives trimmed at the start. libmpg123 drops gapless decoding altogether when its
// scan finds fewer frames than the header promised, as in a copy cut short: the delay, which
// the cut doesn't touch, would then stay in, and the whole track would play late. So the header
// is read with gapless decoding on, the scan runs with it off, and the stream is then positioned
// at its start again with it on: the delay is trimmed in every case, the padding at the end
// only where the stream reaches it.
int scan(mpg123_handle* handle) {
  long flags = 0;
  double unused = 0;
  int result = mpg123_getparam(handle, MPG123_FLAGS, &flags, &unused);
  const bool gapless = (flags & MPG123_GAPLESS) != 0;
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (result == MPG123_OK)
    result = mpg123_getformat(handle, &rate, &channels, &encoding);
  if (result == MPG123_OK && gapless)
    result = mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  if (result == MPG123_OK)
    result = mpg123_scan(handle);
  if (result == MPG123_OK && gapless)
    result = mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS, 0);
  if (result == MPG123_OK && gapless && mpg123_seek(handle, 0, SEEK_SET) < 0)
    result = MPG123_ERR;
  return result;
}

}  // namespace

void setData(const mpg123_text* list, size_t count, juce::StringPairArray& pairs, int id3Version) {
  for (size_t i = 0; i < count; ++i) {
    auto key = latin1(list[i].id, sizeof(list[i].id));
    while (pairs[key].isNotEmpty())
      key += "+";
    pairs.set(key, utf8(list[i].text, id3Version >= 4));
  }
}

Reader::Reader(juce::InputStream* stream, std::unique_ptr<BufferedStream> buffered,
               mpg123_handle* handle, CopyFunction copy)
    : juce::AudioFormatReader(stream, juce::translate("MP3 Audio file")),
      buffered_(std::move(buffered)),
      handle_(handle),
      copy_(copy) {}

Reader::~Reader() {
  mpg123_close(handle_);
  mpg123_delete(handle_);
  std::free(buffer_);
}

bool Reader::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                         juce::int64 startSampleInFile, int numSamples) {
  if (numSamples <= 0)
    return true;

  // Frames past the end can't be decoded, so the buffer is never sized for them.
  const auto frames = juce::jmin(juce::int64(numSamples), lengthInSamples - startSampleInFile);
  if (frames <= 0)
    return false;

  if (mpg123_tell(handle_) != startSampleInFile &&
      mpg123_seek(handle_, off_t(startSampleInFile), SEEK_SET) != startSampleInFile)
    return false;

  const juce::int64 frameBytes = juce::int64(numChannels) * (bitsPerSample / 8);
  size_ = frames * frameBytes;
  if (allocated_ < size_) {
    std::free(buffer_);
    buffer_ = std::malloc(size_t(size_));
    allocated_ = buffer_ ? size_ : 0;
    if (!buffer_)
      return false;
  }

  size_t done = 0;
  const int result =
      mpg123_read(handle_, static_cast<unsigned char*>(buffer_), size_t(size_), &done);
  if (result != MPG123_OK && result != MPG123_DONE)
    return false;

  copy_(destChannels, numDestChannels, startOffsetInDestBuffer, buffer_, int(numChannels),
        juce::int64(done) / frameBytes);
  return juce::int64(done) == size_ && frames == numSamples;
}

juce::AudioFormatReader* createReader(juce::InputStream* stream, bool deleteStreamIfOpeningFails) {
  if (!stream)
    return nullptr;

  auto buffered = std::make_unique<BufferedStream>(stream);
  mpg123_handle* handle = nullptr;
  int error = initializeOnce();
  if (error == MPG123_OK)
    handle = mpg123_new(nullptr, &error);

  // A libmpg123 call that returns MPG123_ERR keeps the reason in the handle.
  auto check = [&](int result) {
    if (error == MPG123_OK && result != MPG123_OK) {
      const int code = (result == MPG123_ERR) ? mpg123_errcode(handle) : result;
      error = (code == MPG123_OK) ? result : code;
    }
    return error == MPG123_OK;
  };

  long rate = 0;
  int channels = 0;
  int encoding = 0;
  off_t length = -1;
  // libmpg123's own notes on damaged streams would otherwise go to the standard error stream.
  if (handle && check(mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0)) &&
      check(mpg123_replace_reader_handle(handle, readStream, seekStream, nullptr)) &&
      check(mpg123_open_handle(handle, buffered.get())) && check(scan(handle)) &&
      check(mpg123_getformat(handle, &rate, &channels, &encoding))) {
    length = mpg123_length(handle);
    if (length < 0)
      check(MPG123_ERR);
  }

  const int bits = bitsPerSampleOf(encoding);
  const CopyFunction copy = getCopy(encoding);
  if (error != MPG123_OK || !bits || !copy || channels < 1 || channels > 2 || rate <= 0) {
    if (error != MPG123_OK)
      std::cerr << "mpg123 create error:" << mpg123_plain_strerror(error) << "\n";
    if (handle)
      mpg123_delete(handle);
    if (deleteStreamIfOpeningFails)
      delete stream;
    return nullptr;
  }

  auto reader = new Reader(stream, std::move(buffered), handle, copy);
  reader->sampleRate = double(rate);
  reader->bitsPerSample = static_cast<unsigned int>(bits);
  reader->lengthInSamples = length;
  reader->numChannels = static_cast<unsigned int>(channels);
  reader->usesFloatingPointData = (encoding & MPG123_ENC_FLOAT) != 0;
  readTags(handle, reader->metadataValues);
  return reader;
}

}  // namespace mpg123
}  // namespace format
}  // namespace audio
}  // namespace orv
