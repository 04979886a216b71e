// The playing position that the cursor and the time display show, on the real instance and the
// ALSA file PCM: the sample being heard, not the one the player reads ahead. Every position
// broadcast while the track plays (the cursor's and the display's) and the current place the
// commands take are checked against the sweep heard at that moment.

#include <cmath>
#include <iostream>
#include <mutex>
#include <utility>
#include <vector>

#include "orv/audio/PlayState.pb.h"
#include "orv/audio/source/Player.h"
#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/drav/Instance.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/StateListener.h"
#include "support/app/InstanceFixture.h"
#include "support/audio/AlsaFileDevice.h"
#include "support/audio/Sweep.h"

namespace orv {
namespace test {
namespace {

constexpr int RATE = Sweep::RATE;
constexpr int SECONDS = 8;
constexpr double START_SECONDS = 1.0;
constexpr double PLAY_SECONDS = 2.5;
// How far a position shown may be from the sample heard as it was given: 20 ms of the track.
constexpr double TOLERANCE_SECONDS = 0.02;

// Each playing position broadcast, with the output frame heard as it came.
class Positions : public util::StateListener<SampleTime> {
 public:
  Positions() : StateListener(false) { util::StateBroadcaster::instance().addListener(this); }
  ~Positions() override { detach(); }

  void operator()(SampleTime time) override {
    const juce::int64 heard = FLOAT_OUTPUT.frames();
    const std::lock_guard<std::mutex> lock(mutex_);
    taken_.emplace_back(time, heard);
  }

  std::vector<std::pair<SampleTime, juce::int64>> taken() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return taken_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<SampleTime, juce::int64>> taken_;
};

struct Case {
  double percent;
  double semitones;
};

class HeardPositionTest : public InstanceTest, public testing::WithParamInterface<Case> {
 protected:
  AlsaFileDevice alsa_;
};

TEST_P(HeardPositionTest, WhatTheCursorAndTheTimeShowWhilePlayingIsTheSampleHeard) {
  const Case c = GetParam();
  const double speed = c.percent / 100, ratio = std::pow(2.0, c.semitones / 12);
  startWithoutAboutWindow();
  start();
  const juce::File file = audioDirectory().getChildFile("sweep.wav");
  ASSERT_TRUE(Sweep::write(file, SECONDS));
  open(file);
  ASSERT_TRUE(pumpUntil([&] { return instance()->player_ != nullptr; }, 20000));
  const auto track = util::file::toVirtualFile(file, true);
  audio::stretch::Stretch stretch;
  stretch.set_time_percent(c.percent);
  stretch.set_semitone_shift(c.semitones);
  data::setProto(stretch, track, data::NOT_UNDOABLE);
  instance()->currentTime_->jumpToTime(SampleTime(START_SECONDS * RATE));
  settle();

  Positions positions;
  // The place the commands take, with the output frames heard before and after it was read.
  struct Reading {
    SampleTime time;
    juce::int64 before, after;
  };
  std::vector<Reading> readings;
  audio::PlayState state;
  state.set_is_playing(true);
  data::setProto(state, track, data::NOT_UNDOABLE);
  const juce::int64 from = FLOAT_OUTPUT.frames();
  ASSERT_TRUE(pumpUntil(
      [&] {
        const juce::int64 before = FLOAT_OUTPUT.frames();
        const SampleTime time = instance()->currentTime_->heard();
        readings.push_back({time, before, FLOAT_OUTPUT.frames()});
        return FLOAT_OUTPUT.frames() >= from + juce::int64(PLAY_SECONDS * RATE);
      },
      30000));
  state.set_is_playing(false);
  data::setProto(state, track, data::NOT_UNDOABLE);
  settle();
  const auto recorded = FLOAT_OUTPUT.taken();

  // Only where the sweep is heard steadily: not before the first sound, nor in the stop's fade.
  const auto check = [&](const char* what, SampleTime shown, double heardFrame, double* worst) {
    const auto heard = Sweep::timeAt(recorded, heardFrame, speed, ratio);
    if (!heard)
      return 0;
    const double off = double(shown) / RATE - *heard;
    *worst = std::max(*worst, std::abs(off));
    EXPECT_NEAR(double(shown) / RATE, *heard, TOLERANCE_SECONDS)
        << what << " at output frame " << heardFrame;
    return 1;
  };
  double worstBroadcast = 0, worstTime = 0;
  int broadcasts = 0, times = 0;
  for (const auto& [time, heard] : positions.taken())
    broadcasts += check("broadcast", time, double(heard), &worstBroadcast);
  for (const Reading& r : readings)
    times += check("current place", r.time, double(r.before + r.after) / 2, &worstTime);
  std::cout << c.percent << " %, " << c.semitones << " st: worst " << 1000 * worstBroadcast
            << " ms off in " << broadcasts << " positions broadcast, " << 1000 * worstTime
            << " ms in " << times << " places read\n";
  // Most of the play was heard steadily, and checked.
  EXPECT_GT(broadcasts, int(PLAY_SECONDS * 1000 / 20 / 2));
  EXPECT_GT(times, 10);
}

INSTANTIATE_TEST_SUITE_P(Speeds, HeardPositionTest,
                         testing::Values(Case{100, 0}, Case{50, 0}, Case{100, 5}, Case{75, -3}));

}  // namespace
}  // namespace test
}  // namespace orv
