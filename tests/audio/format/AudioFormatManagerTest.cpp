#include "orv/audio/format/AudioFormatManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "orv/audio/format/mpg123/Format.h"
#include "orv/util/file/RegularFile.h"
#include "support/audio/TestAudio.h"

namespace orv {
namespace audio {
namespace format {
namespace {

using test::LogCapture;

juce::StringArray formatNames(juce::AudioFormatManager& manager) {
  juce::StringArray names;
  for (auto* format : manager)
    names.add(format->getFormatName());
  return names;
}

std::unique_ptr<juce::AudioFormatReader> open(const juce::File& file) {
  return std::unique_ptr<juce::AudioFormatReader>(
      getReaderAudioFormatManager()->createReaderFor(file));
}

TEST(AudioFormatManager, RegistersTheFormatsOfEachSetInOrder) {
  const juce::String mp3 = juce::translate("MP3 Audio file");
  std::unique_ptr<juce::AudioFormatManager> reading(createAudioFormatManager(READ));
  std::unique_ptr<juce::AudioFormatManager> writing(createAudioFormatManager(WRITE));

  const juce::StringArray names{mp3, "WAV file", "AIFF file", "FLAC file", "Ogg-Vorbis file"};
  EXPECT_EQ(formatNames(*reading), names);
  EXPECT_EQ(formatNames(*writing), names);
  EXPECT_EQ(writing->getDefaultFormat()->getFormatName(), "WAV file");

  for (auto* manager : {reading.get(), writing.get()}) {
    for (auto extension : {"mp3", "mp2", "mp1"})
      EXPECT_NE(dynamic_cast<mpg123::Format*>(manager->findFormatForFileExtension(extension)),
                nullptr)
          << extension;
  }

  const std::pair<const char*, const char*> byExtension[] = {
      {"wav", "WAV file"},  {"wave", "WAV file"},  {"aiff", "AIFF file"},
      {"aif", "AIFF file"}, {"flac", "FLAC file"}, {"ogg", "Ogg-Vorbis file"}};
  for (auto [extension, name] : byExtension) {
    auto format = reading->findFormatForFileExtension(extension);
    ASSERT_NE(format, nullptr) << extension;
    EXPECT_EQ(format->getFormatName(), name) << extension;
  }
  for (auto extension : {"aiff", "flac", "ogg", "wav"})
    EXPECT_NE(writing->findFormatForFileExtension(extension), nullptr) << extension;
}

TEST(AudioFormatManager, ProcessWideManagersAreMadeOnce) {
  EXPECT_EQ(getReaderAudioFormatManager(), getReaderAudioFormatManager());
  EXPECT_EQ(getWriterAudioFormatManager(), getWriterAudioFormatManager());
  EXPECT_EQ(getReaderAudioFormatManager()->getNumKnownFormats(), 5);
  EXPECT_EQ(getWriterAudioFormatManager()->getDefaultFormat()->getFormatName(), "WAV file");
}

struct OpenCase {
  const char* file;
  juce::StringArray soxOptions;  // empty for an MP3 made by lame
  double rate;
  int channels;
  const char* formatName;
  bool lossless;
};

// Every kind of file the program reads, made by the encoders of the system, opens through the
// reading manager with its length, rate and channels, and decodes to the sound that was encoded.
TEST(AudioFormatManager, OpensEveryReadableFormat) {
  const double seconds = 1.5;
  const OpenCase cases[] = {
      {"a.wav", {"-b", "16"}, 44100, 2, "WAV file", true},
      {"b.wave", {"-t", "wav", "-b", "24"}, 48000, 1, "WAV file", true},
      {"c.aiff", {"-b", "16"}, 22050, 2, "AIFF file", true},
      {"d.aif", {"-t", "aiff", "-b", "8"}, 44100, 1, "AIFF file", false},
      {"e.flac", {"-b", "16"}, 44100, 2, "FLAC file", true},
      {"f.ogg", {"-C", "6"}, 44100, 2, "Ogg-Vorbis file", false},
      {"g.mp3", {}, 44100, 2, nullptr, false},
      {"h.mp3", {}, 32000, 1, nullptr, false},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto file = c.soxOptions.isEmpty()
                          ? test::makeMp3(c.file, c.rate, c.channels, seconds)
                          : test::makeAudio(c.file, c.rate, c.channels, seconds, c.soxOptions);
    auto reader = open(file);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->getFormatName(),
              c.formatName ? juce::String(c.formatName) : juce::translate("MP3 Audio file"));
    EXPECT_EQ(reader->sampleRate, c.rate);
    EXPECT_EQ(reader->numChannels, unsigned(c.channels));
    EXPECT_EQ(reader->lengthInSamples, juce::int64(seconds * c.rate));

    const auto reference =
        test::makeAudio(juce::String("reference-") + c.file + ".wav", c.rate, c.channels, seconds,
                        {"-e", "floating-point", "-b", "32"});
    auto referenceReader = open(reference);
    ASSERT_NE(referenceReader, nullptr);
    auto expected = test::readAll(*referenceReader);
    auto decoded = test::readAll(*reader);
    for (int channel = 0; channel < c.channels; ++channel) {
      const auto match = test::bestMatch(*decoded, *expected, channel, 0);
      EXPECT_GT(match.correlation, c.lossless ? 0.9999 : 0.99) << "channel " << channel;
    }
  }
}

// What the writing set writes, the reading set reads back.
TEST(AudioFormatManager, ReadsWhatTheWritingSetWrites) {
  const int length = 44100;
  juce::AudioBuffer<float> written(2, length);
  for (int i = 0; i < length; ++i) {
    written.setSample(0, i, 0.5f * std::sin(0.01f * float(i) * (1.0f + float(i) / length)));
    written.setSample(1, i, -written.getSample(0, i));
  }

  for (auto extension : {".wav", ".aiff", ".flac", ".ogg"}) {
    SCOPED_TRACE(extension);
    auto format = getWriterAudioFormatManager()->findFormatForFileExtension(extension);
    ASSERT_NE(format, nullptr);
    const auto file = test::audioDirectory().getChildFile(juce::String("written") + extension);
    file.deleteFile();
    {
      auto stream = new juce::FileOutputStream(file);
      const int bits = format->getPossibleBitDepths().contains(16) ? 16 : 32;
      std::unique_ptr<juce::AudioFormatWriter> writer(
          format->createWriterFor(stream, 44100, 2, bits, {}, 0));
      ASSERT_NE(writer, nullptr);
      ASSERT_TRUE(writer->writeFromAudioSampleBuffer(written, 0, length));
    }

    auto reader = open(file);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, length);
    EXPECT_EQ(reader->numChannels, 2u);
    auto read = test::readAll(*reader);
    for (int channel = 0; channel < 2; ++channel)
      EXPECT_GT(test::bestMatch(*read, written, channel, 0).correlation, 0.99);
  }

  auto mp3 = getWriterAudioFormatManager()->findFormatForFileExtension(".mp3");
  juce::MemoryOutputStream unused;
  EXPECT_EQ(mp3->createWriterFor(&unused, 44100, 2, 16, {}, 0), nullptr);
}

// Overwrites the 4-byte little- or big-endian number `offset` bytes after a chunk's id.
void setNumber(juce::MemoryBlock& data, const char* chunk, int offset, juce::uint32 value,
               bool bigEndian) {
  const auto text = static_cast<const char*>(data.getData());
  const auto begin = std::search(text, text + data.getSize(), chunk, chunk + 4);
  ASSERT_NE(begin, text + data.getSize()) << chunk;
  auto bytes = static_cast<juce::uint8*>(data.getData()) + (begin - text) + offset;
  for (int i = 0; i < 4; ++i)
    bytes[bigEndian ? 3 - i : i] = juce::uint8(value >> (8 * i));
}

// A header that claims far more audio than the file holds is refused, instead of having the
// track kept in memory at the claimed length; the stream stays the caller's when it asked to
// keep it, and good files of the same format still open.
TEST(AudioFormatManager, RefusesAHeaderThatClaimsMoreThanTheFileHolds) {
  struct Patch {
    const char* chunk;
    int offset;
  };
  struct Case {
    const char* file;
    bool bigEndian;
    std::vector<Patch> patches;
  };
  // WAV: the data chunk's size. AIFF: the sound data chunk's size and the frame count of the
  // common chunk, both of which the reader believes.
  const Case cases[] = {{"long.wav", false, {{"data", 4}}},
                        {"long.aiff", true, {{"SSND", 4}, {"COMM", 10}}}};

  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto good = test::makeAudio(c.file, 44100, 2, 1.0, {"-b", "16"});
    juce::MemoryBlock data;
    ASSERT_TRUE(good.loadFileAsData(data));
    for (const auto& patch : c.patches)
      setNumber(data, patch.chunk, patch.offset, 0x7ffffff0, c.bigEndian);
    const auto bogus = test::audioDirectory().getChildFile(juce::String("bogus-") + c.file);
    ASSERT_TRUE(bogus.replaceWithData(data.getData(), data.getSize()));

    LogCapture log;
    EXPECT_EQ(open(bogus), nullptr);
    ASSERT_EQ(log.messages(google::GLOG_ERROR).size(), 1u);
    EXPECT_TRUE(juce::String(log.messages(google::GLOG_ERROR)[0])
                    .startsWith("Couldn't open audio whose header claims"));
    EXPECT_TRUE(
        juce::String(log.messages(google::GLOG_ERROR)[0]).endsWith(bogus.getFullPathName()));

    auto format =
        getReaderAudioFormatManager()->findFormatForFileExtension(bogus.getFileExtension());
    juce::MemoryInputStream kept(data, false);
    EXPECT_EQ(format->createReaderFor(&kept, false), nullptr);
    EXPECT_TRUE(kept.setPosition(0));

    auto reader = open(good);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, 44100);
  }
}

// Overwrites `n` bytes at `at` with the little- or big-endian `value`.
void put(juce::MemoryBlock& data, size_t at, juce::uint64 value, int n, bool bigEndian) {
  auto bytes = static_cast<juce::uint8*>(data.getData()) + at;
  for (int i = 0; i < n; ++i)
    bytes[bigEndian ? n - 1 - i : i] = juce::uint8(value >> (8 * i));
}

juce::File writeBytes(const juce::String& name, const juce::MemoryBlock& data) {
  const auto file = test::audioDirectory().getChildFile(name);
  EXPECT_TRUE(file.replaceWithData(data.getData(), data.getSize()));
  return file;
}

juce::MemoryBlock bytesOf(const juce::File& file) {
  juce::MemoryBlock data;
  EXPECT_TRUE(file.loadFileAsData(data));
  return data;
}

// An AIFF chunk of `type` whose data is `body`.
void appendChunk(juce::MemoryOutputStream& out, const char* type, const juce::MemoryBlock& body,
                 juce::uint32 length) {
  out.write(type, 4);
  out.writeIntBigEndian(static_cast<int>(length));
  out << body;
  if (body.getSize() & 1)
    out.writeByte(0);
}

// A valid AIFF made by sox with `chunks` inserted before its sound data, and the FORM size
// mended to match.
juce::MemoryBlock aiffWith(const juce::MemoryBlock& chunks) {
  auto data = bytesOf(test::makeAudio("plain.aiff", 8000, 1, 1.0, {"-b", "16"}));
  const auto* text = static_cast<const char*>(data.getData());
  const std::string all(text, data.getSize());
  const size_t sound = all.find("SSND");
  juce::MemoryBlock result(text, sound);
  result.append(chunks.getData(), chunks.getSize());
  result.append(text + sound, data.getSize() - sound);
  put(result, 4, result.getSize() - 8, 4, true);
  return result;
}

// The length of a file that opens shorter than its header says.
constexpr juce::int64 CUT = -2;

// Every kind of hostile file the program may be handed, through the same opening as a track:
// each is refused with its reason, or opens with its real length once its damaged header
// parts are hidden. None takes long or grows the memory; a blocking open would hang the test.
TEST(AudioFormatManager, HostileFilesAreRefusedOrOpenBounded) {
  const auto flac = bytesOf(test::makeAudio("real.flac", 44100, 2, 1.0, {"-b", "16"}));
  test::makeAudio("real.ogg", 44100, 2, 1.0, {"-C", "3"});
  auto forgedFlac = flac;
  // STREAMINFO's 36-bit frame count: the low half of byte 21 of the file and bytes 22 to 25.
  forgedFlac[21] = char(forgedFlac[21] & 0xf0);
  put(forgedFlac, 22, 1u << 31, 4, true);

  // Cut on disk, as a download or a copy that stopped leaves it: half-way, in the middle of a
  // frame, and inside the first frame, just after the metadata.
  const std::string flacBytes(static_cast<const char*>(flac.getData()), flac.getSize());
  const size_t firstFrame = flacBytes.find("\xff\xf8", 4);
  ASSERT_NE(firstFrame, std::string::npos);
  const juce::MemoryBlock halfFlac(flac.getData(), flac.getSize() / 2);
  const juce::MemoryBlock headerOnlyFlac(flac.getData(), firstFrame + 16);

  const auto fifo = test::audioDirectory().getChildFile("pipe.wav");
  fifo.deleteFile();
  ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);

  // 64 bytes and 1 KiB of COMT chunks that claim 65535 notes each and hold none.
  const auto comments = [](int bytes) {
    juce::MemoryOutputStream out;
    for (int i = 0; i < bytes / 10; ++i) {
      juce::MemoryBlock count;
      count.append("\xff\xff", 2);
      appendChunk(out, "COMT", count, 2);
    }
    return out.getMemoryBlock();
  };
  juce::MemoryBlock markers;
  {
    juce::MemoryOutputStream out;
    juce::MemoryBlock body;
    body.append("\x00\x09", 2);  // 9 markers in 8 bytes
    body.append("\x00\x01\x00\x00\x00\x00\x00\x00", 8);
    appendChunk(out, "MARK", body, 10);
    markers = out.getMemoryBlock();
  }

  // A 24-bit WAV, which sox writes as WAVE_FORMAT_EXTENSIBLE, with every mask bit set.
  auto mask = bytesOf(test::makeAudio("extensible.wav", 8000, 2, 1.0, {"-b", "24"}));
  {
    const std::string all(static_cast<const char*>(mask.getData()), mask.getSize());
    const size_t format = all.find("fmt ");
    ASSERT_NE(format, std::string::npos);
    ASSERT_EQ(juce::uint8(mask[format + 8]), 0xfe);
    put(mask, format + 8 + 20, 0xffffffffu, 4, false);
  }

  const struct {
    const char* name;
    juce::File file;
    juce::int64 length;  // -1: refused; CUT: shorter than its header, sounding to its end
    const char* log;     // the start of the refusal's log line
  } cases[] = {
      {"FLAC cut short on disk", writeBytes("half.flac", halfFlac), CUT, nullptr},
      {"FLAC cut inside its first frame", writeBytes("headeronly.flac", headerOnlyFlac), 0,
       nullptr},
      {"forged FLAC length", writeBytes("forged.flac", forgedFlac), -1,
       "Couldn't open audio whose header claims 2147483648 samples"},
      {"named pipe", fifo, -1, nullptr},
      {"AIFF with 64 bytes of COMT", writeBytes("comt64.aiff", aiffWith(comments(64))), 8000,
       nullptr},
      {"AIFF with 1 KiB of COMT", writeBytes("comt1k.aiff", aiffWith(comments(1024))), 8000,
       nullptr},
      {"AIFF MARK past its chunk", writeBytes("mark.aiff", aiffWith(markers)), 8000, nullptr},
      {"WAV mask with reserved bits", writeBytes("mask.wav", mask), 8000, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    juce::String reason;
    std::unique_ptr<juce::AudioFormatReader> reader(openReader(c.file, &reason));
    if (c.length == CUT) {
      ASSERT_NE(reader, nullptr);
      EXPECT_GT(reader->lengthInSamples, 0);
      EXPECT_LT(reader->lengthInSamples, 44100);
      // What the header claimed, for telling the user.
      EXPECT_EQ(claimedLength(*reader), 44100);
      // Whole frames only: the last of them sounds like the rest.
      auto decoded = test::readAll(*reader);
      ASSERT_GT(decoded->getNumSamples(), 1000);
      const int tail = decoded->getNumSamples() - 1000;
      EXPECT_GT(decoded->getRMSLevel(0, tail, 1000), 0.1f);
      EXPECT_GT(decoded->getRMSLevel(0, 0, 1000), 0.1f);
    } else if (c.length < 0) {
      EXPECT_EQ(reader, nullptr);
    } else {
      ASSERT_NE(reader, nullptr);
      EXPECT_EQ(reader->lengthInSamples, c.length);
      // A FLAC file cut inside its first frame is cut short as well: it opens empty.
      EXPECT_EQ(claimedLength(*reader), c.length == 0 ? 44100 : -1);
      auto decoded = test::readAll(*reader);
      EXPECT_EQ(decoded->getNumSamples(), c.length);
    }
    if (c.log) {
      ASSERT_EQ(log.messages(google::GLOG_ERROR).size(), 1u);
      EXPECT_TRUE(juce::String(log.messages(google::GLOG_ERROR)[0]).startsWith(c.log))
          << log.messages(google::GLOG_ERROR)[0];
    }
    if (c.file == fifo) {
      EXPECT_EQ(reason, util::file::notRegularFileReason());
    }
  }

  // The real files the forged ones were made from open.
  for (const auto* name : {"real.flac", "real.ogg"}) {
    std::unique_ptr<juce::AudioFormatReader> reader(
        openReader(test::audioDirectory().getChildFile(name)));
    ASSERT_NE(reader, nullptr) << name;
    EXPECT_EQ(reader->lengthInSamples, 44100) << name;
  }
}

}  // namespace
}  // namespace format
}  // namespace audio
}  // namespace orv
