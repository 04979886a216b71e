// Whole tracks read from real files into memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Harness.h"
#include "orv/audio/util/BufferedReader.h"
#include "support/audio/TrackFiles.h"

namespace orv {
namespace audio {
namespace test {
namespace {

// Checks every frame of the store against `samples`, `channels` interleaved samples a frame,
// with left from channel `left` and right from channel `right`.
void expectFrames(const Reader& reader, const std::vector<short>& samples, int channels, int left,
                  int right) {
  const auto& frames = reader.frames();
  const int64_t length = static_cast<int64_t>(samples.size()) / channels;
  ASSERT_EQ(frames.length(), length);
  int64_t wrong = 0;
  for (int64_t i = 0; i < length; ++i) {
    const auto& f = frames.frames()[i];
    if (!frames.isFilled(i) || f.sample[0] != samples[i * channels + left] ||
        f.sample[1] != samples[i * channels + right]) {
      if (++wrong <= 5)
        ADD_FAILURE() << "frame " << i << ": " << f.sample[0] << ", " << f.sample[1]
                      << (frames.isFilled(i) ? "" : " (not filled)");
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(BufferedReaderTest, sixteenBitFilesLoadAsTheirExactSamples) {
  // More than two blocks, the last one short.
  const int64_t length = 2 * Reader::BLOCK_SIZE + 4321;
  const std::vector<short> samples = pattern(length, 2);
  const juce::File wav = writeWav("exact.wav", {}, pcm16(samples));

  for (const char* name : {"exact.wav", "exact.aiff", "exact.flac"}) {
    SCOPED_TRACE(name);
    const juce::File file = std::string(name) == "exact.wav" ? wav : convertWithSox(wav, name);
    Reader reader;
    reader.setReader(openReader(file));
    EXPECT_EQ(reader.length(), length);
    EXPECT_FALSE(reader.hasFilled({0, 1}));
    EXPECT_TRUE(reader.hasReader());

    EXPECT_EQ(fillAll(reader), length);
    EXPECT_TRUE(reader.isFull());
    expectFrames(reader, samples, 2, 0, 1);
    // Once the whole track is in memory the file is let go.
    EXPECT_FALSE(reader.hasReader());
  }
}

TEST(BufferedReaderTest, monoFillsBothChannelsAndWiderFilesGiveTheirFirstTwo) {
  const struct {
    int channels;
    int left;
    int right;
  } cases[] = {{1, 0, 0}, {2, 0, 1}, {3, 0, 1}, {6, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    const std::vector<short> samples = pattern(Reader::BLOCK_SIZE + 77, c.channels);
    WavFormat format;
    format.channels = c.channels;
    const juce::File file = writeWav(std::to_string(c.channels) + "ch.wav", format, pcm16(samples));
    Reader reader;
    reader.setReader(openReader(file));
    fillAll(reader);
    expectFrames(reader, samples, c.channels, c.left, c.right);
  }
}

// One stereo frame of a file, both channels the same value, and what it must become.
struct Conversion {
  double fileSample;
  short stored;
};

void expectConversions(const std::string& name, const WavFormat& format,
                       const std::vector<Conversion>& cases) {
  juce::MemoryOutputStream data;
  for (const Conversion& c : cases) {
    for (int channel = 0; channel < 2; ++channel) {
      if (format.isFloat) {
        data.writeFloat(static_cast<float>(c.fileSample));
      } else {
        const int v = static_cast<int>(c.fileSample);
        data.writeByte(static_cast<char>(v & 0xff));
        data.writeByte(static_cast<char>((v >> 8) & 0xff));
        data.writeByte(static_cast<char>((v >> 16) & 0xff));
      }
    }
  }
  Reader reader;
  reader.setReader(openReader(writeWav(name, format, data.getMemoryBlock())));
  ASSERT_EQ(reader.frames().length(), static_cast<int64_t>(cases.size()));
  fillAll(reader);
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& frame = reader.frames().frames()[i];
    EXPECT_EQ(frame.sample[0], cases[i].stored) << name << " sample " << cases[i].fileSample;
    EXPECT_EQ(frame.sample[1], cases[i].stored) << name << " sample " << cases[i].fileSample;
  }
}

TEST(BufferedReaderTest, integerFilesAreCutTowardZeroAndFloatFilesClamped) {
  // A 24-bit sample v reaches the store as v / 256, rounded toward zero.
  WavFormat int24;
  int24.bitsPerSample = 24;
  expectConversions("int24.wav", int24,
                    {{0, 0},
                     {255, 0},
                     {256, 1},
                     {-1, 0},
                     {-255, 0},
                     {-256, -1},
                     {-257, -1},
                     {-512, -2},
                     {0x7fffff, 32767},
                     {-0x800000, -32768}});

  WavFormat float32;
  float32.bitsPerSample = 32;
  float32.isFloat = true;
  expectConversions("float.wav", float32,
                    {{1.0, 32767},
                     {-1.0, -32768},
                     {0.0, -1},
                     {0.5, 16383},
                     {-0.5, -16385},
                     {1.5, 32767},
                     {-3.0, -32768},
                     {1e30, 32767},
                     {-1e30, -32768}});
}

TEST(BufferedReaderTest, aHeaderClaimingAnAbsurdLengthFailsWithoutAllocating) {
  const juce::File good = writeWav("good.wav", {}, pcm16(pattern(1000, 2)));
  // Just more than the store may take on this machine, however much of it the system would
  // promise.
  const int64_t tooLong = Frames<InterleavedFrame<short, 2>>::maximumLength() + 1;
  const struct {
    const char* name;
    int channels;
    int bits;
    int64_t claimedBytes;
    std::string message;
  } cases[] = {
      {"limit.wav", 2, 16, tooLong * 4,
       "Unable to allocate " + std::to_string(tooLong) + " frames, " + std::to_string(tooLong * 4) +
           " bytes "},
      // 2^40 frames: four terabytes of store.
      {"huge.wav", 2, 16, int64_t{1} << 42,
       "Unable to allocate 1099511627776 frames, 4398046511104 bytes "},
      // 2^62 frames: the byte count does not even fit in 64 bits.
      {"overflow.wav", 1, 8, int64_t{1} << 62,
       "Unable to allocate 4611686018427387904 frames, 18446744073709551616 bytes "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reader reader;
    reader.setReader(openReader(good));
    fillAll(reader);
    const int64_t allocated = reader.frames().allocated();

    WavFormat format;
    format.channels = c.channels;
    format.bitsPerSample = c.bits;
    juce::AudioFormatReader* absurd = openReader(writeRf64Claiming(c.name, format, c.claimedBytes));
    ASSERT_NE(absurd, nullptr);
    ASSERT_EQ(absurd->lengthInSamples, c.claimedBytes / (c.channels * c.bits / 8));

    orv::test::LogCapture log;
    reader.setReader(absurd);
    EXPECT_EQ(log.messages(google::GLOG_ERROR), std::vector<std::string>{c.message});
    EXPECT_EQ(reader.length(), 0);
    EXPECT_EQ(reader.frames().length(), 0);
    EXPECT_FALSE(reader.hasReader());
    EXPECT_EQ(reader.fillNextBlock(), 0);
    // The storage the store already had is kept, and the next track loads as usual.
    EXPECT_EQ(reader.frames().allocated(), allocated);
    reader.setReader(openReader(good));
    EXPECT_EQ(fillAll(reader), 1000);
    expectFrames(reader, pattern(1000, 2), 2, 0, 1);
  }
}

TEST(BufferedReaderTest, noReaderEmptiesTheStore) {
  Reader reader;
  reader.setReader(openReader(writeWav("some.wav", {}, pcm16(pattern(500, 2)))));
  fillAll(reader);
  reader.setReader(nullptr);
  EXPECT_EQ(reader.length(), 0);
  EXPECT_EQ(reader.frames().length(), 0);
  EXPECT_EQ(reader.fillNextBlock(), 0);
}

using TrackFrames = Frames<InterleavedFrame<short, 2>>;
constexpr int64_t UNIT = TrackFrames::UNIT;

TEST(FramesTest, aShorterLengthKeepsTheStorageAndForgetsTheFramesPastIt) {
  TrackFrames frames;
  ASSERT_TRUE(frames.setLength(1000));
  const auto* storage = frames.frames();
  frames.markFilled(0, 1000);

  // 400 lies inside a unit: its frames before 400 stay marked while the length ends there.
  ASSERT_TRUE(frames.setLength(400));
  EXPECT_EQ(frames.length(), 400);
  EXPECT_EQ(frames.allocated(), 1000);
  EXPECT_TRUE(frames.isFilled(399));
  EXPECT_TRUE(frames.isFilled(0, 400));
  // Longer again, that unit has frames with no data, and is marked once they are written.
  ASSERT_TRUE(frames.setLength(1000));
  EXPECT_EQ(frames.frames(), storage);
  EXPECT_EQ(frames.allocated(), 1000);
  EXPECT_TRUE(frames.isFilled(399 / UNIT * UNIT - 1));
  EXPECT_FALSE(frames.isFilled(399));
  EXPECT_FALSE(frames.isFilled(400));
  EXPECT_FALSE(frames.isFilled(999));
  frames.markFilled(400, 430);
  EXPECT_FALSE(frames.isFilled(399));
  frames.markFilled(430, 1000);
  EXPECT_TRUE(frames.isFilled(0, 1000));
  ASSERT_TRUE(frames.setLength(400));
  ASSERT_TRUE(frames.setLength(1000));

  ASSERT_TRUE(frames.setLength(1500));
  EXPECT_EQ(frames.allocated(), 1500);
  EXPECT_TRUE(frames.isFilled(0, 399 / UNIT * UNIT));
  for (int64_t i = 399 / UNIT * UNIT; i < 1500; ++i)
    ASSERT_FALSE(frames.isFilled(i)) << i;

  orv::test::LogCapture log;
  EXPECT_FALSE(frames.setLength(-1));
  EXPECT_EQ(log.messages(google::GLOG_ERROR),
            std::vector<std::string>{"Unable to allocate -1 frames, -4 bytes "});
  EXPECT_EQ(frames.length(), 1500);
}

// Fills of the store in many orders: after each, a frame counts as filled exactly when every
// frame of its unit (up to the length) has been filled, whatever the calls that filled them,
// and at the end every frame does.
TEST(FramesTest, aUnitIsMarkedOnceEveryFrameOfItIsFilled) {
  using Fills = std::vector<std::pair<int64_t, int64_t>>;
  const struct {
    const char* name;
    int64_t length;
    Fills fills;
  } cases[] = {
      {"one frame", 1, {{0, 1}}},
      {"a short last unit in two",
       3 * UNIT + 10,
       {{0, 3 * UNIT + 4}, {3 * UNIT + 4, 3 * UNIT + 10}}},
      {"the last frame first", 3 * UNIT + 10, {{3 * UNIT + 9, 3 * UNIT + 10}, {0, 3 * UNIT + 9}}},
      {"from a seek mid-unit, then the start", 1000, {{100, 1000}, {0, 100}}},
      {"backwards in blocks", 1000, {{900, 1000}, {650, 900}, {321, 650}, {1, 321}, {0, 1}}},
      {"frame by frame from the end", 2 * UNIT + 1, {}},
      {"overlapping and repeated", 700, {{10, 200}, {150, 300}, {10, 200}, {0, 20}, {290, 700}}},
      {"one unit in odd pieces", UNIT, {{5, 6}, {0, 5}, {40, UNIT}, {6, 40}}},
      {"ranges past the ends", 300, {{-50, 30}, {250, 400}, {30, 250}}},
      {"a whole word of units", 64 * UNIT + 7, {{UNIT / 2, 64 * UNIT + 7}, {0, UNIT / 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fills fills = c.fills;
    if (fills.empty())
      for (int64_t i = c.length - 1; i >= 0; --i)
        fills.push_back({i, i + 1});
    TrackFrames frames;
    // Storage of an earlier, fully filled track of another length first.
    ASSERT_TRUE(frames.setLength(c.length + 100));
    frames.markFilled(0, c.length + 100);
    ASSERT_TRUE(frames.setLength(0));
    ASSERT_TRUE(frames.setLength(c.length));
    frames.clearFilled();

    std::vector<bool> written(c.length, false);
    for (const auto& [begin, end] : fills) {
      frames.markFilled(begin, end);
      for (int64_t i = std::max<int64_t>(begin, 0); i < std::min(end, c.length); ++i)
        written[i] = true;
      int64_t wrong = 0;
      for (int64_t unit = 0; unit * UNIT < c.length; ++unit) {
        const int64_t first = unit * UNIT;
        const int64_t last = std::min(first + UNIT, c.length);
        bool all = true;
        for (int64_t i = first; i < last; ++i)
          all = all && written[i];
        for (int64_t i = first; i < last; ++i)
          if (frames.isFilled(i) != all && ++wrong <= 3)
            ADD_FAILURE() << "after [" << begin << ", " << end << "): frame " << i
                          << (all ? " not marked" : " marked before its unit is whole");
        if (frames.isFilled(first, last) != all && ++wrong <= 3)
          ADD_FAILURE() << "after [" << begin << ", " << end << "): unit " << unit;
      }
      ASSERT_EQ(wrong, 0);
    }
    EXPECT_TRUE(frames.isFilled(0, c.length));
    EXPECT_TRUE(frames.isFilled(c.length - 1));
  }
}

// A store shortened and grown again, over whole words of marks and units written in part on
// either side of the new length: a unit counts as filled exactly when every frame of it up to
// the length has been written since it was last within the length, whichever step came before.
TEST(FramesTest, aShorterLengthForgetsExactlyTheFramesPastIt) {
  using Step = std::pair<char, std::pair<int64_t, int64_t>>;  // 'f'ill [a, b) or 'l'ength a
  const struct {
    const char* name;
    int64_t length;
    std::vector<Step> steps;
  } cases[] = {
      {"many words, to inside a unit",
       300 * UNIT + 5,
       {{'f', {0, 300 * UNIT + 5}},
        {'l', {3 * UNIT + 7, 0}},
        {'l', {300 * UNIT + 5, 0}},
        {'f', {3 * UNIT + 7, 300 * UNIT + 5}}}},
      {"units in part past the new length",
       200 * UNIT,
       {{'f', {0, 70 * UNIT}},
        {'f', {100 * UNIT + 3, 100 * UNIT + 9}},
        {'f', {130 * UNIT + 1, 199 * UNIT + 5}},
        {'l', {64 * UNIT, 0}},
        {'l', {200 * UNIT, 0}},
        {'f', {100 * UNIT, 100 * UNIT + 3}},
        {'f', {100 * UNIT + 9, 101 * UNIT}},
        {'f', {130 * UNIT, 130 * UNIT + 1}},
        {'f', {64 * UNIT, 200 * UNIT}}}},
      {"a unit in part at the new length",
       130 * UNIT + 20,
       {{'f', {0, 64 * UNIT + 10}},
        {'f', {64 * UNIT + 30, 130 * UNIT + 20}},
        {'l', {64 * UNIT + 40, 0}},
        {'f', {64 * UNIT + 10, 64 * UNIT + 30}},
        {'l', {130 * UNIT + 20, 0}},
        {'f', {64 * UNIT + 40, 130 * UNIT + 20}}}},
      {"to a whole word, then to one frame and none",
       129 * UNIT,
       {{'f', {0, 129 * UNIT}},
        {'l', {64 * UNIT, 0}},
        {'l', {1, 0}},
        {'l', {0, 0}},
        {'l', {129 * UNIT, 0}},
        {'f', {5, 129 * UNIT}},
        {'f', {0, 5}}}},
      {"a range cleared that starts and ends inside one unit",
       3 * UNIT,
       {{'f', {0, UNIT + 10}},
        {'f', {UNIT + 20, 3 * UNIT}},
        {'l', {UNIT + 15, 0}},
        {'l', {3 * UNIT, 0}},
        {'f', {UNIT + 10, 3 * UNIT}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrackFrames frames;
    ASSERT_TRUE(frames.setLength(c.length));
    std::vector<bool> written(c.length, false);
    int64_t length = c.length;
    for (const auto& [kind, range] : c.steps) {
      const auto [a, b] = range;
      if (kind == 'f') {
        frames.markFilled(a, b);
        for (int64_t i = a; i < b; ++i)
          written[i] = true;
      } else {
        ASSERT_TRUE(frames.setLength(a));
        for (int64_t i = std::min(a, length); i < c.length; ++i)
          written[i] = false;
        length = a;
      }
      ASSERT_EQ(frames.length(), length);
      int64_t wrong = 0;
      for (int64_t unit = 0; unit * UNIT < length; ++unit) {
        const int64_t first = unit * UNIT;
        const int64_t last = std::min(first + UNIT, length);
        bool all = true;
        for (int64_t i = first; i < last; ++i)
          all = all && written[i];
        if (frames.isFilled(first) != all && ++wrong <= 3)
          ADD_FAILURE() << "after " << kind << " " << a << ": unit " << unit
                        << (all ? " not marked" : " marked");
      }
      ASSERT_EQ(wrong, 0);
    }
    EXPECT_TRUE(frames.isFilled(0, c.length));
  }
}

// Ranges of a half-filled store: whole words of marks and single units, at the edges of what is
// marked, and the empty range.
TEST(FramesTest, aRangeIsFilledWhenAllOfItsUnitsAre) {
  const int64_t length = 200 * UNIT + 5;
  TrackFrames frames;
  ASSERT_TRUE(frames.setLength(length));
  frames.markFilled(3 * UNIT, 150 * UNIT + 1);
  frames.markFilled(199 * UNIT, length);
  const struct {
    int64_t begin, end;
    bool filled;
  } cases[] = {
      {3 * UNIT, 150 * UNIT, true},
      {3 * UNIT - 1, 150 * UNIT, false},
      {3 * UNIT, 150 * UNIT + 1, false},
      {64 * UNIT, 128 * UNIT, true},
      {63 * UNIT, 129 * UNIT, true},
      {150 * UNIT - 1, 150 * UNIT, true},
      {0, 1, false},
      {199 * UNIT, length, true},
      {length - 1, length, true},
      {198 * UNIT + 63, length, false},
      {5, 5, true},
      {0, length, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(frames.isFilled(c.begin, c.end), c.filled) << c.begin << ", " << c.end;
}

}  // namespace
}  // namespace test
}  // namespace audio
}  // namespace orv
