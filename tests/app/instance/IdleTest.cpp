// A stopped player on the real instance wakes nothing periodically: the playback position goes
// out when it moves and while playing (about once a display frame), never on a clock while
// nothing changes.

#include <atomic>
#include <vector>

#include "orv/audio/source/Player.h"
#include "orv/audio/source/Selection.h"
#include "orv/audio/transport/State.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/StateListener.h"
#include "support/app/InstanceFixture.h"
#include "support/audio/AlsaFileDevice.h"

namespace orv {
namespace test {
namespace {

// Counts the playback positions broadcast and keeps the last.
class Positions : public util::StateListener<SampleTime> {
 public:
  Positions() : StateListener(false) {
    util::StateBroadcaster::instance().addListener<SampleTime>(this);
  }
  ~Positions() override { detach(); }
  void operator()(SampleTime time) override {
    last = time;
    ++count;
  }
  // Waits for a 300-ms stretch without a position, for at most 5 s.
  void quieten() {
    for (int i = 0, previous = -1; i < 16 && previous != count; ++i) {
      previous = count;
      pumpMessages(300);
    }
  }
  std::atomic<int> count{0};
  std::atomic<SampleTime> last{-1};
};

class IdleTest : public InstanceTest {
 protected:
  AlsaFileDevice alsa_;
};

TEST_F(IdleTest, AStoppedPositionGoesOutOnlyWhenItMoves) {
  start();
  open(track("idle.wav", 4.0));
  audio::source::Player* player = instance()->player_.get();
  ASSERT_NE(player, nullptr);
  Positions positions;
  // What the opening set going goes out first.
  positions.quieten();

  // The "timer" looper's period is 101 ms: a clock would have sent several by now.
  const int before = positions.count;
  pumpMessages(700);
  EXPECT_EQ(positions.count, before);

  // A seek while stopped (the current time's, through the selection) goes out at once.
  player->selection()->setNextReadPosition(44100);
  EXPECT_TRUE(pumpUntil([&] { return positions.last == 44100; }, 5000));

  // Playing, positions flow, at most one a display frame however small the device's blocks;
  // stopped again, they stop.
  player->setState(audio::transport::RUNNING);
  EXPECT_TRUE(pumpUntil([&] { return positions.last > 44100; }, 10000));
  const int playing = positions.count;
  const juce::uint32 from = juce::Time::getMillisecondCounter();
  pumpMessages(1000);
  const juce::uint32 elapsed = juce::Time::getMillisecondCounter() - from;
  EXPECT_GT(positions.count, playing);
  EXPECT_LE(positions.count - playing, static_cast<int>(elapsed / 20 + 2));
  player->setState(audio::transport::STOPPED);
  positions.quieten();
  const int stopped = positions.count;
  pumpMessages(700);
  EXPECT_EQ(positions.count, stopped);
}

}  // namespace
}  // namespace test
}  // namespace orv
