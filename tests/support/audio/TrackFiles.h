#pragma once

// Audio files for the track tests: WAV files written byte by byte, so that their samples are
// known exactly, other formats converted from them by sox, and readers opened with JUCE's own
// formats.

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Harness.h"
#include "orv/audio/util/BufferedReader.h"

namespace orv {
namespace audio {
namespace test {

// The header of a WAV file, and what its data chunk holds.
struct WavFormat {
  int channels = 2;
  int bitsPerSample = 16;
  bool isFloat = false;
  int sampleRate = 44100;
};

// A file in a fresh directory of the test's home.
inline juce::File testFile(const std::string& name) {
  static const juce::File dir =
      orv::test::homeDirectory().getChildFile("track-files").getNonexistentSibling();
  dir.createDirectory();
  return dir.getChildFile(name);
}

inline void writeHeader(juce::MemoryOutputStream& out, const WavFormat& format) {
  const int bytesPerFrame = format.channels * format.bitsPerSample / 8;
  out.write("fmt ", 4);
  out.writeInt(16);
  out.writeShort(format.isFloat ? 3 : 1);
  out.writeShort(static_cast<short>(format.channels));
  out.writeInt(format.sampleRate);
  out.writeInt(format.sampleRate * bytesPerFrame);
  out.writeShort(static_cast<short>(bytesPerFrame));
  out.writeShort(static_cast<short>(format.bitsPerSample));
}

// A RIFF WAV file whose data chunk holds `data`, interleaved little-endian samples.
inline juce::File writeWav(const std::string& name, const WavFormat& format,
                           const juce::MemoryBlock& data) {
  juce::MemoryOutputStream out;
  out.write("RIFF", 4);
  out.writeInt(static_cast<int>(4 + 8 + 16 + 8 + data.getSize()));
  out.write("WAVE", 4);
  writeHeader(out, format);
  out.write("data", 4);
  out.writeInt(static_cast<int>(data.getSize()));
  out.write(data.getData(), data.getSize());
  const juce::File file = testFile(name);
  EXPECT_TRUE(file.replaceWithData(out.getData(), out.getDataSize()));
  return file;
}

// An RF64 WAV file whose header claims `claimedBytes` of data while the file holds a few.
inline juce::File writeRf64Claiming(const std::string& name, const WavFormat& format,
                                    int64_t claimedBytes) {
  juce::MemoryOutputStream out;
  out.write("RF64", 4);
  out.writeInt(-1);
  out.write("WAVE", 4);
  out.write("ds64", 4);
  out.writeInt(28);
  out.writeInt64(claimedBytes + 64);  // RIFF size
  out.writeInt64(claimedBytes);       // data size
  out.writeInt64(claimedBytes / (format.channels * format.bitsPerSample / 8));
  out.writeInt(0);  // table length
  writeHeader(out, format);
  out.write("data", 4);
  out.writeInt(-1);
  out.writeRepeatedByte(0x55, 64);
  const juce::File file = testFile(name);
  EXPECT_TRUE(file.replaceWithData(out.getData(), out.getDataSize()));
  return file;
}

// Interleaved 16-bit samples as little-endian bytes.
inline juce::MemoryBlock pcm16(const std::vector<short>& samples) {
  juce::MemoryOutputStream out;
  for (short s : samples)
    out.writeShort(s);
  return out.getMemoryBlock();
}

// A sample of frame i of channel c that differs between neighbouring frames and channels and
// covers the whole 16-bit range.
inline short patternSample(int64_t i, int c) {
  return static_cast<short>(static_cast<uint16_t>(i * 7919 + c * 20011 + 12345));
}

// `frames` frames of `channels` pattern samples, interleaved.
inline std::vector<short> pattern(int64_t frames, int channels) {
  std::vector<short> samples;
  for (int64_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      samples.push_back(patternSample(i, c));
  return samples;
}

// Converts a file with sox into the format of the target's extension.
inline juce::File convertWithSox(const juce::File& from, const std::string& name) {
  const juce::File to = testFile(name);
  juce::ChildProcess sox;
  juce::StringArray args{"sox", from.getFullPathName(), to.getFullPathName()};
  EXPECT_TRUE(sox.start(args, juce::ChildProcess::wantStdErr)) << "sox is missing";
  const juce::String errors = sox.readAllProcessOutput();
  EXPECT_EQ(sox.getExitCode(), 0u) << errors;
  return to;
}

// A reader for the file from JUCE's basic formats; the caller owns it.
inline juce::AudioFormatReader* openReader(const juce::File& file) {
  static juce::AudioFormatManager* const manager = [] {
    auto* m = new juce::AudioFormatManager;
    m->registerBasicFormats();
    return m;
  }();
  juce::AudioFormatReader* reader = manager->createReaderFor(file);
  EXPECT_NE(reader, nullptr) << file.getFullPathName();
  return reader;
}

using Reader = orv::audio::util::BufferedReaderImpl<short, 2>;

// Fills until nothing more can be filled; returns how many frames were filled.
inline int64_t fillAll(Reader& reader) {
  int64_t total = 0;
  while (const int64_t n = reader.fillNextBlock())
    total += n;
  return total;
}

// The source's next `count` frames as (left, right) pairs.
inline std::vector<std::pair<float, float>> play(juce::PositionableAudioSource& source, int count) {
  juce::AudioBuffer<float> buffer(2, count);
  buffer.clear();
  source.getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 0, count));
  std::vector<std::pair<float, float>> out;
  for (int i = 0; i < count; ++i)
    out.emplace_back(buffer.getSample(0, i), buffer.getSample(1, i));
  return out;
}

}  // namespace test
}  // namespace audio
}  // namespace orv
