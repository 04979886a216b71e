#include "orv/audio/format/AudioFormatManager.h"

#include <glog/logging.h>

#include <memory>
#include <utility>
#include <vector>

#include "orv/audio/format/FlacLength.h"
#include "orv/audio/format/HeaderCheck.h"
#include "orv/audio/format/mpg123/Format.h"
#include "orv/util/file/RegularFile.h"

namespace orv {
namespace audio {
namespace format {

namespace {

constexpr juce::int64 JUCE_FRAME_BUFFER_BYTES = 480 * 3 * 4;
// The reader's metadata key under which a shortened reader keeps its header's length.
const char* const CLAIMED_LENGTH_KEY = "orv.claimed_length";

// The file a stream reads, for messages.
juce::String describe(juce::InputStream* stream) {
  if (auto file = dynamic_cast<juce::FileInputStream*>(stream))
    return file->getFile().getFullPathName();
  if (auto file = dynamic_cast<util::file::RegularFileInputStream*>(stream))
    return file->getFile().getFullPathName();
  return "stream";
}

// A stream that shows a few bytes of another stream mended: every read returns the source's
// bytes with the patches laid over them.
class PatchedInputStream : public juce::InputStream {
 public:
  PatchedInputStream(juce::InputStream* source, std::vector<Patch> patches)
      : source_(source), patches_(std::move(patches)) {}
  ~PatchedInputStream() override {
    if (ownsSource_)
      delete source_;
  }

  // From now on the source is deleted with this stream.
  void takeSource() { ownsSource_ = true; }

  juce::int64 getTotalLength() override { return source_->getTotalLength(); }
  bool isExhausted() override { return source_->isExhausted(); }
  juce::int64 getPosition() override { return source_->getPosition(); }
  bool setPosition(juce::int64 position) override { return source_->setPosition(position); }

  int read(void* destination, int bytes) override {
    const juce::int64 begin = source_->getPosition();
    const int n = source_->read(destination, bytes);
    auto* out = static_cast<char*>(destination);
    for (const auto& patch : patches_)
      for (size_t i = 0; i < patch.bytes.size(); ++i) {
        const juce::int64 at = patch.position + static_cast<juce::int64>(i) - begin;
        if (at >= 0 && at < n)
          out[at] = patch.bytes[i];
      }
    return n;
  }

 private:
  juce::InputStream* const source_;
  const std::vector<Patch> patches_;
  bool ownsSource_ = false;
};

// One of JUCE's readers behind a look at the file's header (see HeaderCheck.h): the reader
// sees the file with its damaged metadata hidden, and a file whose header claims more audio
// than the file can hold is refused, since the whole track would otherwise be kept in memory
// at the claimed length, as silence.
class CheckedFormat : public juce::AudioFormat {
 public:
  CheckedFormat(std::unique_ptr<juce::AudioFormat> format, Container container,
                const juce::StringArray& extensions)
      : juce::AudioFormat(format->getFormatName(), extensions),
        format_(std::move(format)),
        container_(container) {}

  juce::Array<int> getPossibleSampleRates() override { return format_->getPossibleSampleRates(); }
  juce::Array<int> getPossibleBitDepths() override { return format_->getPossibleBitDepths(); }
  bool canDoStereo() override { return format_->canDoStereo(); }
  bool canDoMono() override { return format_->canDoMono(); }
  bool isCompressed() override { return format_->isCompressed(); }

  juce::AudioFormatReader* createReaderFor(juce::InputStream* stream,
                                           bool deleteStreamIfOpeningFails) override {
    const auto available = stream->getTotalLength() - stream->getPosition();
    const HeaderCheck check = checkHeader(container_, *stream);
    std::unique_ptr<PatchedInputStream> patched;
    if (!check.patches.empty()) {
      LOG(WARNING) << "Reading " << describe(stream) << " without its " << check.patches.size()
                   << " damaged header parts";
      patched = std::make_unique<PatchedInputStream>(stream, check.patches);
    }

    std::unique_ptr<juce::AudioFormatReader> reader(
        format_->createReaderFor(patched ? patched.get() : stream, false));
    if (reader && !hasReadableFrames(*reader)) {
      LOG(ERROR) << "Couldn't open audio of " << reader->numChannels << " channels of "
                 << reader->bitsPerSample << " bits: " << describe(stream);
      reader->input = nullptr;
      reader.reset();
    }
    if (reader && !holdsClaimedLength(*reader, available, check.maximumFrames)) {
      LOG(ERROR) << "Couldn't open audio whose header claims " << reader->lengthInSamples
                 << " samples, more than it holds: " << describe(stream);
      reader->input = nullptr;  // The stream is still ours to keep or to delete.
      reader.reset();
    }

    if (reader && container_ == Container::FLAC &&
        reader->getFormatName() == format_->getFormatName())
      shortenToDecodable(*reader, patched ? *patched : *stream, stream);

    if (reader && patched) {
      patched->takeSource();
      patched.release();  // now the reader's input
    }
    if (!reader && deleteStreamIfOpeningFails)
      delete stream;
    return reader.release();
  }

  using juce::AudioFormat::createWriterFor;
  juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                           const juce::StringPairArray&, int) override {
    return nullptr;
  }

 private:
  // JUCE's WAV and AIFF readers read whole frames through a buffer of 5760 bytes, and divide
  // by the frame's size: a frame of less than a byte, or of more than the buffer, would stop
  // the program or make it loop for ever.
  bool hasReadableFrames(const juce::AudioFormatReader& reader) const {
    if (container_ != Container::WAV && container_ != Container::AIFF)
      return true;
    const unsigned bits = reader.bitsPerSample;
    const juce::int64 frameBytes = juce::int64(reader.numChannels) * (bits / 8);
    return reader.numChannels > 0 && bits % 8 == 0 && bits >= 8 && bits <= 32 &&
           frameBytes <= JUCE_FRAME_BUFFER_BYTES;
  }

  // A FLAC stream cut short before it was opened still claims its header's length: the reader
  // is given the length its frames decode to. The stream's position is the reader's and is
  // put back.
  static void shortenToDecodable(juce::AudioFormatReader& reader, juce::InputStream& input,
                                 juce::InputStream* original) {
    const juce::int64 at = input.getPosition();
    if (!input.setPosition(0))
      return;
    const juce::int64 frames = decodableFlacFrames(input, reader.lengthInSamples);
    input.setPosition(at);
    if (frames >= reader.lengthInSamples)
      return;
    LOG(WARNING) << "The FLAC stream " << describe(original) << " ends early: its header claims "
                 << reader.lengthInSamples << " frames, it holds " << frames;
    reader.metadataValues.set(CLAIMED_LENGTH_KEY, juce::String(reader.lengthInSamples));
    reader.lengthInSamples = frames;
  }

  // The stream's length is unknown for some streams; those are taken at their word. JUCE's
  // WAV reader hands a WAV file holding Ogg Vorbis to its Ogg reader.
  bool holdsClaimedLength(const juce::AudioFormatReader& reader, juce::int64 available,
                          juce::int64 maximumFrames) const {
    if (reader.lengthInSamples < 0)
      return false;
    if (available < 0)
      return true;
    if (reader.getFormatName() != format_->getFormatName())
      maximumFrames = available * MOST_OGG_FRAMES_PER_BYTE;
    if (maximumFrames >= 0)
      return reader.lengthInSamples <= maximumFrames;
    const juce::int64 frameBytes = juce::int64(reader.numChannels) * (reader.bitsPerSample / 8);
    return frameBytes <= 0 || reader.lengthInSamples <= available / frameBytes;
  }

  std::unique_ptr<juce::AudioFormat> format_;
  const Container container_;
};

}  // namespace

juce::AudioFormatManager* createAudioFormatManager(ReadWrite readWrite) {
  auto manager = new juce::AudioFormatManager;
  manager->registerFormat(new mpg123::Format, false);
  if (readWrite == WRITE) {
    manager->registerFormat(new juce::WavAudioFormat, true);
    manager->registerFormat(new juce::AiffAudioFormat, false);
    manager->registerFormat(new juce::FlacAudioFormat, false);
    manager->registerFormat(new juce::OggVorbisAudioFormat, false);
    return manager;
  }
  const auto checked = [manager](juce::AudioFormat* format, Container container,
                                 const juce::StringArray& extensions) {
    manager->registerFormat(
        new CheckedFormat(std::unique_ptr<juce::AudioFormat>(format), container, extensions),
        false);
  };
  checked(new juce::WavAudioFormat, Container::WAV, {".wav", ".wave", ".bwf"});
  checked(new juce::AiffAudioFormat, Container::AIFF, {".aiff", ".aif"});
  checked(new juce::FlacAudioFormat, Container::FLAC, {".flac"});
  checked(new juce::OggVorbisAudioFormat, Container::OGG, {".ogg"});
  return manager;
}

juce::AudioFormatManager* getReaderAudioFormatManager() {
  static const std::unique_ptr<juce::AudioFormatManager> manager(createAudioFormatManager(READ));
  return manager.get();
}

juce::AudioFormatReader* openReader(const juce::File& file, juce::String* reason) {
  if (reason)
    *reason = {};
  std::unique_ptr<juce::InputStream> stream = util::file::openRegularFile(file, reason);
  if (!stream)
    return nullptr;
  for (auto* format : *getReaderAudioFormatManager()) {
    if (!format->canHandleFile(file) || !stream->setPosition(0))
      continue;
    if (auto* reader = format->createReaderFor(stream.get(), false)) {
      stream.release();  // now the reader's input
      return reader;
    }
  }
  return nullptr;
}

juce::int64 claimedLength(const juce::AudioFormatReader& reader) {
  const juce::String claimed = reader.metadataValues.getValue(CLAIMED_LENGTH_KEY, {});
  return claimed.isEmpty() ? -1 : claimed.getLargeIntValue();
}

juce::AudioFormatManager* getWriterAudioFormatManager() {
  static const std::unique_ptr<juce::AudioFormatManager> manager(createAudioFormatManager(WRITE));
  return manager.get();
}

}  // namespace format
}  // namespace audio
}  // namespace orv
