#include <gtest/gtest.h>
#include <mpg123.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "orv/audio/format/mpg123/Format.h"
#include "orv/audio/format/mpg123/Reader.h"
#include "support/audio/TestAudio.h"

namespace orv {
namespace audio {
namespace format {
namespace mpg123 {
namespace {

// A stream over data that outlives it, which tells when it is deleted.
class TrackedStream : public juce::MemoryInputStream {
 public:
  TrackedStream(const juce::MemoryBlock& data, bool* deleted)
      : juce::MemoryInputStream(data.getData(), data.getSize(), false), deleted_(deleted) {}
  ~TrackedStream() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

std::unique_ptr<juce::AudioFormatReader> open(const juce::File& file) {
  Format format;
  return std::unique_ptr<juce::AudioFormatReader>(
      format.createReaderFor(file.createInputStream().release(), true));
}

std::unique_ptr<juce::AudioFormatReader> openWav(const juce::File& file) {
  juce::WavAudioFormat wav;
  return std::unique_ptr<juce::AudioFormatReader>(
      wav.createReaderFor(file.createInputStream().release(), true));
}

juce::MemoryBlock contents(const juce::File& file) {
  juce::MemoryBlock data;
  EXPECT_TRUE(file.loadFileAsData(data));
  return data;
}

TEST(Mp3Format, DescribesAReadOnlyCompressedFormat) {
  EXPECT_EQ(initializeOnce(), MPG123_OK);
  EXPECT_EQ(initializeOnce(), MPG123_OK);

  Format format;
  EXPECT_EQ(format.getFormatName(), juce::translate("MP3 Audio file"));
  EXPECT_EQ(format.getFileExtensions(), juce::StringArray({".mp3", ".mp2", ".mp1"}));
  for (auto name : {"a.mp3", "b.MP2", "c.mp1"})
    EXPECT_TRUE(format.canHandleFile(juce::File("/tmp").getChildFile(name))) << name;
  EXPECT_FALSE(format.canHandleFile(juce::File("/tmp/d.wav")));

  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  juce::Array<int> expectedRates;
  for (size_t i = 0; i < count; ++i)
    expectedRates.add(int(rates[i]));
  expectedRates.add(0);
  EXPECT_EQ(format.getPossibleSampleRates(), expectedRates);
  EXPECT_TRUE(format.getPossibleSampleRates().contains(44100));
  EXPECT_EQ(format.getPossibleBitDepths(), juce::Array<int>({8, 16, 32, 64}));
  EXPECT_TRUE(format.canDoStereo());
  EXPECT_TRUE(format.canDoMono());
  EXPECT_TRUE(format.isCompressed());

  juce::MemoryOutputStream out;
  EXPECT_EQ(format.createWriterFor(&out, 44100, 2, 16, {}, 0), nullptr);
}

// MP3s made by lame carry their encoder delay and padding, so the decoder gives back exactly
// the samples that were encoded, at their place.
TEST(Mp3Reader, DecodesWhatWasEncoded) {
  struct Case {
    double rate;
    int channels;
  };
  const double seconds = 2.0;
  for (auto [rate, channels] : {Case{44100, 2}, Case{48000, 1}, Case{22050, 2}, Case{32000, 1}}) {
    SCOPED_TRACE(juce::String(rate) + " Hz, " + juce::String(channels) + " channels");
    const auto name = "sweep-" + juce::String(int(rate)) + "-" + juce::String(channels) + ".mp3";
    const auto file = test::makeMp3(name, rate, channels, seconds);
    auto reader = open(file);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->getFormatName(), juce::translate("MP3 Audio file"));
    EXPECT_EQ(reader->sampleRate, rate);
    EXPECT_EQ(reader->numChannels, unsigned(channels));
    EXPECT_EQ(reader->bitsPerSample, 16u);
    EXPECT_FALSE(reader->usesFloatingPointData);
    EXPECT_EQ(reader->lengthInSamples, juce::int64(seconds * rate));
    EXPECT_EQ(reader->metadataValues.size(), 0);

    auto source = openWav(file.getSiblingFile(name + ".wav"));
    ASSERT_NE(source, nullptr);
    auto expected = test::readAll(*source);
    auto decoded = test::readAll(*reader);
    for (int channel = 0; channel < channels; ++channel) {
      EXPECT_GT(test::bestMatch(*decoded, *expected, channel, 0).correlation, 0.99);
      juce::AudioBuffer<float> error(*decoded);
      error.addFrom(channel, 0, *expected, channel, 0, expected->getNumSamples(), -1.0f);
      EXPECT_LT(error.getRMSLevel(channel, 0, error.getNumSamples()),
                0.1f * expected->getRMSLevel(channel, 0, expected->getNumSamples()));
    }
  }
}

// MPEG layer 2, as sox writes it: no delay is recorded, so the sound comes back a little late.
TEST(Mp3Reader, DecodesLayerTwo) {
  const auto file = test::makeAudio("sweep.mp2", 48000, 2, 1.0, {"-C", "192"});
  auto reader = open(file);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->sampleRate, 48000);
  EXPECT_EQ(reader->numChannels, 2u);
  EXPECT_GE(reader->lengthInSamples, 48000);
  EXPECT_LT(reader->lengthInSamples, 48000 + 3 * 1152);

  auto expected = test::readAll(*openWav(
      test::makeAudio("sweep-mp2.wav", 48000, 2, 1.0, {"-e", "floating-point", "-b", "32"})));
  auto decoded = test::readAll(*reader);
  for (int channel = 0; channel < 2; ++channel)
    EXPECT_GT(test::bestMatch(*decoded, *expected, channel, 2000).correlation, 0.98);
}

// A block read after a seek, forwards or backwards, is the same as that part of one read from
// the start.
TEST(Mp3Reader, SeeksToAnySample) {
  auto reader = open(test::makeMp3("seek.mp3", 44100, 2, 3.0));
  ASSERT_NE(reader, nullptr);
  auto whole = test::readAll(*reader);

  const int block = 1000;
  const juce::int64 length = reader->lengthInSamples;
  for (juce::int64 start :
       {juce::int64(70000), juce::int64(12345), juce::int64(0), juce::int64(100000),
        juce::int64(1152), length - block, juce::int64(99999)}) {
    SCOPED_TRACE(start);
    juce::AudioBuffer<float> part(2, block);
    ASSERT_TRUE(reader->read(&part, 0, block, start, true, true));
    for (int channel = 0; channel < 2; ++channel)
      for (int i = 0; i < block; ++i)
        ASSERT_NEAR(part.getSample(channel, i), whole->getSample(channel, int(start) + i), 1e-4)
            << "channel " << channel << ", sample " << i;
  }
}

// readSamples at the end: what is there is decoded, what is not is reported and left alone.
TEST(Mp3Reader, ReadsUpToTheEnd) {
  auto reader = open(test::makeMp3("end.mp3", 44100, 1, 1.0));
  ASSERT_NE(reader, nullptr);
  const juce::int64 length = reader->lengthInSamples;
  const int SENTINEL = 0x7a7a7a7a;

  struct Case {
    juce::int64 start;
    int frames;
    bool complete;
    int decoded;
  };
  const Case cases[] = {{length - 1, 1, true, 1},    {length - 4, 10, false, 4},
                        {length, 5, false, 0},       {length + 100, 5, false, 0},
                        {length - 64, 64, true, 64}, {0, 0, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start - length);
    std::vector<int> samples(size_t(c.frames + 3), SENTINEL);
    int* dest[] = {samples.data()};
    EXPECT_EQ(reader->readSamples(dest, 1, 3, c.start, c.frames), c.complete);
    for (int i = 0; i < c.frames + 3; ++i)
      EXPECT_EQ(samples[size_t(i)] == SENTINEL, i < 3 || i >= 3 + c.decoded) << "sample " << i;
  }
}

// A stereo stream read into one channel is the average of its two channels, without wrapping
// around where both are loud.
TEST(Mp3Reader, MixesStereoIntoOneChannel) {
  auto reader = open(test::makeMp3("loud.mp3", 44100, 2, 1.0, {"sine", "200-4000"}, 0.99));
  ASSERT_NE(reader, nullptr);
  const int frames = 20000;
  std::vector<int> left(frames), right(frames), mono(frames);
  int* stereo[] = {left.data(), right.data()};
  int* one[] = {mono.data()};
  ASSERT_TRUE(reader->readSamples(stereo, 2, 0, 1000, frames));
  ASSERT_TRUE(reader->readSamples(one, 1, 0, 1000, frames));

  int loud = 0;
  for (int i = 0; i < frames; ++i) {
    ASSERT_EQ(mono[size_t(i)], int((juce::int64(left[size_t(i)]) + right[size_t(i)]) / 2)) << i;
    loud += std::abs(juce::int64(left[size_t(i)])) > 0x60000000;
  }
  EXPECT_GT(loud, 1000);  // the passage is loud enough that the plain sum would overflow
}

// Streams that aren't MPEG audio, or end before the first frame, open as nothing: one line
// quoting libmpg123 goes to the standard error stream, and the stream is deleted only when
// the caller asked for that.
TEST(Mp3Reader, RefusesWhatItCantDecode) {
  const auto mp3 = contents(test::makeMp3("good.mp3", 44100, 2, 1.0));
  juce::MemoryBlock header(mp3.getData(), 4);
  header.append(juce::MemoryBlock(2000, true).getData(), 2000);
  juce::MemoryBlock tagOnly;
  const unsigned char tag[] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 12,  'T', 'I',
                               'T', '2', 0,   0, 0, 2, 0, 0, 0, 'X', 0,   0};
  tagOnly.append(tag, sizeof(tag));

  const std::pair<const char*, juce::MemoryBlock> cases[] = {
      {"empty", {}},
      {"text", juce::MemoryBlock(
                   juce::String::repeatedString("not audio at all. ", 100).toRawUTF8(), 1800)},
      {"the first frame only", juce::MemoryBlock(mp3.getData(), 300)},
      {"a frame header followed by nothing", header},
      {"an ID3 tag without audio", tagOnly},
  };

  for (const auto& [name, data] : cases) {
    for (bool deleteStream : {true, false}) {
      SCOPED_TRACE(juce::String(name) + (deleteStream ? ", deleted" : ", kept"));
      bool deleted = false;
      auto stream = new TrackedStream(data, &deleted);
      Format format;
      testing::internal::CaptureStderr();
      EXPECT_EQ(format.createReaderFor(stream, deleteStream), nullptr);
      const juce::String errors = testing::internal::GetCapturedStderr();
      EXPECT_TRUE(errors.startsWith("mpg123 create error:")) << errors;
      EXPECT_EQ(errors.indexOfChar('\n'), errors.length() - 1) << errors;
      EXPECT_EQ(deleted, deleteStream);
      if (!deleted)
        delete stream;
    }
  }
}

// A damaged file opens as far as it can be decoded; its length is what the decoder finds, not
// what its header claims.
TEST(Mp3Reader, OpensDamagedFilesAtTheirRealLength) {
  const auto file = test::makeMp3("whole.mp3", 44100, 2, 2.0);
  const auto mp3 = contents(file);
  const juce::int64 length = open(file)->lengthInSamples;
  ASSERT_EQ(length, 88200);

  // lame's "Info" frame counts the frames of the stream.
  juce::MemoryBlock claimsMore(mp3);
  const auto text = static_cast<char*>(claimsMore.getData());
  const auto info = std::search(text, text + claimsMore.getSize(), "Info", "Info" + 4);
  ASSERT_NE(info, text + claimsMore.getSize());
  for (int i = 8; i < 12; ++i)
    info[i] = char(i == 8 ? 0x7f : 0xff);

  juce::MemoryBlock cut(mp3.getData(), mp3.getSize() / 2);
  juce::MemoryBlock holed(mp3);
  juce::zeromem(static_cast<char*>(holed.getData()) + holed.getSize() / 2, 500);

  struct Case {
    const char* name;
    juce::MemoryBlock data;
    juce::int64 least, most;
  };
  const Case cases[] = {{"a frame count of 2^31", claimsMore, length, length + 2 * 1152},
                        {"cut in half", cut, length / 2 - 2 * 1152, length / 2 + 2 * 1152},
                        {"a hole in the middle", holed, length - 4 * 1152, length + 2 * 1152}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Format format;
    std::unique_ptr<juce::AudioFormatReader> reader(
        format.createReaderFor(new juce::MemoryInputStream(c.data, true), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_GE(reader->lengthInSamples, c.least);
    EXPECT_LE(reader->lengthInSamples, c.most);
    auto decoded = test::readAll(*reader);
    EXPECT_GT(decoded->getRMSLevel(0, 0, decoded->getNumSamples()), 0.1f);
  }
}

// Where each MPEG-1 layer III frame of an MP3 as lame writes it begins (lame's Info frame first),
// followed by the end of the last whole frame.
std::vector<size_t> frameOffsets(const juce::MemoryBlock& mp3) {
  static const int KBITS[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const int RATES[] = {44100, 48000, 32000};
  auto bytes = static_cast<const unsigned char*>(mp3.getData());
  std::vector<size_t> offsets;
  size_t at = 0;
  while (at + 4 <= mp3.getSize() && bytes[at] == 0xff && (bytes[at + 1] & 0xfe) == 0xfa) {
    const int bitrate = bytes[at + 2] >> 4, rate = (bytes[at + 2] >> 2) & 3;
    if (bitrate == 0 || bitrate == 15 || rate == 3)
      break;
    offsets.push_back(at);
    at += size_t(144 * 1000 * KBITS[bitrate] / RATES[rate] + ((bytes[at + 2] >> 1) & 1));
  }
  offsets.push_back(std::min(at, size_t(mp3.getSize())));
  return offsets;
}

// What `mpg123 -s` writes for the file: interleaved signed 16-bit samples.
std::vector<int16_t> decodeWithMpg123(const juce::File& file) {
  juce::ChildProcess mpg123;
  EXPECT_TRUE(
      mpg123.start({"mpg123", "-q", "-s", file.getFullPathName()}, juce::ChildProcess::wantStdOut));
  juce::MemoryOutputStream out;
  char block[65536];
  for (int n; (n = mpg123.readProcessOutput(block, sizeof block)) > 0;)
    out.write(block, size_t(n));
  EXPECT_TRUE(mpg123.waitForProcessToFinish(60000));
  EXPECT_EQ(mpg123.getExitCode(), 0u);
  auto samples = static_cast<const int16_t*>(out.getData());
  return std::vector<int16_t>(samples, samples + out.getDataSize() / 2);
}

// The reader's frames [start, start + frames) as interleaved 16-bit samples, read in blocks of
// the track store's size.
std::vector<int16_t> readInterleaved(juce::AudioFormatReader& reader, juce::int64 start,
                                     juce::int64 frames) {
  const int channels = int(reader.numChannels), block = 10240;
  std::vector<int> buffer(size_t(channels * block));
  std::vector<int16_t> samples;
  for (juce::int64 at = start; at < start + frames; at += block) {
    const int n = int(std::min<juce::int64>(block, start + frames - at));
    int* dest[] = {buffer.data(), buffer.data() + block};
    EXPECT_TRUE(reader.readSamples(dest, channels, 0, at, n)) << at;
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c)
        samples.push_back(int16_t(dest[c][i] / 65536));
  }
  return samples;
}

// A LAME file that ends early, as an interrupted copy does, still has its encoder and decoder
// delay trimmed at the start, so that it plays in step with the complete file; the padding at
// the end goes only where the cut file reaches it. It decodes exactly as mpg123 decodes it.
TEST(Mp3Reader, TrimsTheStartOfAFileCutShort) {
  struct Sweep {
    double rate;
    int channels;
  };
  for (auto [rate, channels] : {Sweep{44100, 2}, Sweep{32000, 1}}) {
    const auto name = "cut-" + juce::String(int(rate)) + "-" + juce::String(channels) + ".mp3";
    const auto file = test::makeMp3(name, rate, channels, 4.0);
    const auto mp3 = contents(file);
    const auto offsets = frameOffsets(mp3);
    const size_t frames = offsets.size() - 1;
    ASSERT_GT(frames, 100u) << name;
    auto complete = open(file);
    ASSERT_NE(complete, nullptr);
    ASSERT_EQ(complete->lengthInSamples, juce::int64(4.0 * rate));
    const auto whole = readInterleaved(*complete, 0, complete->lengthInSamples);

    const size_t sixty = frames * 6 / 10;
    const std::pair<const char*, size_t> cuts[] = {
        {"at 60 % of its frames", offsets[sixty]},
        {"inside a frame at 60 %", (offsets[sixty] + offsets[sixty + 1]) / 2},
        {"before its last frame", offsets[frames - 1]},
        {"complete", mp3.getSize()},
    };
    for (const auto& [cut, size] : cuts) {
      SCOPED_TRACE(name + " cut " + cut);
      const auto cutFile = file.getSiblingFile("cut.mp3");
      ASSERT_TRUE(cutFile.replaceWithData(mp3.getData(), size));
      const auto expected = decodeWithMpg123(cutFile);
      auto reader = open(cutFile);
      ASSERT_NE(reader, nullptr);
      const juce::int64 length = reader->lengthInSamples;
      ASSERT_EQ(length * channels, juce::int64(expected.size()));
      EXPECT_LE(length, complete->lengthInSamples);
      EXPECT_EQ(readInterleaved(*reader, 0, length), expected);

      // In step with the complete file, to the last sample the cut file has.
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), whole.begin()));
      // Also after a seek, within what libmpg123's seeking promises (its restart after a seek
      // can differ from the decoding that went through by a few steps of 16 bits).
      const juce::int64 late = length / 2, block = 5000;
      const auto part = readInterleaved(*reader, late, block);
      for (size_t i = 0; i < part.size(); ++i)
        ASSERT_NEAR(part[i], expected[size_t(late * channels) + i], 4) << i;
    }
  }
}

}  // namespace
}  // namespace mpg123
}  // namespace format
}  // namespace audio
}  // namespace orv
