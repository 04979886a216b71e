/*
 * Presents libmpg123 to JUCE as a read-only audio format. It answers JUCE's questions about rates,
 * depths and channels, and leaves opening a stream to createReader, which calls initializeOnce
 * before it makes a decoder handle.
 */
#include "orv/audio/format/mpg123/Format.h"

#include <mpg123.h>

#include "orv/audio/format/mpg123/Reader.h"

namespace orv {
namespace audio {
namespace format {
namespace mpg123 {

namespace {

const juce::StringArray& getMp3FileExtensions() {
  static const juce::StringArray extensions{".mp3", ".mp2", ".mp1"};
  return extensions;
}

// The closing 0 ends the loop in getPossibleBitDepths and is not among the depths it returns.
const int* getBitDepths() {
  static const int depths[] = {8, 16, 32, 64, 0};
  return depths;
}

}  // namespace

int initializeOnce() {
  // The language runs a local static's initialiser once even when threads race here. A failure is
  // kept too, so later calls don't try again.
  static const int result = mpg123_init();
  return result;
}

Format::Format() : juce::AudioFormat(juce::translate("MP3 Audio file"), getMp3FileExtensions()) {}

juce::Array<int> Format::getPossibleSampleRates() {
  const long* rates = nullptr;
  size_t count = 0;
  // The array belongs to libmpg123: it is copied below and not freed.
  mpg123_rates(&rates, &count);

  juce::Array<int> result;
  for (size_t i = 0; i < count; ++i)
    result.add(int(rates[i]));
  // Unlike the bit depths, the returned rates end with a 0, which callers walking the list will
  // meet.
  result.add(0);
  return result;
}

juce::Array<int> Format::getPossibleBitDepths() {
  juce::Array<int> result;
  for (auto depth = getBitDepths(); *depth; ++depth)
    result.add(*depth);
  return result;
}

bool Format::canDoStereo() { return true; }
bool Format::canDoMono() { return true; }
bool Format::isCompressed() { return true; }

juce::AudioFormatReader* Format::createReaderFor(juce::InputStream* sourceStream,
                                                 bool deleteStreamIfOpeningFails) {
  return createReader(sourceStream, deleteStreamIfOpeningFails);
}

juce::AudioFormatWriter* Format::createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                                 const juce::StringPairArray&, int) {
  return nullptr;
}

}  // namespace mpg123
}  // namespace format
}  // namespace audio
}  // namespace orv
