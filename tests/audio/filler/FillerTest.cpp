// Reading whole tracks into memory on the fill thread: what ends up in memory, the order in
// which it is read, the ranges broadcast, jumps and the thumbnail cache.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FillerFixtures.h"
#include "Harness.h"

namespace orv {
namespace audio {
namespace util {
namespace test {
namespace {

constexpr SampleTime TEN_SECONDS = 441000;

// Checks every frame in memory against the file read directly, in one piece.
void expectEqualsDirectRead(const Reader& reader, const juce::File& file) {
  std::unique_ptr<juce::AudioFormatReader> direct(openReader(file));
  ASSERT_NE(direct, nullptr);
  const SampleTime length = direct->lengthInSamples;
  ASSERT_EQ(reader.length(), length);
  const int n = static_cast<int>(length);
  const bool isFloat = direct->usesFloatingPointData;
  std::vector<int> ints(2 * n);
  std::vector<float> floats(2 * n);
  int* intChannels[] = {ints.data(), ints.data() + n};
  float* floatChannels[] = {floats.data(), floats.data() + n};
  ASSERT_TRUE(isFloat ? direct->read(floatChannels, 2, 0, n)
                      : direct->read(intChannels, 2, 0, n, true));

  const auto& frames = reader.frames();
  int wrong = 0;
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < 2; ++c) {
      const short expected =
          isFloat ? shortFromFloat(floatChannels[c][i]) : shortFromInt(intChannels[c][i]);
      if (!frames.isFilled(i) || frames.frames()[i].sample[c] != expected) {
        if (++wrong <= 5)
          ADD_FAILURE() << "frame " << i << " channel " << c << ": " << frames.frames()[i].sample[c]
                        << " instead of " << expected
                        << (frames.isFilled(i) ? "" : " (not filled)");
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A time that no write of the cache would give it.
const juce::Time OLD_TIME(2020, 0, 1, 12, 0, 0, 0, false);

TEST(FillerTest, aTrackFillsAsADirectReadAndItsThumbnailIsCachedOnce) {
  const struct {
    const char* name;
    std::function<juce::File()> make;
  } formats[] = {
      {"WAV", [] { return makeTrack("whole.wav", 44100, TEN_SECONDS); }},
      {"FLAC", [] { return makeTrack("whole.flac", 44100, TEN_SECONDS); }},
      {"MP3", [] { return makeMp3Track("whole.mp3", 44100, TEN_SECONDS); }},
  };
  for (const auto& format : formats) {
    SCOPED_TRACE(format.name);
    const juce::File file = format.make();
    BufferFiller filler;
    open(&filler, file);
    const SampleTime length = filler.reader().length();
    ASSERT_GE(length, TEN_SECONDS);
    const juce::File cache = filler.cacheFile();
    EXPECT_EQ(
        cache,
        orv::util::file::getShadowDirectory(virtualFile(file)).getChildFile("thumbnail.stream"));
    EXPECT_FALSE(cache.exists());
    EXPECT_FALSE(filler.thumbnail().isFullyLoaded());

    {
      RangeRecorder recorder(filler.reader());
      FakeTime time(filler.reader(), 0, {{0, length}});
      FillerThread thread(&time, &filler);
      ASSERT_TRUE(runToEnd(thread));
      EXPECT_EQ(recorder.covered(), (Ranges{{0, length}}));
      EXPECT_EQ(recorder.wrong(), Ranges{});
    }
    expectEqualsDirectRead(filler.reader(), file);
    ASSERT_TRUE(cache.existsAsFile());
    EXPECT_TRUE(filler.thumbnail().isFullyLoaded());
    const juce::MemoryBlock thumbnail = saved(filler.thumbnail());
    const juce::MemoryBlock bytes = contents(cache);

    // Neither a further empty fill nor the next opening of the track writes it again, and
    // that opening has the whole thumbnail before anything is read.
    ASSERT_TRUE(cache.setLastModificationTime(OLD_TIME));
    EXPECT_TRUE(filler.fillOnce().empty());
    open(&filler, file);
    EXPECT_TRUE(filler.thumbnail().isFullyLoaded());
    EXPECT_EQ(saved(filler.thumbnail()), thumbnail);
    {
      FakeTime time(filler.reader(), 0, {{0, length}});
      FillerThread thread(&time, &filler);
      ASSERT_TRUE(runToEnd(thread));
    }
    EXPECT_TRUE(filler.reader().isFull());
    EXPECT_EQ(cache.getLastModificationTime(), OLD_TIME);
    EXPECT_EQ(contents(cache), bytes);
  }
}

// The parts of r that lie in the selection.
Ranges selectedPart(const SampleRange& r, const Ranges& selection) {
  return orv::util::difference(selection, orv::util::difference(selection, Ranges{r}));
}

TEST(FillerTest, theSelectionFromThePlayPositionOnIsReadFirstAndTheThumbnailEndsTheSame) {
  const juce::File file = makeTrack("order.wav", 44100, TEN_SECONDS);

  // The thumbnail and its cache as a fill in file order makes them.
  juce::MemoryBlock inOrder, inOrderCache;
  {
    BufferFiller filler;
    open(&filler, file);
    fillInOrder(&filler);
    inOrder = saved(filler.thumbnail());
    inOrderCache = contents(filler.cacheFile());
    ASSERT_TRUE(filler.cacheFile().deleteFile());
  }

  // Segment bounds that fall neither on blocks nor on thumbnail samples.
  const struct {
    const char* name;
    SampleTime time;
    Ranges selection;
    SampleTime firstRead;
  } cases[] = {
      {"play position inside the selection", 185237, {{145547, 269015}}, 185237},
      {"play position before the selection", 1000, {{145547, 269015}}, 145547},
      {"play position after the selection", 400000, {{145547, 269015}}, 145547},
      {"play position between two segments", 200000, {{50001, 120003}, {250007, 330011}}, 250007},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BufferFiller filler;
    open(&filler, file);
    const juce::File cache = filler.cacheFile();
    {
      RangeRecorder recorder(filler.reader());
      FakeTime time(filler.reader(), c.time, c.selection);
      FillerThread thread(&time, &filler);
      ASSERT_TRUE(runToEnd(thread));

      EXPECT_EQ(recorder.wrong(), Ranges{});
      EXPECT_EQ(recorder.covered(), (Ranges{{0, TEN_SECONDS}}));
      const Ranges ranges = recorder.ranges();
      ASSERT_FALSE(ranges.empty());
      // From the first frame of the unit of marks that holds it.
      constexpr SampleTime UNIT = Frames<Reader::Frame>::UNIT;
      EXPECT_EQ(ranges.front().begin, c.firstRead / UNIT * UNIT);
      // Everything selected is read before anything that is not; a block may run on past
      // the end of a segment.
      Ranges selected;
      for (size_t k = 0; k < ranges.size() && selected != c.selection; ++k) {
        const Ranges part = selectedPart(ranges[k], c.selection);
        EXPECT_FALSE(part.empty()) << ranges[k] << " was read before the selection was in";
        selected = orv::util::merge(selected, part);
      }
      EXPECT_EQ(selected, c.selection);
    }
    EXPECT_EQ(saved(filler.thumbnail()), inOrder);
    EXPECT_EQ(contents(cache), inOrderCache);

    // The next opening loads it as complete and leaves it as it is.
    ASSERT_TRUE(cache.setLastModificationTime(OLD_TIME));
    BufferFiller again;
    open(&again, file);
    EXPECT_TRUE(again.thumbnail().isFullyLoaded());
    fillInOrder(&again);
    EXPECT_EQ(cache.getLastModificationTime(), OLD_TIME);
    ASSERT_TRUE(cache.deleteFile());
  }
}

TEST(FillerTest, aJumpIsMadeOnceTheWindowAfterItsTargetIsInMemory) {
  const juce::File file = makeTrack("jump.wav", 44100, TEN_SECONDS);
  // Near the end the window goes on from the start of the track, where playback goes on.
  const struct {
    const char* name;
    SampleTime target;
  } cases[] = {
      {"into the middle", 220123},
      {"near the end", TEN_SECONDS - 3000},
      {"to the last frame", TEN_SECONDS - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BufferFiller filler;
    open(&filler, file);
    FakeTime time(filler.reader(), 0, {{0, TEN_SECONDS}}, c.target);
    // As the current time does when a jump goes where the track is not in memory yet.
    filler.reader().setPosition(c.target);
    RangeRecorder recorder(filler.reader());
    FillerThread thread(&time, &filler);
    ASSERT_TRUE(runToEnd(thread));

    ASSERT_FALSE(recorder.ranges().empty());
    // From the first frame of the unit of marks that holds the target.
    constexpr SampleTime UNIT = Frames<Reader::Frame>::UNIT;
    EXPECT_EQ(recorder.ranges().front().begin, c.target / UNIT * UNIT);
    const auto jumps = time.jumps();
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_EQ(jumps[0].target, c.target);
    EXPECT_TRUE(jumps[0].windowInMemory);
    // And not much later: at most one block after the window was in.
    EXPECT_LE(jumps[0].filled, FillerThread::JUMP_WINDOW + Reader::BLOCK_SIZE);
    EXPECT_TRUE(filler.reader().isFull());
  }
}

}  // namespace
}  // namespace test
}  // namespace util
}  // namespace audio
}  // namespace orv
