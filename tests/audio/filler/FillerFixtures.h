#pragma once

// Tracks, a stand-in for the application's current time, and a recorder of the filled ranges
// the fill thread broadcasts.

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Harness.h"
#include "orv/audio/Frames.h"
#include "orv/audio/format/AudioFormatManager.h"
#include "orv/audio/util/BufferFiller.h"
#include "orv/audio/util/CurrentTimeBase.h"
#include "orv/audio/util/FillerThread.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/StateListener.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/util/range/Difference.h"
#include "support/audio/TestAudio.h"

namespace orv {
namespace audio {
namespace util {
namespace test {

using Ranges = orv::util::Range<SampleTime>::Vector;
using Reader = BufferFiller::Reader;
using SampleRange = orv::util::Range<SampleTime>;

inline orv::util::file::VirtualFile virtualFile(const juce::File& file) {
  return orv::util::file::toVirtualFile(file, true);
}

// A new track has no data of its own yet, whatever an earlier track of that name left.
inline void forgetData(const juce::File& track) {
  orv::util::file::getShadowDirectory(virtualFile(track)).deleteRecursively();
}

// A stereo 16-bit track of `samples` frames made by sox, in a directory of its own.
inline juce::File makeTrack(const std::string& name, int rate, SampleTime samples,
                            const juce::StringArray& options = {"-b", "16"}) {
  const juce::File dir = orv::test::audioDirectory().getChildFile(name + "-dir");
  dir.createDirectory();
  const juce::File file = dir.getChildFile(name);
  // The rate and channels go before the null input too, which is what the length in samples
  // is counted against.
  const juce::StringArray format{"-r", juce::String(rate), "-c", "2"};
  juce::StringArray command{"sox", "-R"};
  command.addArray(format);
  command.add("-n");
  command.addArray(format);
  command.addArray(options);
  command.addArray({file.getFullPathName(), "synth", juce::String(samples) + "s", "sine",
                    "200-4000", "sine", "300-900", "vol", "0.5"});
  EXPECT_TRUE(orv::test::runCommand(command));
  forgetData(file);
  return file;
}

// The same as an MP3 made by lame from it.
inline juce::File makeMp3Track(const std::string& name, int rate, SampleTime samples) {
  const juce::File wav = makeTrack(name + ".wav", rate, samples);
  const juce::File mp3 = wav.getSiblingFile(name);
  EXPECT_TRUE(
      orv::test::runCommand({"lame", "--quiet", wav.getFullPathName(), mp3.getFullPathName()}));
  forgetData(mp3);
  return mp3;
}

// A reader of the file from the program's reading formats; the caller owns it.
inline juce::AudioFormatReader* openReader(const juce::File& file) {
  juce::AudioFormatReader* reader = format::getReaderAudioFormatManager()->createReaderFor(file);
  EXPECT_NE(reader, nullptr) << file.getFullPathName();
  return reader;
}

// Opens the file in the filler.
inline void open(BufferFiller* filler, const juce::File& file) {
  filler->setReader(virtualFile(file), openReader(file));
}

// Fills block after block in file order, without the thread.
inline void fillInOrder(BufferFiller* filler) {
  while (!filler->fillOnce().empty()) {
  }
}

// The thumbnail in JUCE's save format.
inline juce::MemoryBlock saved(juce::AudioThumbnail& thumbnail) {
  juce::MemoryOutputStream out;
  thumbnail.saveTo(out);
  return out.getMemoryBlock();
}

inline juce::MemoryBlock contents(const juce::File& file) {
  juce::MemoryBlock data;
  EXPECT_TRUE(file.loadFileAsData(data)) << file.getFullPathName();
  return data;
}

// Whether every frame of [begin, begin + size) is in memory, counting past the end of the
// track from its start again, as playback does.
inline bool framesInMemory(const Reader& reader, SampleTime begin, SampleTime size) {
  const auto& frames = reader.frames();
  const SampleTime length = frames.length();
  for (SampleTime i = begin; i < begin + size; ++i)
    if (!frames.isFilled(i % length))
      return false;
  return true;
}

// The application's current time as far as the fill thread sees it. A jump is recorded,
// together with whether the window after its target was in memory at that moment.
class FakeTime : public CurrentTimeBase {
 public:
  FakeTime(const Reader& reader, SampleTime time, Ranges selection, SampleTime requested = -1)
      : reader_(reader), time_(time), selection_(std::move(selection)), requested_(requested) {}

  void jumpToTime(SampleTime t) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    SampleTime filled = 0;
    for (const SampleRange& r : reader_.filled())
      filled += r.size();
    jumps_.push_back({t, framesInMemory(reader_, t, FillerThread::JUMP_WINDOW), filled});
    requested_ = -1;
    time_ = t;
  }
  SampleTime requestedTime() const override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return requested_;
  }
  Ranges timeSelection() const override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return selection_;
  }
  SampleTime time() const override {
    const std::lock_guard<std::mutex> lock(mutex_);
    return time_;
  }

  struct Jump {
    SampleTime target;
    bool windowInMemory;
    // How much of the track was in memory then.
    SampleTime filled;
  };
  std::vector<Jump> jumps() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return jumps_;
  }

 private:
  const Reader& reader_;
  mutable std::mutex mutex_;
  SampleTime time_;
  Ranges selection_;
  SampleTime requested_;
  std::vector<Jump> jumps_;
};

// Records every filled range broadcast, and checks each against what the track in memory
// gained since the one before: exactly the range broadcast.
class RangeRecorder : public orv::util::StateListener<SampleRange> {
 public:
  explicit RangeRecorder(const Reader& reader) : StateListener(false), reader_(reader) {
    orv::util::StateBroadcaster::instance().addListener<SampleRange>(this);
  }
  ~RangeRecorder() override { detach(); }

  void operator()(SampleRange r) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    const Ranges now = reader_.filled();
    const Ranges gained = orv::util::difference(now, before_);
    if (gained != Ranges{r})
      wrong_.push_back(r);
    before_ = now;
    ranges_.push_back(r);
  }

  Ranges ranges() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return ranges_;
  }
  size_t count() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return ranges_.size();
  }
  // Broadcast ranges that were not what the track gained.
  Ranges wrong() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return wrong_;
  }
  // The union of the ranges broadcast.
  Ranges covered() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    Ranges all;
    for (const SampleRange& r : ranges_)
      all = orv::util::merge(all, Ranges{r});
    return all;
  }

 private:
  const Reader& reader_;
  mutable std::mutex mutex_;
  Ranges before_;
  Ranges ranges_;
  Ranges wrong_;
};

// Starts the thread and runs the message loop until it has ended by itself.
inline ::testing::AssertionResult runToEnd(FillerThread& thread) {
  if (!thread.start())
    return ::testing::AssertionFailure() << "the thread did not start";
  if (!orv::test::pumpUntil([&] { return !thread.isThreadRunning(); }, 120000))
    return ::testing::AssertionFailure() << "the thread did not end";
  return ::testing::AssertionSuccess();
}

}  // namespace test
}  // namespace util
}  // namespace audio
}  // namespace orv
