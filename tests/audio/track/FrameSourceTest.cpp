// Playing the track in memory: wrapping, seeking, and silence wherever nothing was filled.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "orv/audio/source/FrameSource.h"
#include "support/audio/TrackFiles.h"

namespace orv {
namespace audio {
namespace test {
namespace {

using Played = std::vector<std::pair<float, float>>;

// Frames per mark of the store.
constexpr int64_t UNIT = Frames<InterleavedFrame<short, 2>>::UNIT;

std::pair<float, float> expected(int64_t frame) {
  return {floatFromShort(patternSample(frame, 0)), floatFromShort(patternSample(frame, 1))};
}

// A reader holding a whole stereo pattern track of `length` frames.
std::unique_ptr<Reader> loadedTrack(int64_t length) {
  auto reader = std::make_unique<Reader>();
  const juce::File file =
      writeWav("track" + std::to_string(length) + ".wav", {}, pcm16(pattern(length, 2)));
  reader->setReader(openReader(file));
  EXPECT_EQ(fillAll(*reader), length);
  return reader;
}

TEST(FrameSourceTest, readingWrapsFromTheEndToTheBeginning) {
  const auto reader = loadedTrack(1000);
  const struct {
    int64_t start;
    int count;
    bool looping;
    int64_t firstFrame;
    int64_t positionAfter;
  } cases[] = {
      {990, 20, false, 990, 10}, {990, 20, true, 990, 10},     {0, 1000, false, 0, 0},
      {999, 1, false, 999, 0},   {500, 2700, false, 500, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    std::unique_ptr<juce::PositionableAudioSource> source(reader->makeSource());
    EXPECT_EQ(source->getTotalLength(), 1000);
    source->setLooping(c.looping);
    source->setNextReadPosition(c.start);
    const Played played = play(*source, c.count);
    for (int i = 0; i < c.count; ++i)
      ASSERT_EQ(played[i], expected((c.firstFrame + i) % 1000)) << i;
    EXPECT_EQ(source->getNextReadPosition(), c.positionAfter);
  }
}

TEST(FrameSourceTest, aBlockIsWrittenFromItsStartSampleOnly) {
  const auto reader = loadedTrack(1000);
  std::unique_ptr<juce::PositionableAudioSource> source(reader->makeSource());
  source->setNextReadPosition(995);
  juce::AudioBuffer<float> buffer(2, 20);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 20; ++i)
      buffer.setSample(c, i, 7.0f);
  source->getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 4, 10));
  for (int i = 0; i < 20; ++i) {
    const bool written = i >= 4 && i < 14;
    const auto want = written ? expected((995 + i - 4) % 1000) : std::make_pair(7.0f, 7.0f);
    EXPECT_EQ(buffer.getSample(0, i), want.first) << i;
    EXPECT_EQ(buffer.getSample(1, i), want.second) << i;
  }
}

TEST(FrameSourceTest, seekingWrapsIntoTheTrack) {
  const auto reader = loadedTrack(1000);
  std::unique_ptr<juce::PositionableAudioSource> source(reader->makeSource());
  const struct {
    int64_t to;
    int64_t position;
  } cases[] = {{0, 0}, {999, 999}, {1000, 0}, {2500, 500}, {-1, 999}, {-1000, 0}, {-2001, 999}};
  for (const auto& c : cases) {
    source->setNextReadPosition(c.to);
    EXPECT_EQ(source->getNextReadPosition(), c.position) << c.to;
  }

  Reader empty;
  std::unique_ptr<juce::PositionableAudioSource> none(empty.makeSource());
  for (int64_t to : {int64_t{0}, int64_t{5}, int64_t{-1}}) {
    none->setNextReadPosition(to);
    EXPECT_EQ(none->getNextReadPosition(), 0) << to;
  }
}

TEST(FrameSourceTest, anEmptyStorePlaysSilenceAndSaysSoForEachBlock) {
  Reader empty;
  std::unique_ptr<juce::PositionableAudioSource> source(empty.makeSource());
  juce::AudioBuffer<float> buffer(2, 64);
  orv::test::LogCapture log;
  for (int block = 0; block < 2; ++block) {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 64; ++i)
        buffer.setSample(c, i, 0.25f);
    source->getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 0, 64));
    EXPECT_EQ(buffer.getMagnitude(0, 64), 0.0f);
  }
  EXPECT_EQ(log.messages(google::GLOG_ERROR),
            (std::vector<std::string>{"No samples copied!", "No samples copied!"}));
}

// Plays the whole store from 0 and checks that frames in `filled` play the track and all
// others play silence.
void expectOnlyFilledPlays(const Reader& reader,
                           const std::vector<std::pair<int64_t, int64_t>>& filled) {
  const int length = static_cast<int>(reader.frames().length());
  std::unique_ptr<juce::PositionableAudioSource> source(reader.makeSource());
  const Played played = play(*source, length);
  int64_t wrong = 0;
  for (int64_t i = 0; i < length; ++i) {
    bool isFilled = false;
    for (const auto& r : filled)
      isFilled = isFilled || (i >= r.first && i < r.second);
    const auto want = isFilled ? expected(i) : std::make_pair(0.0f, 0.0f);
    if (played[i] != want && ++wrong <= 5)
      ADD_FAILURE() << "frame " << i << " plays " << played[i].first << ", " << played[i].second
                    << (isFilled ? "" : " but was never filled");
  }
  EXPECT_EQ(wrong, 0);
}

TEST(FrameSourceTest, framesNotFilledYetPlayAsSilence) {
  // A last unit of marks shorter than the others.
  const int64_t length = 3 * Reader::BLOCK_SIZE + 37;
  const juce::File track = writeWav("partial.wav", {}, pcm16(pattern(length, 2)));
  // What the store held before: nothing, or another track of the same or a greater length,
  // filled completely. None of it may be heard.
  const juce::File loud = writeWav("loud.wav", {}, pcm16(std::vector<short>(2 * length, 32000)));
  const juce::File longer =
      writeWav("longer.wav", {}, pcm16(std::vector<short>(4 * length, -32000)));
  // A seek inside a unit of marks: the fill starts at the unit's first frame.
  const int64_t seek = 10000;
  const int64_t start = seek / UNIT * UNIT;
  for (const juce::File* before : {static_cast<const juce::File*>(nullptr), &loud, &longer}) {
    SCOPED_TRACE(before ? before->getFileName() : "fresh store");
    Reader reader;
    if (before) {
      reader.setReader(openReader(*before));
      fillAll(reader);
    }
    reader.setReader(openReader(track));
    expectOnlyFilledPlays(reader, {});

    // One block from the middle.
    reader.setPosition(seek);
    EXPECT_EQ(reader.fillNextBlock(), Reader::BLOCK_SIZE);
    expectOnlyFilledPlays(reader, {{start, start + Reader::BLOCK_SIZE}});

    // The rest of the track after it, then the gap before it.
    EXPECT_EQ(reader.fillNextBlock(), Reader::BLOCK_SIZE);
    EXPECT_EQ(reader.fillNextBlock(), length - start - 2 * Reader::BLOCK_SIZE);
    expectOnlyFilledPlays(reader, {{start, length}});
    EXPECT_EQ(fillAll(reader), start);
    expectOnlyFilledPlays(reader, {{0, length}});
  }
}

// Whether the frames from the read position on are in memory, with one block filled from a seek
// to frame 10000 of a track of three, which starts at the unit of marks that holds it: ranges
// inside it, running out of it at either end, of a frame, not on whole 64-frame units, on a
// whole word of marks; then with the last block filled too, past the track's end into its start.
TEST(FrameSourceTest, itTellsWhetherTheFramesAheadAreFilled) {
  const int64_t length = 3 * Reader::BLOCK_SIZE;
  Reader reader;
  reader.setReader(openReader(writeWav("ahead.wav", {}, pcm16(pattern(length, 2)))));
  reader.setPosition(10000);
  ASSERT_EQ(reader.fillNextBlock(), Reader::BLOCK_SIZE);
  const int64_t start = 10000 / UNIT * UNIT;
  const int64_t end = start + Reader::BLOCK_SIZE;
  std::unique_ptr<juce::PositionableAudioSource> source(reader.makeSource());
  auto* filling = dynamic_cast<source::Filling*>(source.get());
  ASSERT_NE(filling, nullptr);
  const struct {
    int64_t at, count;
    bool filled;
  } cases[] = {
      {start, Reader::BLOCK_SIZE, true},
      {start, Reader::BLOCK_SIZE + 1, false},
      {start - 1, 2, false},
      {10000, 130, true},
      {10001, end - 10001, true},
      {end - 1, 1, true},
      {end - 1, 2, false},
      {end, 1, false},
      {0, 1, false},
      {3 * 64 * UNIT, 64 * UNIT, true},
      {2 * 64 * UNIT, 2 * 64 * UNIT, false},
      {10000, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + " + " + std::to_string(c.count));
    source->setNextReadPosition(c.at);
    EXPECT_EQ(filling->filledAhead(c.count), c.filled);
  }
  // The last block filled as well: from 64 frames before the end, 64 are filled and the 65th,
  // the track's first, is not.
  reader.setPosition(length - Reader::BLOCK_SIZE);
  ASSERT_EQ(reader.fillNextBlock(), Reader::BLOCK_SIZE);
  source->setNextReadPosition(length - 64);
  EXPECT_TRUE(filling->filledAhead(64));
  EXPECT_FALSE(filling->filledAhead(65));
}

TEST(FrameSourceTest, aTrackPlayedWhileItIsFilledGivesOnlyItsOwnSamplesOrSilence) {
  const int64_t length = 40 * Reader::BLOCK_SIZE;
  Reader reader;
  // Another track in the storage first, so that stale frames would be heard.
  reader.setReader(openReader(writeWav("stale.wav", {}, pcm16(std::vector<short>(2 * length, 1)))));
  fillAll(reader);
  reader.setReader(openReader(writeWav("filling.wav", {}, pcm16(pattern(length, 2)))));

  std::atomic<bool> done{false};
  std::thread filler([&] {
    fillAll(reader);
    done = true;
  });

  std::unique_ptr<juce::PositionableAudioSource> source(reader.makeSource());
  int64_t wrong = 0;
  int64_t heard = 0;
  bool last = false;
  while (!last) {
    last = done;  // one more pass after the filler has finished
    source->setNextReadPosition(0);
    for (int64_t at = 0; at < length; at += 512) {
      const Played played = play(*source, 512);
      for (int i = 0; i < 512; ++i) {
        if (played[i] == expected(at + i))
          ++heard;
        else if (played[i] != std::make_pair(0.0f, 0.0f))
          ++wrong;
      }
    }
  }
  filler.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(heard, length);
}

}  // namespace
}  // namespace test
}  // namespace audio
}  // namespace orv
