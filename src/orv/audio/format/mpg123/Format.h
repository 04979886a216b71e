#pragma once

// The program's MP3 audio format: MPEG layers 1 to 3 read through libmpg123. It cannot write.

#include <juce_audio_formats/juce_audio_formats.h>

namespace orv {
namespace audio {
namespace format {
namespace mpg123 {

// Initialises libmpg123 the first time it is called, from whichever thread; every call
// returns the result of that first initialisation (0 on success).
int initializeOnce();

class Format : public juce::AudioFormat {
 public:
  // Named by the translation of "MP3 Audio file"; takes ".mp3", ".mp2" and ".mp1".
  Format();

  juce::Array<int> getPossibleSampleRates() override;
  juce::Array<int> getPossibleBitDepths() override;
  bool canDoStereo() override;
  bool canDoMono() override;
  bool isCompressed() override;

  juce::AudioFormatReader* createReaderFor(juce::InputStream* sourceStream,
                                           bool deleteStreamIfOpeningFails) override;

  using juce::AudioFormat::createWriterFor;
  // Always null.
  juce::AudioFormatWriter* createWriterFor(juce::OutputStream* streamToWriteTo,
                                           double sampleRateToUse, unsigned int numberOfChannels,
                                           int bitsPerSample,
                                           const juce::StringPairArray& metadataValues,
                                           int qualityOptionIndex) override;
};

}  // namespace mpg123
}  // namespace format
}  // namespace audio
}  // namespace orv
