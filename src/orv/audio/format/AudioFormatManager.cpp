#include "orv/audio/format/AudioFormatManager.h"

#include <glog/logging.h>

#include <memory>

#include "orv/audio/format/mpg123/Format.h"

namespace orv {
namespace audio {
namespace format {

namespace {

#if !JUCE_MAC

// Stands in for the system's audio file reader where there is none: reads uncompressed
// audio through one of JUCE's formats, and refuses a file whose header claims more audio
// than the file holds, which would otherwise have to be kept in memory as silence.
class PcmReaderFormat : public juce::AudioFormat {
 public:
  PcmReaderFormat(std::unique_ptr<juce::AudioFormat> format, const juce::StringArray& extensions)
      : juce::AudioFormat(format->getFormatName(), extensions), format_(std::move(format)) {}

  juce::Array<int> getPossibleSampleRates() override { return format_->getPossibleSampleRates(); }
  juce::Array<int> getPossibleBitDepths() override { return format_->getPossibleBitDepths(); }
  bool canDoStereo() override { return format_->canDoStereo(); }
  bool canDoMono() override { return format_->canDoMono(); }

  juce::AudioFormatReader* createReaderFor(juce::InputStream* stream,
                                           bool deleteStreamIfOpeningFails) override {
    const auto available = stream->getTotalLength() - stream->getPosition();
    std::unique_ptr<juce::AudioFormatReader> reader(format_->createReaderFor(stream, false));
    if (reader && !holdsClaimedLength(*reader, available)) {
      auto file = dynamic_cast<juce::FileInputStream*>(stream);
      LOG(ERROR) << "Couldn't open audio whose header claims " << reader->lengthInSamples
                 << " samples, more than it holds: "
                 << (file ? file->getFile().getFullPathName() : juce::String("stream"));
      reader->input = nullptr;  // The stream is still ours to keep or to delete.
      reader.reset();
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
  // The stream's length is unknown for some streams; those are taken at their word.
  static bool holdsClaimedLength(const juce::AudioFormatReader& reader, juce::int64 available) {
    const juce::int64 frameBytes = juce::int64(reader.numChannels) * (reader.bitsPerSample / 8);
    return available < 0 || frameBytes <= 0 || reader.lengthInSamples <= available / frameBytes;
  }

  std::unique_ptr<juce::AudioFormat> format_;
};

#endif

}  // namespace

juce::AudioFormatManager* createAudioFormatManager(ReadWrite readWrite) {
  auto manager = new juce::AudioFormatManager;
  manager->registerFormat(new mpg123::Format, false);
  if (readWrite == WRITE) {
    manager->registerFormat(new juce::WavAudioFormat, true);
    manager->registerFormat(new juce::AiffAudioFormat, false);
  } else {
#if JUCE_MAC
    manager->registerFormat(new juce::CoreAudioFormat, false);
#else
    manager->registerFormat(
        new PcmReaderFormat(std::make_unique<juce::WavAudioFormat>(), {".wav", ".wave", ".bwf"}),
        false);
    manager->registerFormat(
        new PcmReaderFormat(std::make_unique<juce::AiffAudioFormat>(), {".aiff", ".aif"}), false);
#endif
  }
  manager->registerFormat(new juce::FlacAudioFormat, false);
  manager->registerFormat(new juce::OggVorbisAudioFormat, false);
  return manager;
}

juce::AudioFormatManager* getReaderAudioFormatManager() {
  static const std::unique_ptr<juce::AudioFormatManager> manager(createAudioFormatManager(READ));
  return manager.get();
}

juce::AudioFormatManager* getWriterAudioFormatManager() {
  static const std::unique_ptr<juce::AudioFormatManager> manager(createAudioFormatManager(WRITE));
  return manager.get();
}

}  // namespace format
}  // namespace audio
}  // namespace orv
