// Any bytes as an audio file through the program's reading format manager, as a track is
// opened: the first byte picks the format, the rest is the file. A reader that opens is read
// the way the track buffer reads it, in blocks, up to a bounded number of frames, since the
// fuzzer looks for faults in parsing and decoding, not for long silences.

#include <glog/logging.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "orv/audio/format/AudioFormatManager.h"

namespace {

const char* const EXTENSIONS[] = {".wav", ".aiff", ".flac", ".ogg", ".mp3"};

// Frames read from an opened file at most, in blocks of BLOCK frames.
constexpr juce::int64 MOST_FRAMES = 1 << 16;
constexpr int BLOCK = 10240;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FLAGS_minloglevel = google::GLOG_FATAL;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  auto* manager = orv::audio::format::getReaderAudioFormatManager();
  const auto extension = EXTENSIONS[data[0] % (sizeof(EXTENSIONS) / sizeof(EXTENSIONS[0]))];
  auto* format = manager->findFormatForFileExtension(extension);
  auto* stream = new juce::MemoryInputStream(data + 1, size - 1, false);
  std::unique_ptr<juce::AudioFormatReader> reader(format->createReaderFor(stream, true));
  if (!reader)
    return 0;

  std::vector<int> samples(2 * BLOCK);
  int* channels[2] = {samples.data(), samples.data() + BLOCK};
  std::vector<float> floats(2 * BLOCK);
  float* floatChannels[2] = {floats.data(), floats.data() + BLOCK};
  const int count = static_cast<int>(std::min<unsigned>(reader->numChannels, 2));
  const juce::int64 end = std::min(reader->lengthInSamples, MOST_FRAMES);
  for (juce::int64 at = 0; count > 0 && at < end; at += BLOCK) {
    const int n = static_cast<int>(std::min<juce::int64>(BLOCK, end - at));
    if (reader->usesFloatingPointData)
      reader->read(floatChannels, count, at, n);
    else
      reader->read(channels, count, at, n, false);
  }
  return 0;
}
