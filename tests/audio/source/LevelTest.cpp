// The level source: the RMS it measures, the lists it broadcasts (from its own thread, so that
// the audio thread neither waits for a listener nor logs), and outputs narrower than the chain.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "orv/audio/source/Level.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/StateListener.h"
#include "support/audio/Ramp.h"

namespace orv {
namespace audio {
namespace source {
namespace {

using Levels = std::vector<float>;
using namespace std::chrono_literals;

// Every level list broadcast while it exists.
class LevelLog : public util::StateListener<const Levels&> {
 public:
  LevelLog() : util::StateListener<const Levels&>(false) {
    util::StateBroadcaster::instance().addListener<const Levels&>(this);
  }
  ~LevelLog() override { detach(); }

  void operator()(const Levels& levels) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lists_.push_back(levels);
    }
    changed_.notify_all();
  }

  // Waits up to 5 s for a list equal to `levels`.
  bool waitFor(const Levels& levels) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return !lists_.empty() && lists_.back() == levels; });
  }

  std::vector<Levels> lists() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lists_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Levels> lists_;
};

// The same value in every sample of both channels.
class Constant : public juce::PositionableAudioSource {
 public:
  explicit Constant(float value) : value_(value) {}
  void set(float value) { value_ = value; }

  void prepareToPlay(int, double) override {}
  void releaseResources() override {}
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override {
    for (int c = 0; c < std::min(info.buffer->getNumChannels(), 2); ++c)
      juce::FloatVectorOperations::fill(info.buffer->getWritePointer(c, info.startSample),
                                        value_.load(), info.numSamples);
  }
  void setNextReadPosition(juce::int64) override {}
  juce::int64 getNextReadPosition() const override { return 0; }
  juce::int64 getTotalLength() const override { return 1 << 30; }
  bool isLooping() const override { return false; }

 private:
  std::atomic<float> value_;
};

void play(Level* level, int channels, int samples) {
  juce::AudioBuffer<float> buffer(channels, samples);
  level->getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
}

struct SineCase {
  double amplitude;
  double frequency;  // a whole number of periods fits in the 4410-sample block
};

TEST(Level, SineOfAmplitudeAReadsAOverRootTwo) {
  const std::vector<SineCase> cases = {{1.0, 100}, {0.5, 500}, {0.25, 1000}, {0.8, 3000}};
  LevelLog log;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.amplitude << " at " << c.frequency << " Hz");
    Level level(new test::Sine(c.amplitude, c.frequency));
    juce::AudioBuffer<float> buffer(2, 4410);
    const juce::AudioSourceChannelInfo info(buffer);
    level.getNextAudioBlock(info);
    const double expected = c.amplitude / std::sqrt(2.0);
    EXPECT_NEAR(level.getLevel(info, 0), expected, 1e-5);
    EXPECT_NEAR(level.getLevel(info, 1), expected / 2, 1e-5);
    EXPECT_TRUE(log.waitFor({level.getLevel(info, 0), level.getLevel(info, 1)}));
  }
}

TEST(Level, GetLevelIsZeroWithoutSamplesToMeasure) {
  Level level(new Constant(0.5f));
  juce::AudioBuffer<float> buffer(2, 64);
  const juce::AudioSourceChannelInfo info(buffer);
  level.getNextAudioBlock(info);
  EXPECT_FLOAT_EQ(level.getLevel(info, 1), 0.5f);
  EXPECT_EQ(level.getLevel(juce::AudioSourceChannelInfo(&buffer, 10, 0), 0), 0.0f);
  EXPECT_EQ(level.getLevel(info, -1), 0.0f);
  EXPECT_EQ(level.getLevel(info, 2), 0.0f);
  // Only the measured region counts.
  buffer.clear(0, 0, 32);
  EXPECT_FLOAT_EQ(level.getLevel(juce::AudioSourceChannelInfo(&buffer, 32, 32), 0), 0.5f);
  buffer.clear();
  EXPECT_TRUE(buffer.hasBeenCleared());
  EXPECT_EQ(level.getLevel(info, 0), 0.0f);
}

struct BroadcastCase {
  std::string name;
  bool withSource;  // a constant 0.5, or nothing (a buffer marked clear)
  int channels;
  bool clearAfterwards;
  Levels expected;
};

TEST(Level, BroadcastsOneLevelPerChannel) {
  const std::vector<BroadcastCase> cases = {
      {"constant 0.5", true, 2, false, {0.5f, 0.5f}},
      {"no source", false, 2, false, {0.0f, 0.0f}},
      {"cleared after playing", true, 2, true, {0.0f, 0.0f}},
      {"mono output", true, 1, false, {0.5f}},
      {"cleared after a mono block", true, 1, true, {0.0f}},
      {"three channels", true, 3, false, {0.5f, 0.5f, 0.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LevelLog log;
    Level level(c.withSource ? new Constant(0.5f) : nullptr);
    juce::AudioBuffer<float> buffer(c.channels, 256);
    buffer.clear();
    level.getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
    if (c.clearAfterwards)
      level.clear();
    EXPECT_TRUE(log.waitFor(c.expected));
  }
}

TEST(Level, ClearBeforeAnyBlockSendsTwoZeros) {
  LevelLog log;
  Level level(new Constant(0.5f));
  level.clear();
  EXPECT_TRUE(log.waitFor({0.0f, 0.0f}));
}

// A mono device hands the top of the chain one channel; everything below still gets two and
// the device gets their mix, for blocks of any size.
TEST(Level, MonoOutputGetsTheMixOfTheChain) {
  for (int samples : {1, 512, 4096, 10000}) {
    SCOPED_TRACE(samples);
    auto* ramp = new test::Ramp(1 << 20);
    Level level(ramp);
    level.setNextReadPosition(100);
    auto buffer = test::filled(1, samples + 20, 9.0f);
    level.getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 10, samples));
    EXPECT_EQ(ramp->narrowest(), 2);
    for (int i = 0; i < samples + 20; ++i) {
      const SampleTime p = 100 + i - 10;
      const float expected = (i >= 10 && i < samples + 10)
                                 ? (test::Ramp::value(p, 0) + test::Ramp::value(p, 1)) / 2
                                 : 9.0f;
      ASSERT_EQ(buffer.getSample(0, i), expected) << i;
    }
    EXPECT_EQ(level.getNextReadPosition(), 100 + samples);
  }
}

// A stop fades the next block out over its first frames and silences the rest; nothing more of
// the chain is read until a start, whatever the blocks' sizes. A start before the block keeps
// it whole.
TEST(Level, AStopFadesTheNextBlockOutAndReadsNothingMoreUntilAStart) {
  for (int samples : {100, Level::STOP_FADE, 512, 4096}) {
    SCOPED_TRACE(samples);
    auto* ramp = new test::Ramp(1 << 20);
    Level level(ramp);
    level.setNextReadPosition(1000);
    EXPECT_EQ(level.fadedBlock(), 0);
    level.fadeOut();
    EXPECT_EQ(level.fadedBlock(), 0) << "before the block";
    auto buffer = test::filled(2, samples, 9.0f);
    level.getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
    EXPECT_EQ(level.fadedBlock(), samples);
    const int fade = std::min(samples, Level::STOP_FADE);
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < samples; ++i) {
        const float gain = i < fade ? 1.0f - float(i) / float(fade) : 0.0f;
        const float expected = test::Ramp::value(1000 + i, c) * gain;
        ASSERT_NEAR(buffer.getSample(c, i), expected, 1e-3f * expected + 1e-3f) << c << " " << i;
      }
    }
    EXPECT_EQ(level.getNextReadPosition(), 1000 + samples);

    // Stopped: silence, and the chain stays where the fade left it.
    buffer = test::filled(2, samples, 9.0f);
    level.getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
    EXPECT_EQ(buffer.getMagnitude(0, samples), 0.0f);
    EXPECT_EQ(level.getNextReadPosition(), 1000 + samples);

    level.resume();
    EXPECT_EQ(level.fadedBlock(), 0);
    level.getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
    EXPECT_EQ(buffer.getSample(1, samples - 1), test::Ramp::value(1000 + 2 * samples - 1, 1));

    level.fadeOut();
    level.resume();
    level.getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
    EXPECT_EQ(buffer.getSample(0, samples - 1), test::Ramp::value(1000 + 3 * samples - 1, 0));
    EXPECT_EQ(level.fadedBlock(), 0);
  }
}

// The audio thread goes on while a listener is stuck; the list that finally gets through is the
// latest one, not one that queued up.
TEST(Level, SlowListenerNeitherHoldsUpTheAudioThreadNorGetsStaleLists) {
  struct Stuck : util::StateListener<const Levels&> {
    Stuck() : util::StateListener<const Levels&>(false) {
      util::StateBroadcaster::instance().addListener<const Levels&>(this);
    }
    ~Stuck() override { detach(); }
    void operator()(const Levels& levels) override {
      if (calls++ == 0) {
        entered.set_value();
        released.get_future().wait();
      }
      last = levels;
    }
    std::atomic<int> calls{0};
    std::promise<void> entered;
    std::promise<void> released;
    Levels last;
  } stuck;

  auto* constant = new Constant(0.1f);
  Level level(constant);
  std::shared_future<void> entered = stuck.entered.get_future().share();
  auto audio = std::async(std::launch::async, [&] {
    play(&level, 2, 256);
    if (entered.wait_for(5s) != std::future_status::ready)
      return;
    constant->set(0.2f);
    for (int i = 0; i < 200; ++i)
      play(&level, 2, 256);
    constant->set(0.3f);
    play(&level, 2, 256);
  });
  const bool audioFinished = audio.wait_for(5s) == std::future_status::ready;
  stuck.released.set_value();
  audio.wait();
  ASSERT_EQ(entered.wait_for(0s), std::future_status::ready);
  ASSERT_TRUE(audioFinished) << "the audio thread waited for the level listener";

  LevelLog log;
  level.clear();
  ASSERT_TRUE(log.waitFor({0.0f, 0.0f}));
  // The first list, at most one of the 200 that came while it was stuck, the 0.3 list (unless
  // the zeros overtook it) and the zeros.
  EXPECT_LE(stuck.calls.load(), 4);
}

// Lists go out every block even when no meter shows them; that is no error to log. (The level
// channel is open as soon as a level source exists, so a list sent then reaches no one quietly.)
TEST(Level, NobodyListeningLogsNothing) {
  test::LogCapture capture;
  {
    Level level(new Constant(0.5f));
    util::StateBroadcaster::instance().broadcast(Levels{0.25f, 0.25f});
    for (int i = 0; i < 50; ++i)
      play(&level, 2, 128);
    // Lists are sent in order, so once the zeros arrive every earlier one has been sent.
    LevelLog log;
    level.clear();
    ASSERT_TRUE(log.waitFor({0.0f, 0.0f}));
  }
  EXPECT_TRUE(capture.lines().empty()) << capture.lines().front().message;
}

}  // namespace
}  // namespace source
}  // namespace audio
}  // namespace orv
