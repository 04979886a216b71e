#include "orv/audio/format/FlacLength.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>

namespace orv {
namespace audio {
namespace format {
namespace {

// libFLAC's decoder over a JUCE stream, from the stream's position at construction on. The
// samples it decodes are thrown away: only whether a seek lands matters.
class Decoder {
 public:
  explicit Decoder(juce::InputStream& stream)
      : stream_(stream),
        start_(stream.getPosition()),
        total_(stream.getTotalLength()),
        decoder_(FLAC__stream_decoder_new()) {}

  ~Decoder() {
    if (decoder_) {
      FLAC__stream_decoder_finish(decoder_);
      FLAC__stream_decoder_delete(decoder_);
    }
    stream_.setPosition(start_);
  }

  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Reads the metadata; false when the stream is not one to seek in.
  bool init() {
    if (!decoder_ || total_ <= start_)
      return false;
    FLAC__stream_decoder_set_md5_checking(decoder_, false);
    return FLAC__stream_decoder_init_stream(decoder_, &read, &seek, &tell, &length, &eof, &write,
                                            nullptr, &error,
                                            this) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
           FLAC__stream_decoder_process_until_end_of_metadata(decoder_);
  }

  // Whether the frame holding `frame` decodes whole. A failed seek leaves the decoder ready
  // for the next one.
  bool lands(juce::int64 frame) {
    if (FLAC__stream_decoder_seek_absolute(decoder_, static_cast<FLAC__uint64>(frame)))
      return true;
    FLAC__stream_decoder_flush(decoder_);
    return false;
  }

 private:
  static Decoder& self(void* client) { return *static_cast<Decoder*>(client); }

  static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                            size_t* bytes, void* client) {
    const int wanted = static_cast<int>(std::min<size_t>(*bytes, 1 << 20));
    const int n = wanted > 0 ? self(client).stream_.read(buffer, wanted) : 0;
    *bytes = n > 0 ? static_cast<size_t>(n) : 0;
    return n > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
                 : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  static FLAC__StreamDecoderSeekStatus seek(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                            void* client) {
    Decoder& d = self(client);
    const juce::int64 at = d.start_ + static_cast<juce::int64>(offset);
    return offset <= FLAC__uint64(d.total_) && d.stream_.setPosition(at)
               ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
               : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  }
  static FLAC__StreamDecoderTellStatus tell(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                            void* client) {
    Decoder& d = self(client);
    *offset = static_cast<FLAC__uint64>(d.stream_.getPosition() - d.start_);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }
  static FLAC__StreamDecoderLengthStatus length(const FLAC__StreamDecoder*, FLAC__uint64* bytes,
                                                void* client) {
    Decoder& d = self(client);
    *bytes = static_cast<FLAC__uint64>(d.total_ - d.start_);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
  }
  static FLAC__bool eof(const FLAC__StreamDecoder*, void* client) {
    return self(client).stream_.isExhausted();
  }
  static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame*,
                                              const FLAC__int32* const[], void*) {
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

  juce::InputStream& stream_;
  const juce::int64 start_;
  const juce::int64 total_;
  FLAC__StreamDecoder* const decoder_;
};

}  // namespace

juce::int64 decodableFlacFrames(juce::InputStream& stream, juce::int64 claimed) {
  if (claimed <= 0)
    return claimed;
  Decoder decoder(stream);
  if (!decoder.init() || decoder.lands(claimed - 1))
    return claimed;
  if (!decoder.lands(0))
    return 0;
  // Every frame before the cut decodes and none after it: the last frame that lands is
  // found by halving [landed, failed).
  juce::int64 landed = 0;
  juce::int64 failed = claimed - 1;
  while (failed - landed > 1) {
    const juce::int64 middle = landed + (failed - landed) / 2;
    (decoder.lands(middle) ? landed : failed) = middle;
  }
  return landed + 1;
}

}  // namespace format
}  // namespace audio
}  // namespace orv
