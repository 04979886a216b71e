// The read-ahead between the stretcher and the audio thread, over a producer that counts its
// frames: the order of the frames whichever thread made them, a flush, a pause, the audio
// thread given silence rather than a wait while the worker is stuck, and a change taken over
// from what was made ahead; and the stretcher element
// answering the audio thread while its worker is stuck.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "Harness.h"
#include "orv/audio/stretch/ReadAhead.h"
#include "orv/audio/stretch/RubberBand.h"
#include "orv/audio/stretch/Stretchy.h"

namespace orv {
namespace audio {
namespace stretch {
namespace {

// Numbers its frames 1, 2, 3... in both channels (0 is silence). On any thread but the one
// that built it, it can be held up inside a block until let go.
class Counter {
 public:
  ReadAhead::Producer producer() {
    return [this](const juce::AudioSourceChannelInfo& info) { produce(info); };
  }

  void produce(const juce::AudioSourceChannelInfo& info) {
    if (held_.load() && juce::Thread::getCurrentThreadId() != owner_) {
      entered_.signal();
      letGo_.wait();
    }
    const int first = next_.fetch_add(info.numSamples);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < info.numSamples; ++i)
        info.buffer->setSample(c, info.startSample + i, float(first + i));
  }

  // Frames made so far, by either thread.
  int made() const { return next_.load() - 1; }
  void hold() { held_.store(true); }
  bool waitUntilHeld() { return entered_.wait(5000); }
  void letGo() {
    held_.store(false);
    letGo_.signal();
  }

 private:
  const juce::Thread::ThreadID owner_ = juce::Thread::getCurrentThreadId();
  std::atomic<int> next_{1};
  std::atomic<bool> held_{false};
  juce::WaitableEvent entered_;
  juce::WaitableEvent letGo_;
};

// Pulls `count` frames in blocks of `block` and appends the left channel to `heard`; the right
// must equal it.
void pull(ReadAhead& ahead, int count, int block, std::vector<float>* heard) {
  juce::AudioBuffer<float> buffer(2, block);
  for (int done = 0; done < count; done += block) {
    const int n = std::min(block, count - done);
    buffer.clear();
    ahead.read(juce::AudioSourceChannelInfo(&buffer, 0, n));
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(buffer.getSample(0, i), buffer.getSample(1, i));
      heard->push_back(buffer.getSample(0, i));
    }
  }
}

// Whether the worker has filled the ring at least 2048 frames ahead of what was heard.
bool filled(const Counter& counter, const std::vector<float>& heard) {
  return counter.made() >=
         2048 + int(std::count_if(heard.begin(), heard.end(), [](float x) { return x != 0; }));
}

// Whether the frames heard, silence left out, follow on one from the next from `from`.
::testing::AssertionResult followOn(const std::vector<float>& heard, float from) {
  float expected = from;
  for (size_t i = 0; i < heard.size(); ++i) {
    if (heard[i] == 0)
      continue;
    if (heard[i] != expected)
      return ::testing::AssertionFailure()
             << "frame " << i << " is " << heard[i] << " after " << expected - 1;
    ++expected;
  }
  return ::testing::AssertionSuccess();
}

TEST(ReadAhead, FramesComeInTheOrderTheyWereMadeByEitherThread) {
  Counter counter;
  ReadAhead ahead(counter.producer());
  std::vector<float> heard;
  // The first block starts the worker, which then fills the ring over 2048 frames ahead (the
  // first block is made at once, or silence while the worker holds the lock).
  pull(ahead, 256, 256, &heard);
  ASSERT_TRUE(orv::test::pumpUntil([&] { return filled(counter, heard); }));
  const long madeBefore = ahead.madeOnAudioThread();
  pull(ahead, 2048, 512, &heard);
  EXPECT_EQ(ahead.madeOnAudioThread(), madeBefore) << "the ring held enough";
  // Blocks of every size, pulled far faster than the worker makes them: the audio thread makes
  // what the ring lacks, or gives silence, and never reorders.
  for (const int block : {64, 1000, 4096, 333, 8192})
    pull(ahead, 3 * block, block, &heard);
  EXPECT_TRUE(followOn(heard, 1));
}

TEST(ReadAhead, AFlushDropsWhatWasMadeBeforeIt) {
  Counter counter;
  ReadAhead ahead(counter.producer());
  std::vector<float> heard;
  pull(ahead, 512, 256, &heard);
  ASSERT_TRUE(orv::test::pumpUntil([&] { return filled(counter, heard); }));
  ahead.flush();
  const int madeByTheFlush = counter.made();
  // Silence until the worker has made the first frames after the flush.
  std::vector<float> after;
  const auto sounding = [&] {
    return std::find_if(after.begin(), after.end(), [](float x) { return x != 0; });
  };
  ASSERT_TRUE(orv::test::pumpUntil([&] {
    pull(ahead, 256, 256, &after);
    return sounding() != after.end();
  }));
  pull(ahead, 1024, 256, &after);
  const auto first = sounding();
  EXPECT_GT(*first, float(madeByTheFlush));
  EXPECT_TRUE(followOn(after, *first));
}

TEST(ReadAhead, APauseKeepsWhatWasMadeForTheNextBlock) {
  Counter counter;
  ReadAhead ahead(counter.producer());
  std::vector<float> heard;
  pull(ahead, 1024, 256, &heard);
  ASSERT_TRUE(orv::test::pumpUntil([&] { return filled(counter, heard); }));
  ahead.pause();
  std::vector<float> after;
  pull(ahead, 1024, 256, &after);
  EXPECT_EQ(std::count(after.begin(), after.end(), 0.0f), 0) << "all of it was made before";
  heard.insert(heard.end(), after.begin(), after.end());
  EXPECT_TRUE(followOn(heard, 1)) << "playing on after a pause skips nothing";
}

TEST(ReadAhead, TheAudioThreadGetsSilenceRatherThanWaitForAStuckWorker) {
  Counter counter;
  ReadAhead ahead(counter.producer());
  std::vector<float> heard;
  pull(ahead, 256, 256, &heard);  // starts the worker
  ASSERT_TRUE(orv::test::pumpUntil([&] { return filled(counter, heard); }));
  counter.hold();
  pull(ahead, 512, 256, &heard);  // the worker makes more, and gets stuck in that chunk
  ASSERT_TRUE(counter.waitUntilHeld());
  const long shortBefore = ahead.shortfalls();
  std::vector<float> stuck;
  // The ring (some 4410 frames at most) runs dry: every block returns, though the worker holds
  // the lock.
  pull(ahead, 8192, 256, &stuck);
  EXPECT_GE(ahead.shortfalls(), shortBefore + 4);
  EXPECT_EQ(std::vector<float>(stuck.end() - 1024, stuck.end()), std::vector<float>(1024, 0.0f));
  heard.insert(heard.end(), stuck.begin(), stuck.end());
  counter.letGo();
  ASSERT_TRUE(orv::test::pumpUntil([&] { return filled(counter, heard); }));
  pull(ahead, 256, 256, &heard);
  EXPECT_TRUE(followOn(heard, 1));
}

// Until the worker has made the first frames after a flush, the audio thread gives silence
// and makes none itself; once it has, they come first.
TEST(ReadAhead, AfterAFlushTheWorkerMakesTheFirstFrames) {
  Counter counter;
  ReadAhead ahead(counter.producer());
  counter.hold();
  std::vector<float> heard;
  pull(ahead, 256, 256, &heard);  // starts the worker, held in its first chunk
  ASSERT_TRUE(counter.waitUntilHeld());
  pull(ahead, 1024, 256, &heard);
  EXPECT_EQ(heard, std::vector<float>(1280, 0.0f));
  EXPECT_EQ(ahead.madeOnAudioThread(), 0);
  EXPECT_EQ(ahead.shortfalls(), 0) << "silence before the first frames is a start";
  counter.letGo();
  ASSERT_TRUE(orv::test::pumpUntil([&] { return filled(counter, heard); }));
  std::vector<float> after;
  pull(ahead, 256, 256, &after);
  EXPECT_EQ(after.front(), 1.0f);
  EXPECT_TRUE(followOn(after, 1));
}

// The input not yet in memory: the worker waits for it, and the audio thread makes nothing
// of it meanwhile; then it plays from the first frame.
TEST(ReadAhead, TheWorkerWaitsForTheInput) {
  Counter counter;
  std::atomic<bool> inMemory{false};
  ReadAhead ahead(counter.producer(), [&] { return inMemory.load(); });
  std::vector<float> heard;
  for (int i = 0; i < 20; ++i)
    pull(ahead, 256, 256, &heard);
  EXPECT_EQ(counter.made(), 0);
  EXPECT_EQ(heard, std::vector<float>(20 * 256, 0.0f));
  inMemory.store(true);
  ASSERT_TRUE(orv::test::pumpUntil([&] { return filled(counter, heard); }));
  std::vector<float> after;
  pull(ahead, 256, 256, &after);
  EXPECT_EQ(after.front(), 1.0f);
  EXPECT_TRUE(followOn(after, 1));
}

// Gives the position in a track it has come to in both channels, from 1 on, `step` further at
// each frame; a change sets a new step from the frame at the change's point on (see cut()),
// and can hold the worker up in its first chunk after it, as a stretcher starting afresh on a
// busy machine does.
class Track {
 public:
  ReadAhead::Producer producer() {
    return [this](const juce::AudioSourceChannelInfo& info) {
      if (held_.load()) {
        entered_.signal();
        letGo_.wait();
      }
      for (int i = 0; i < info.numSamples; ++i) {
        for (int c = 0; c < 2; ++c)
          info.buffer->setSample(c, info.startSample + i, float(position_));
        position_ += step_;
      }
      sinceChange_.fetch_add(info.numSamples);
    };
  }

  // Taken over from the point, where the old frames were at `frames[behind]`: `ratio` new
  // frames for an old one. With the produce lock held.
  double change(const juce::AudioBuffer<float>& frames, int behind, double ratio, bool hold) {
    position_ = frames.getSample(0, behind);
    step_ /= ratio;
    sinceChange_.store(0);
    held_.store(hold);
    return ratio;
  }

  int sinceChange() const { return sinceChange_.load(); }
  // Holds whichever thread makes the next chunk.
  void hold() { held_.store(true); }
  bool waitUntilHeld() { return entered_.wait(5000); }
  void letGo() {
    held_.store(false);
    letGo_.signal();
  }

 private:
  // The worker's alone but in change(), which runs under the produce lock.
  double position_ = 1.0;
  double step_ = 1.0;
  std::atomic<int> sinceChange_{0};
  std::atomic<bool> held_{false};
  juce::WaitableEvent entered_;
  juce::WaitableEvent letGo_;
};

// A track played through a read-ahead from its first block, with room for the frames a change
// is offered.
struct Played {
  static constexpr int BLOCK = 512;
  Track track;
  ReadAhead ahead{track.producer()};
  juce::AudioBuffer<float> offered{2, 8192};
  std::vector<float> heard;

  // Pulls `blocks` blocks, then waits until the worker holds 4096 frames ahead.
  ::testing::AssertionResult play(int blocks) {
    pull(ahead, blocks * BLOCK, BLOCK, &heard);
    if (orv::test::pumpUntil([&] { return ahead.held() >= 4096; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the worker holds only " << ahead.held();
  }
};

// A change of pace taken over while playing, its worker on time or held up for some blocks as
// the old frames play on: no silence, and the new frames go on from the position the old ones
// had come to; when the worker was held up so long that it has not made that far, from the last
// it made, so that a little of what was played since the change's point comes again. (Before,
// the ring was cut at the change's point and a worker held up there left silence.)
TEST(ReadAhead, AChangeTakenOverIsJoinedInWhereThePlayedFramesLeaveOff) {
  constexpr int BLOCK = Played::BLOCK;
  const struct {
    double ratio;
    int heldBlocks;
    bool reaches;  // the worker makes as far as the position played, once let go
  } cases[] = {{1, 0, true}, {2, 0, true},   {0.5, 0, true}, {1, 3, true},
               {2, 3, true}, {0.5, 3, true}, {8, 6, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("ratio " + std::to_string(c.ratio) + ", held " + std::to_string(c.heldBlocks) +
                 " blocks");
    Played p;
    ASSERT_TRUE(p.play(1));
    ASSERT_TRUE(p.play(4));
    const size_t changed = p.heard.size();
    float atPoint = 0;
    p.ahead.cut(p.offered, 1024, [&](int behind, int dropped) {
      EXPECT_GT(dropped, 0);
      atPoint = p.offered.getSample(0, behind);
      return p.track.change(p.offered, behind, c.ratio, c.heldBlocks > 0);
    });
    if (c.heldBlocks > 0) {
      ASSERT_TRUE(p.track.waitUntilHeld());
      pull(p.ahead, c.heldBlocks * BLOCK, BLOCK, &p.heard);
      p.track.letGo();
    }
    // Enough for the join: two blocks beyond what was played, or all the worker has room for.
    ASSERT_TRUE(orv::test::pumpUntil([&] {
      return (p.ahead.held() >= 2 * BLOCK && p.track.sinceChange() >= 2 * BLOCK) ||
             p.track.sinceChange() >= 16000;
    }));
    for (int i = 0; i < 8; ++i) {
      pull(p.ahead, BLOCK, BLOCK, &p.heard);
      // Once joined in, the worker fills the ring again.
      ASSERT_TRUE(orv::test::pumpUntil(
          [&] { return p.ahead.held() >= 4096 || p.ahead.joins() + p.ahead.lateJoins() == 0; }));
    }
    EXPECT_EQ(p.ahead.joins(), c.heldBlocks > 0 ? 0 : 1);
    EXPECT_EQ(p.ahead.lateJoins(), c.heldBlocks > 0 ? 1 : 0);

    const auto first =
        size_t(std::find_if(p.heard.begin(), p.heard.end(), [](float x) { return x != 0; }) -
               p.heard.begin());
    EXPECT_EQ(std::count(p.heard.begin() + long(first), p.heard.end(), 0.0f), 0) << "silence";
    const double oldStep = 1, newStep = 1 / c.ratio;
    EXPECT_NEAR(p.heard.back() - p.heard[p.heard.size() - 2], newStep, 1e-3) << "at the new pace";
    if (c.heldBlocks == 0) {
      // At the point, past the block after the change or the one after it.
      const size_t at = size_t(std::find(p.heard.begin() + long(changed), p.heard.end(), atPoint) -
                               p.heard.begin());
      EXPECT_LE(at, changed + 2 * BLOCK);
      EXPECT_NEAR(p.heard[at + 1] - p.heard[at], newStep, 1e-3) << "the new pace from the point on";
    }
    for (size_t i = first + 1; i < p.heard.size(); ++i) {
      const float step = p.heard[i] - p.heard[i - 1];
      // (A late join goes on from the nearest new frame: up to half of one behind, faded in.)
      if (c.reaches) {
        ASSERT_GE(step, -0.1) << "went back at frame " << i;
      } else if (p.heard[i - 1] >= atPoint) {
        ASSERT_GE(p.heard[i], atPoint - 1) << "back beyond the change's point at frame " << i;
      }
      ASSERT_LE(step, 1.5 * std::max(oldStep, newStep) + 1e-3) << "skipped at frame " << i;
    }
  }
}

// A change just after the first start, before the ring has been given as many frames as are
// asked for from before the change's point: it is offered those it was given, from the first.
// (Before, it was offered frames from before the ring's start: memory beyond the ring.)
TEST(ReadAhead, AChangeJustAfterTheStartIsOfferedOnlyTheFramesBeforeIt) {
  constexpr int BLOCK = Played::BLOCK;
  Played p;
  ASSERT_TRUE(p.play(1));
  int offeredBehind = -1;
  p.ahead.cut(p.offered, 4096, [&](int behind, int) {
    offeredBehind = behind;
    return p.track.change(p.offered, behind, 2, false);
  });
  ASSERT_GT(offeredBehind, 0) << "taken over";
  EXPECT_LE(offeredBehind, 3 * BLOCK);
  EXPECT_EQ(p.offered.getSample(0, 0), 1.0f) << "the first frame";
  for (int i = 1; i <= offeredBehind; ++i)
    ASSERT_EQ(p.offered.getSample(0, i) - p.offered.getSample(0, i - 1), 1.0f) << "frame " << i;
}

// A worker held up just after a change was joined in: the ring it was joined into holds as
// much as at any other time, and plays on meanwhile without a gap. (Before, the worker made
// only two blocks and a fade at the new setting while the join waited, and the ring came out of
// the join a third as deep, for a worker held up then to run dry.)
TEST(ReadAhead, AChangeJoinedInLeavesTheRingAsDeepAsBefore) {
  constexpr int BLOCK = Played::BLOCK;
  for (const double ratio : {1.0, 2.0, 0.5}) {
    SCOPED_TRACE("ratio " + std::to_string(ratio));
    Played p;
    ASSERT_TRUE(p.play(1));
    p.ahead.cut(p.offered, 1024,
                [&](int behind, int) { return p.track.change(p.offered, behind, ratio, false); });
    ASSERT_TRUE(p.ahead.joining());
    ASSERT_TRUE(orv::test::pumpUntil([&] { return p.ahead.held() >= 4096; }))
        << "made at the new setting before the join: " << p.track.sinceChange();
    pull(p.ahead, BLOCK, BLOCK, &p.heard);
    ASSERT_EQ(p.ahead.joins(), 1);
    // The ring holds at least 3584 frames: the audio thread makes none of these blocks itself.
    p.track.hold();
    pull(p.ahead, BLOCK, BLOCK, &p.heard);
    ASSERT_TRUE(p.track.waitUntilHeld());
    pull(p.ahead, 5 * BLOCK, BLOCK, &p.heard);
    EXPECT_EQ(p.ahead.shortfalls(), 0);
    p.track.letGo();
    const auto first = std::find_if(p.heard.begin(), p.heard.end(), [](float x) { return x != 0; });
    EXPECT_EQ(std::count(first, p.heard.end(), 0.0f), 0) << "silence";
    EXPECT_NEAR(p.heard.back() - p.heard[p.heard.size() - 2], 1 / ratio, 1e-3) << "at the new pace";
  }
}

// A source of silence that the counter can hold up inside a block.
class HeldSource : public juce::PositionableAudioSource {
 public:
  static constexpr juce::int64 LENGTH = 441000;

  explicit HeldSource(Counter& counter) : counter_(counter) {}
  void prepareToPlay(int, double) override {}
  void releaseResources() override {}
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override {
    counter_.produce(info);
    position_ += info.numSamples;
  }
  void setNextReadPosition(juce::int64 position) override { position_ = position; }
  juce::int64 getNextReadPosition() const override { return position_; }
  juce::int64 getTotalLength() const override { return LENGTH; }
  bool isLooping() const override { return true; }

 private:
  Counter& counter_;
  juce::int64 position_ = 0;
};

// The chain above the stretcher asks its length after every block, on the audio thread; the
// worker making a chunk ahead holds the stretcher's lock meanwhile, for as long as that takes.
TEST(ReadAhead, TheAudioThreadGetsTheStretchersLengthWithoutWaitingForTheWorker) {
  Counter counter;
  auto* source = new HeldSource(counter);
  Stretchy stretchy(source, std::make_unique<RubberBand>(source, StretchParameters(),
                                                         RubberBand::OPTIONS, false));
  stretchy.implementation()->init();
  stretchy.readAhead();
  EXPECT_EQ(stretchy.getTotalLength(), HeldSource::LENGTH);
  // The worker's first chunk is held up, under the lock; this thread pulls the blocks.
  counter.hold();
  juce::AudioBuffer<float> buffer(2, 256);
  stretchy.getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 0, 256));
  ASSERT_TRUE(counter.waitUntilHeld());
  auto other = std::async(std::launch::async, [&] { return stretchy.getTotalLength(); });
  EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "another thread waits for the lock";
  // Should this thread wait as well, the worker is let go after a while.
  std::atomic<bool> answered{false};
  std::atomic<bool> rescued{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 500 && !answered.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    rescued.store(!answered.load());
    counter.letGo();
  });
  EXPECT_EQ(stretchy.getTotalLength(), HeldSource::LENGTH);
  stretchy.getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 0, 256));
  answered.store(true);
  watchdog.join();
  EXPECT_FALSE(rescued.load()) << "the audio thread waited for the worker";
  EXPECT_EQ(other.get(), HeldSource::LENGTH);
}

}  // namespace
}  // namespace stretch
}  // namespace audio
}  // namespace orv
