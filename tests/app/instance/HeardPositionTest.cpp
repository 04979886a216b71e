// The playing position that the cursor and the time display show, on the real instance and the
// ALSA file PCM: the sample being heard, not the one the player reads ahead. Every position
// broadcast while the track plays (the cursor's and the display's) and the current place the
// commands take are checked against the sweep heard at that moment, on a card that held what
// the device knows of (the output's pipe beyond it counted as played).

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
    const juce::int64 heard = FLOAT_OUTPUT.framesPlayedByCard();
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

// The sweep's track opened on a started instance, at `stretch`, the play position at
// START_SECONDS.
class SweepTest : public InstanceTest {
 protected:
  void openSweep(const audio::stretch::Stretch& stretch) {
    startWithoutAboutWindow();
    start();
    const juce::File file = audioDirectory().getChildFile("sweep.wav");
    ASSERT_TRUE(Sweep::write(file, SECONDS));
    open(file);
    ASSERT_TRUE(pumpUntil([&] { return instance()->player_ != nullptr; }, 20000));
    track_ = util::file::toVirtualFile(file, true);
    data::setProto(stretch, track_, data::NOT_UNDOABLE);
    instance()->currentTime_->jumpToTime(SampleTime(START_SECONDS * RATE));
    settle();
  }

  // A pipe of one block: the device knows of its own buffer, not of what a pipe holds beyond it.
  AlsaFileDevice alsa_{AlsaFileDevice::OUTPUTS, 4096};
  util::file::VirtualFile track_;
};

class HeardPositionTest : public SweepTest, public testing::WithParamInterface<Case> {};

TEST_P(HeardPositionTest, WhatTheCursorAndTheTimeShowWhilePlayingIsTheSampleHeard) {
  const Case c = GetParam();
  const double speed = c.percent / 100, ratio = std::pow(2.0, c.semitones / 12);
  audio::stretch::Stretch stretch;
  stretch.set_time_percent(c.percent);
  stretch.set_semitone_shift(c.semitones);
  ASSERT_NO_FATAL_FAILURE(openSweep(stretch));
  const auto& track = track_;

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
        const juce::int64 before = FLOAT_OUTPUT.framesPlayedByCard();
        const SampleTime time = instance()->currentTime_->heard();
        readings.push_back({time, before, FLOAT_OUTPUT.framesPlayedByCard()});
        return FLOAT_OUTPUT.frames() >= from + juce::int64(PLAY_SECONDS * RATE);
      },
      30000));
  // Those that came while playing: the stop's is where the sound will end, after the device
  // has played out what it holds.
  const auto broadcasts = positions.taken();
  state.set_is_playing(false);
  data::setProto(state, track, data::NOT_UNDOABLE);
  settle();
  const auto recorded = FLOAT_OUTPUT.taken();

  // Only where the sweep is heard steadily: not before the first sound, nor in the stop's fade.
  // A place read is the player's own reckoning, at the moment it was read. A position broadcast
  // reaches this listener after the others (the cursor's, the display's, the current time's),
  // which a busy machine may hold up: it may come late, but never ahead of what is heard.
  struct Worst {
    double ahead = 0, behind = 0;
    int checked = 0;
  };
  const auto check = [&](const char* what, SampleTime shown, double heardFrame, bool mayLag,
                         Worst* worst) {
    const auto heard = Sweep::timeAt(recorded, heardFrame, speed, ratio);
    if (!heard)
      return;
    const double off = double(shown) / RATE - *heard;
    worst->ahead = std::max(worst->ahead, off);
    worst->behind = std::max(worst->behind, -off);
    ++worst->checked;
    EXPECT_LE(off, TOLERANCE_SECONDS) << what << " ahead at output frame " << heardFrame;
    if (!mayLag)
      EXPECT_GE(off, -TOLERANCE_SECONDS) << what << " behind at output frame " << heardFrame;
  };
  Worst broadcast, read;
  for (const auto& [time, heard] : broadcasts)
    check("broadcast", time, double(heard), true, &broadcast);
  for (const Reading& r : readings)
    check("place read", r.time, double(r.before + r.after) / 2, false, &read);
  std::cout << c.percent << " %, " << c.semitones << " st: " << broadcast.checked
            << " positions broadcast, at most " << 1000 * broadcast.ahead << " ms ahead and "
            << 1000 * broadcast.behind << " ms behind as they came; " << read.checked
            << " places read, at most " << 1000 * read.ahead << " ms ahead and "
            << 1000 * read.behind << " ms behind\n";
  // Most of the play was heard steadily, and checked.
  EXPECT_GT(broadcast.checked, int(PLAY_SECONDS * 1000 / 20 / 2));
  EXPECT_GT(read.checked, 10);
}

INSTANTIATE_TEST_SUITE_P(Speeds, HeardPositionTest,
                         testing::Values(Case{100, 0}, Case{50, 0}, Case{100, 5}, Case{75, -3}));

// Right after a change of speed the ring and the device still hold frames made at the old
// speed, ahead of those at the new one: the place read then goes back over each through the
// speed it was made at. At speeds up to 100 %, where the card's count of frames played (in steps
// of a block) places a reading to within a few milliseconds of the track.
struct Change {
  double from, to;  // percent
};

class HeardAcrossAChangeTest : public SweepTest, public testing::WithParamInterface<Change> {};

TEST_P(HeardAcrossAChangeTest, ThePlaceReadRightAfterASpeedChangeIsTheSampleHeard) {
  const double from = GetParam().from, to = GetParam().to;
  audio::stretch::Stretch stretch;
  stretch.set_time_percent(from);
  ASSERT_NO_FATAL_FAILURE(openSweep(stretch));
  const auto& track = track_;

  audio::PlayState state;
  state.set_is_playing(true);
  data::setProto(state, track, data::NOT_UNDOABLE);
  const juce::int64 started = FLOAT_OUTPUT.frames();
  ASSERT_TRUE(pumpUntil([&] { return FLOAT_OUTPUT.frames() >= started + RATE; }, 30000));
  stretch.set_time_percent(to);
  const juce::int64 changed = FLOAT_OUTPUT.framesPlayedByCard();
  data::setProto(stretch, track, data::NOT_UNDOABLE);
  // The place read, with the output frames heard before and after it was read, until well
  // after everything made at the old speed has been heard.
  struct Reading {
    SampleTime time;
    juce::int64 before, after;
  };
  // Read between pumps of a millisecond, not the five of pumpUntil, so that a busy machine still
  // leaves many readings in the first moments after the change.
  std::vector<Reading> readings;
  const juce::uint32 end = juce::Time::getMillisecondCounter() + 30000;
  for (bool done = false; !done; pumpMessages(1)) {
    ASSERT_LT(juce::Time::getMillisecondCounter(), end);
    const juce::int64 before = FLOAT_OUTPUT.framesPlayedByCard();
    const SampleTime time = instance()->currentTime_->heard();
    readings.push_back({time, before, FLOAT_OUTPUT.framesPlayedByCard()});
    done = before >= changed + juce::int64(0.5 * RATE);
  }
  state.set_is_playing(false);
  data::setProto(state, track, data::NOT_UNDOABLE);
  settle();
  const auto recorded = FLOAT_OUTPUT.taken();

  // Only where the sweep is heard at one pace, the old or the new, on either side of the
  // reading, over the windows next to the one it is heard in: not in the fade from the frames
  // made at the old speed into those at the new one, which mixes two places of the track, nor
  // where a window still takes in a part of it. (Taken between the windows half a window before
  // and after the reading alone, the pace looked right at readings by the fade's end, 110 % at
  // one, although the place heard stood all but still over the 35 ms of the fade before them.)
  const auto steady = [&](double at) {
    const double step = Sweep::WINDOW_SECONDS * RATE;
    const auto before = Sweep::timeAt(recorded, at - step, 1, 1);
    const auto now = Sweep::timeAt(recorded, at, 1, 1);
    const auto after = Sweep::timeAt(recorded, at + step, 1, 1);
    if (!before || !now || !after)
      return false;
    const auto onePace = [&](double earlier, double later) {
      const double pace = (later - earlier) / Sweep::WINDOW_SECONDS * 100;
      return std::abs(pace - from) < 0.1 * from || std::abs(pace - to) < 0.1 * to;
    };
    return onePace(*before, *now) && onePace(*now, *after);
  };
  double worst = 0;
  int checked = 0, early = 0;
  for (const Reading& r : readings) {
    const double at = double(r.before + r.after) / 2;
    const auto heard = Sweep::timeAt(recorded, at, to / 100, 1.0);
    if (!heard || !steady(at))
      continue;
    const double off = double(r.time) / RATE - *heard;
    worst = std::max(worst, std::abs(off));
    ++checked;
    if (at < double(changed) + 0.15 * RATE)
      ++early;
    EXPECT_NEAR(off, 0.0, TOLERANCE_SECONDS)
        << "at " << 1000 * (at - double(changed)) / RATE << " ms after the change";
  }
  std::cout << from << " % to " << to << " %: " << checked << " places read, " << early
            << " in the first 150 ms, at most " << 1000 * worst << " ms off\n";
  // The moments right after the change were read too.
  EXPECT_GT(early, 10);
}

INSTANTIATE_TEST_SUITE_P(Speeds, HeardAcrossAChangeTest,
                         testing::Values(Change{50, 100}, Change{100, 50}, Change{100, 40}));

}  // namespace
}  // namespace test
}  // namespace orv
