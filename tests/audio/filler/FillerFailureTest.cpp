// What the filler does with caches it cannot trust, files it cannot read to the end (or that are
// cut short while they are read), caches it cannot write (or not whole), empty tracks, and
// being stopped.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "FillerFixtures.h"
#include "Harness.h"
#include "orv/audio/format/AudioFormatManager.h"
#include "orv/util/file/NativeFile.h"
#include "orv/util/file/VirtualFile.h"
#include "support/FileSizeLimit.h"

namespace orv {
namespace audio {
namespace util {
namespace test {
namespace {

constexpr SampleTime TEN_SECONDS = 441000;

// A reader of another reader's file that fails every read reaching frame `failFrom` or later.
class FailingReader : public juce::AudioFormatReader {
 public:
  FailingReader(juce::AudioFormatReader* source, SampleTime failFrom)
      : juce::AudioFormatReader(nullptr, "failing"), source_(source), failFrom_(failFrom) {
    sampleRate = source->sampleRate;
    bitsPerSample = source->bitsPerSample;
    lengthInSamples = source->lengthInSamples;
    numChannels = source->numChannels;
    usesFloatingPointData = source->usesFloatingPointData;
  }

  bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                   juce::int64 startSampleInFile, int numSamples) override {
    if (startSampleInFile + numSamples > failFrom_)
      return false;
    return source_->readSamples(destChannels, numDestChannels, startOffsetInDestBuffer,
                                startSampleInFile, numSamples);
  }

 private:
  std::unique_ptr<juce::AudioFormatReader> source_;
  SampleTime failFrom_;
};

size_t countOf(const orv::test::LogCapture& log, const std::string& message) {
  const auto lines = log.messages(google::GLOG_ERROR);
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), message));
}

// The cache file of a track after one fill in file order.
juce::MemoryBlock cacheOf(const juce::File& track) {
  BufferFiller filler;
  open(&filler, track);
  fillInOrder(&filler);
  return contents(filler.cacheFile());
}

juce::MemoryBlock changed(juce::MemoryBlock data, size_t at, char value) {
  data[at] = value;
  return data;
}

TEST(FillerFailureTest, aCacheOfAnotherTrackOrADamagedOneIsRebuiltNotTrusted) {
  const juce::File track = makeTrack("cached.wav", 44100, TEN_SECONDS);
  const juce::MemoryBlock good = cacheOf(track);
  juce::MemoryBlock juceFormat, nothingLoaded;
  {
    BufferFiller filler;
    open(&filler, track);
    ASSERT_TRUE(filler.thumbnail().isFullyLoaded());
    juceFormat = saved(filler.thumbnail());
    ASSERT_TRUE(filler.cacheFile().deleteFile());
    open(&filler, track);
    nothingLoaded = saved(filler.thumbnail());
  }
  juce::MemoryBlock garbage(good.getSize());
  std::mt19937 random(3);
  for (size_t i = 0; i < garbage.getSize(); ++i)
    garbage[i] = static_cast<char>(random());

  const struct {
    const char* name;
    juce::MemoryBlock bytes;
    // Makes a sparse file of this size instead.
    std::uintmax_t hugeSize = 0;
  } cases[] = {
      // Within the same thumbnail sample count: only the exact length tells them apart.
      {"a track 50 samples longer", cacheOf(makeTrack("longer.wav", 44100, TEN_SECONDS + 50))},
      {"a shorter track", cacheOf(makeTrack("shorter.wav", 44100, TEN_SECONDS - 44100))},
      {"as long at another rate", cacheOf(makeTrack("rate.wav", 48000, TEN_SECONDS))},
      {"JUCE's own format, which has no check", juceFormat},
      {"one value changed", changed(good, 100, static_cast<char>(good[100] ^ 0x11))},
      {"the rate changed", changed(good, 33, static_cast<char>(good[33] + 1))},
      {"cut short", juce::MemoryBlock(good.getData(), good.getSize() / 2)},
      {"garbage of the right size", garbage},
      {"empty", {}},
      {"four gigabytes", {}, std::uintmax_t(4) << 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BufferFiller filler;
    const juce::File cache =
        orv::util::file::getShadowDirectory(virtualFile(track)).getChildFile("thumbnail.stream");
    ASSERT_TRUE(cache.deleteFile() && cache.create());
    if (c.hugeSize > 0) {
      std::filesystem::resize_file(cache.getFullPathName().toStdString(), c.hugeSize);
    } else if (c.bytes.getSize() > 0) {
      ASSERT_TRUE(cache.replaceWithData(c.bytes.getData(), c.bytes.getSize()));
    }

    orv::test::LogCapture log;
    open(&filler, track);
    EXPECT_TRUE(log.contains(google::GLOG_ERROR,
                             "Couldn't load from " + cache.getFullPathName().toStdString()));
    EXPECT_FALSE(filler.thumbnail().isFullyLoaded());
    EXPECT_EQ(saved(filler.thumbnail()), nothingLoaded);

    fillInOrder(&filler);
    EXPECT_EQ(contents(cache), good);
  }
}

TEST(FillerFailureTest, aReadFailureEndsTheFillAndLeavesTheRestSilent) {
  const juce::File track = makeTrack("failing.wav", 44100, TEN_SECONDS);
  // Inside block 17, which begins at 174080.
  const SampleTime failFrom = 176500;
  const SampleTime readable = 17 * Reader::BLOCK_SIZE;

  BufferFiller filler;
  orv::test::LogCapture log;
  filler.setReader(virtualFile(track), new FailingReader(openReader(track), failFrom));
  {
    RangeRecorder recorder(filler.reader());
    FakeTime time(filler.reader(), 0, {{0, TEN_SECONDS}});
    FillerThread thread(&time, &filler);
    ASSERT_TRUE(runToEnd(thread));
    EXPECT_EQ(recorder.covered(), (Ranges{{0, readable}}));
    EXPECT_EQ(recorder.wrong(), Ranges{});
  }
  EXPECT_EQ(filler.reader().filled(), (Ranges{{0, readable}}));
  // One failed read ends the thread: it does not try again.
  EXPECT_EQ(countOf(log, "Reader failed to read!"), 1u);
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "Couldn't read " +
                                                   std::to_string(TEN_SECONDS - readable) + " of " +
                                                   std::to_string(TEN_SECONDS) + " samples of " +
                                                   track.getFullPathName().toStdString()));

  // What could not be read plays as silence.
  std::unique_ptr<juce::PositionableAudioSource> source(filler.reader().makeSource());
  source->setNextReadPosition(readable - 100);
  juce::AudioBuffer<float> played(2, 2000);
  source->getNextAudioBlock(juce::AudioSourceChannelInfo(&played, 0, 2000));
  EXPECT_GT(played.getMagnitude(0, 100), 0.01f);
  EXPECT_EQ(played.getMagnitude(100, 1900), 0.0f);

  // The thumbnail is cached as far as it goes, as not complete: the next opening loads it,
  // reads the whole track and replaces it with a complete one.
  const juce::File cache = filler.cacheFile();
  ASSERT_TRUE(cache.existsAsFile());
  log.clear();
  open(&filler, track);
  EXPECT_FALSE(filler.thumbnail().isFullyLoaded());
  EXPECT_GT(filler.thumbnail().getNumSamplesFinished(), 0);
  EXPECT_TRUE(log.messages(google::GLOG_ERROR).empty());
  fillInOrder(&filler);
  open(&filler, track);
  EXPECT_TRUE(filler.thumbnail().isFullyLoaded());
}

TEST(FillerFailureTest, aCacheThatCannotBeWrittenIsReported) {
  const juce::File track = makeTrack("unwritable.wav", 44100, TEN_SECONDS / 4);
  const juce::File cache =
      orv::util::file::getShadowDirectory(virtualFile(track)).getChildFile("thumbnail.stream");
  // A directory that is not empty, which nothing replaces.
  ASSERT_TRUE(cache.getChildFile("inside").create());
  const std::string path = cache.getFullPathName().toStdString();

  orv::test::LogCapture log;
  BufferFiller filler;
  open(&filler, track);
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "Couldn't load from " + path));
  fillInOrder(&filler);
  EXPECT_TRUE(filler.reader().isFull());
  EXPECT_EQ(countOf(log, "Unable to write file " + path), 1u);
  EXPECT_TRUE(filler.fillOnce().empty());
  EXPECT_EQ(countOf(log, "Unable to write file " + path), 1u);
}

// The track's cache file, and the temporary files of its writes beside it.
juce::File cacheFileOf(const juce::File& track) {
  return orv::util::file::getShadowDirectory(virtualFile(track)).getChildFile("thumbnail.stream");
}

juce::Array<juce::File> temporariesBeside(const juce::File& file) {
  return file.getParentDirectory().findChildFiles(juce::File::findFiles, false, ".*.tmp-*");
}

// Puts `bytes` in place of `file` in one step, as a finished write does.
void replaceInOneStep(const juce::File& file, const juce::MemoryBlock& bytes) {
  const juce::File side = file.getSiblingFile("side");
  ASSERT_TRUE(side.replaceWithData(bytes.getData(), bytes.getSize()));
  ASSERT_EQ(std::rename(side.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
}

TEST(FillerFailureTest, aReaderOfTheCacheSeesTheOldOrTheNewCacheWhole) {
  const juce::File track = makeTrack("whole.wav", 44100, TEN_SECONDS);
  const juce::MemoryBlock fresh = cacheOf(track);
  const juce::File cache = cacheFileOf(track);
  // An old cache the filler does not trust, so that each opening fills and writes anew.
  const juce::MemoryBlock old(fresh.getSize() / 3, true);

  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, torn{0};
  // Reads the file it opened to its end. (JUCE's streams take the length from the path, which
  // may name the next file by then.)
  const std::string path = cache.getFullPathName().toStdString();
  const auto asBlock = [](const std::string& text) {
    return juce::MemoryBlock(text.data(), text.size());
  };
  std::thread reader([&] {
    while (!done) {
      std::ifstream in(path, std::ios::binary);
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      const juce::MemoryBlock seen = asBlock(text);
      if (seen != old && seen != fresh)
        ++torn;
      ++reads;
    }
  });
  for (int round = 0; round < 5; ++round) {
    replaceInOneStep(cache, old);
    BufferFiller filler;
    open(&filler, track);
    fillInOrder(&filler);
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(contents(cache), fresh);
  EXPECT_TRUE(temporariesBeside(cache).isEmpty());
}

TEST(FillerFailureTest, aCacheWriteCutShortLeavesTheOldCache) {
  const juce::File track = makeTrack("full.wav", 44100, TEN_SECONDS);
  const juce::MemoryBlock fresh = cacheOf(track);
  const juce::File cache = cacheFileOf(track);
  const juce::MemoryBlock old(fresh.getSize() / 3, true);
  replaceInOneStep(cache, old);

  orv::test::LogCapture log;
  {
    // A disk that fills up half-way through the new cache.
    const orv::test::FileSizeLimit limit(fresh.getSize() / 2);
    BufferFiller filler;
    open(&filler, track);
    fillInOrder(&filler);
    EXPECT_TRUE(filler.reader().isFull());
  }
  EXPECT_EQ(countOf(log, "Unable to write file " + cache.getFullPathName().toStdString()), 1u);
  EXPECT_EQ(contents(cache), old);
  EXPECT_TRUE(temporariesBeside(cache).isEmpty());
}

TEST(FillerFailureTest, anEmptyTrackEndsAfterOneFillAndWritesNoCache) {
  const juce::File track = orv::test::audioDirectory().getChildFile("empty.wav");
  {
    juce::WavAudioFormat wav;
    auto* stream = new juce::FileOutputStream(track);
    ASSERT_TRUE(stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream, 44100.0, 2, 16, {}, 0));
    ASSERT_NE(writer, nullptr);
  }
  BufferFiller filler;
  open(&filler, track);
  EXPECT_EQ(filler.reader().length(), 0);
  RangeRecorder recorder(filler.reader());
  FakeTime time(filler.reader(), 0, {});
  FillerThread thread(&time, &filler);
  ASSERT_TRUE(runToEnd(thread));
  EXPECT_EQ(recorder.count(), 0u);
  EXPECT_FALSE(filler.cacheFile().exists());
}

TEST(FillerFailureTest, stoppingEndsTheThreadPromptlyAtAnyPoint) {
  // Long enough that the thread, reading without pauses, is still far from the end when the
  // stop comes: it broadcasts what it read every few milliseconds.
  const SampleTime length = 60 * TEN_SECONDS;
  const juce::File track = makeTrack("stop.wav", 44100, length);
  // How many ranges have been broadcast when the stop comes; -1: after the end.
  for (const int after : {0, 1, 3, -1}) {
    SCOPED_TRACE(after);
    orv::util::file::getShadowDirectory(virtualFile(track))
        .getChildFile("thumbnail.stream")
        .deleteFile();
    BufferFiller filler;
    open(&filler, track);
    RangeRecorder recorder(filler.reader());
    FakeTime time(filler.reader(), 0, {{0, length}});
    FillerThread thread(&time, &filler);
    ASSERT_TRUE(thread.start());
    if (after > 0) {
      ASSERT_TRUE(orv::test::pumpUntil([&] { return recorder.count() >= size_t(after); }, 60000));
    }
    if (after < 0) {
      ASSERT_TRUE(orv::test::pumpUntil([&] { return !thread.isThreadRunning(); }, 120000));
    }

    // The message loop does not run meanwhile, so the thread may be waiting for the message
    // manager's lock: it has to give that up.
    thread.signalThreadShouldExit();
    thread.notify();
    EXPECT_TRUE(thread.waitForThreadToExit(5000));
    if (after >= 0) {
      EXPECT_FALSE(filler.reader().isFull());
    }

    // Started again, it goes on to the end. (A block read just before the stop is not
    // broadcast: the stop comes before a change of track.)
    ASSERT_TRUE(runToEnd(thread));
    EXPECT_TRUE(filler.reader().isFull());
    EXPECT_TRUE(filler.cacheFile().existsAsFile());
  }
}

// Fills the rest of the track from the middle on, then from its start: the thumbnail counts
// itself finished only up to the middle, and its completion goes over the second half again.
void fillFromTheMiddle(BufferFiller* filler, const std::function<bool()>& abandon) {
  filler->reader().setPosition(filler->reader().length() / 2);
  while (!filler->fillOnce(abandon).empty()) {
  }
}

TEST(FillerFailureTest, aCompletionAbandonedAtAnyStepLeavesTheCacheAsItWasAndIsMadeLater) {
  const juce::File track = makeTrack("abandoned.wav", 44100, TEN_SECONDS);
  const juce::MemoryBlock fresh = cacheOf(track);
  const juce::File cache = cacheFileOf(track);
  // An old cache the filler does not trust, so that the completion writes a new one.
  const juce::MemoryBlock old(fresh.getSize() / 3, true);

  // The steps of one whole completion: each asks whether it is abandoned.
  int steps = 0;
  {
    replaceInOneStep(cache, old);
    BufferFiller filler;
    open(&filler, track);
    fillFromTheMiddle(&filler, [&steps] {
      ++steps;
      return false;
    });
    EXPECT_EQ(contents(cache), fresh);
  }
  // The re-reading of half the track, the save and the write.
  ASSERT_GT(steps, TEN_SECONDS / 2 / BufferFiller::Reader::BLOCK_SIZE);

  for (const int at : {1, 2, steps / 2, steps - 2, steps - 1, steps}) {
    SCOPED_TRACE(at);
    replaceInOneStep(cache, old);
    BufferFiller filler;
    open(&filler, track);
    int asked = 0;
    fillFromTheMiddle(&filler, [&asked, at] { return ++asked >= at; });
    EXPECT_EQ(asked, at);
    EXPECT_TRUE(filler.reader().isFull());
    EXPECT_EQ(contents(cache), old);
    EXPECT_TRUE(temporariesBeside(cache).isEmpty());

    // The next empty fill completes it, as in file order.
    EXPECT_TRUE(filler.fillOnce().empty());
    EXPECT_TRUE(filler.thumbnail().isFullyLoaded());
    EXPECT_EQ(contents(cache), fresh);
  }
}

// What a switch of track does while the fill thread completes the old track's thumbnail: the
// thread is stopped and waited for, the track in memory reset and the next track opened.
TEST(FillerFailureTest, aSwitchDuringTheThumbnailsCompletionLeavesItsCacheWholeOrUnwritten) {
  const SampleTime length = 6 * TEN_SECONDS;
  const juce::File track = makeTrack("switched.wav", 44100, length);
  const juce::File next = makeTrack("next.wav", 44100, TEN_SECONDS);
  const juce::File cache = cacheFileOf(track);
  const juce::MemoryBlock fresh = cacheOf(track);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(cache.deleteFile());
    ASSERT_TRUE(cacheFileOf(next).deleteFile());
    BufferFiller filler;
    open(&filler, track);
    // From the middle on: the completion goes over the second half again.
    FakeTime time(filler.reader(), length / 2, {{0, length}});
    FillerThread thread(&time, &filler);
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(orv::test::pumpUntil([&] { return filler.reader().isFull(); }, 60000));
    EXPECT_TRUE(thread.stopThread(FillerThread::STOP_TIMEOUT_MS));
    filler.reader().reset();
    open(&filler, next);
    EXPECT_FALSE(filler.thumbnail().isFullyLoaded());
    if (cache.exists()) {
      EXPECT_EQ(contents(cache), fresh);
    }
    EXPECT_TRUE(temporariesBeside(cache).isEmpty());

    // The next track fills and is cached as ever.
    FakeTime nextTime(filler.reader(), 0, {{0, filler.reader().length()}});
    FillerThread nextThread(&nextTime, &filler);
    ASSERT_TRUE(runToEnd(nextThread));
    EXPECT_TRUE(filler.thumbnail().isFullyLoaded());
    EXPECT_TRUE(filler.cacheFile().existsAsFile());
  }
}

// A file cut short while it is read into memory is told once, as the block after the cut is
// read; a FLAC file already cut short when it is opened is told once as it opens, and what it
// holds is read whole; a file left whole is not told.
TEST(FillerEndsEarly, AFileCutShortIsToldOnce) {
  enum Cut { NONE, WHILE_READ, BEFORE_OPENING };
  const struct {
    const char* name;
    Cut cut;
  } cases[] = {
      {"whole.wav", NONE},      {"whole.flac", NONE},     {"cut.wav", WHILE_READ},
      {"cut.flac", WHILE_READ}, {"cut.aiff", WHILE_READ}, {"short.flac", BEFORE_OPENING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const juce::File track = makeTrack(c.name, 44100, TEN_SECONDS, {"-b", "16"});
    const juce::String shown = orv::util::file::getShownPath(virtualFile(track));
    const auto cut = [&track] {
      ASSERT_EQ(::truncate(orv::util::file::nativePath(track).c_str(), track.getSize() / 3), 0);
    };
    BufferFiller filler;
    juce::StringArray told;
    filler.setEndsEarlyReporter([&told](const juce::String& name, BufferFiller::Shortfall how) {
      told.add(name + (how == BufferFiller::Shortfall::WHILE_READ ? " while read" : " opened"));
    });
    if (c.cut == BEFORE_OPENING)
      cut();
    filler.setReader(virtualFile(track), format::openReader(track));
    EXPECT_EQ(told,
              c.cut == BEFORE_OPENING ? juce::StringArray(shown + " opened") : juce::StringArray());
    ASSERT_FALSE(filler.fillOnce().empty());
    if (c.cut == WHILE_READ)
      cut();
    // Answered at once: nothing waits for, or reads past, the cut.
    const juce::uint32 began = juce::Time::getMillisecondCounter();
    fillInOrder(&filler);
    EXPECT_LT(juce::Time::getMillisecondCounter() - began, 5000u);
    EXPECT_EQ(filler.reader().isFull(), c.cut != WHILE_READ);
    if (c.cut == WHILE_READ)
      EXPECT_EQ(told, juce::StringArray(shown + " while read"));
    else if (c.cut == NONE)
      EXPECT_TRUE(told.isEmpty());
    // A track opened afresh is told of again.
    if (c.cut != NONE) {
      told.clear();
      ASSERT_EQ(::truncate(orv::util::file::nativePath(track).c_str(), 0), 0);
      filler.setReader(virtualFile(track), nullptr);
      fillInOrder(&filler);
      EXPECT_TRUE(told.isEmpty());
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace util
}  // namespace audio
}  // namespace orv
