// The play state of a track as every part of the program sees it, on the real instance and the
// ALSA file PCM: a listener of the track's records made the usual way hears of every open, start,
// pause, switch and quit as the player does; a switch or a quit stores where the track was and
// whether it played, and nothing starts it again behind them; a restart on the same home finds
// what they stored.

#include <mutex>
#include <vector>

#include "orv/audio/AudioSettings.pb.h"
#include "orv/audio/Device.h"
#include "orv/audio/PlayState.pb.h"
#include "orv/audio/source/Player.h"
#include "orv/audio/source/Selection.h"
#include "orv/util/Loading.h"
#include "orv/util/StateListener.h"
#include "orv/util/Subscription.h"
#include "support/app/InstanceFixture.h"
#include "support/audio/AlsaFileDevice.h"

namespace orv {
namespace test {
namespace {

using audio::PlayState;
using widget::waveform::Viewport;

constexpr SampleTime RATE = 44100;

// Every value of the current track's PlayState and Viewport that reaches it, with the record's
// file; a listener like any other, bound by the file broadcasts.
class Probe : public data::DataListener<PlayState>, public data::DataListener<Viewport> {
 public:
  struct Heard {
    std::string file;
    PlayState state;
  };

  Probe() {
    data::DataListener<PlayState>::initialiseLate();
    data::DataListener<Viewport>::initialiseLate();
  }

  void operator()(const PlayState& state) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    states_.push_back({fileOf(data::DataListener<PlayState>::untyped()), state});
  }
  void operator()(const Viewport&) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    views_.push_back(fileOf(data::DataListener<Viewport>::untyped()));
  }

  // The last play state of `file` that reached the probe; the default one when none did.
  PlayState last(const juce::File& file) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = states_.rbegin(); it != states_.rend(); ++it)
      if (it->file == keyOf(file))
        return it->state;
    return {};
  }
  int states(const juce::File& file) const { return count(file, true); }
  int views(const juce::File& file) const { return count(file, false); }

 private:
  static std::string fileOf(data::UntypedDataListener& listener) {
    data::Data* record = listener.data();
    return record ? record->getFile().getParentDirectory().getFullPathName().toStdString() : "";
  }
  static std::string keyOf(const juce::File& file) {
    return data::getData<PlayState>(util::file::toVirtualFile(file, true))
        ->getFile()
        .getParentDirectory()
        .getFullPathName()
        .toStdString();
  }
  int count(const juce::File& file, bool states) const {
    const std::string key = keyOf(file);
    const std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    if (states) {
      for (const auto& heard : states_)
        n += heard.file == key;
    } else {
      for (const auto& view : views_)
        n += view == key;
    }
    return n;
  }

  mutable std::mutex mutex_;
  std::vector<Heard> states_;
  std::vector<std::string> views_;
  util::Subscription<data::DataListener<PlayState>, data::DataListener<Viewport>> subscription_{
      this};
};

// The transport states broadcast, in order.
class States : public util::StateListener<audio::transport::State> {
 public:
  States() : StateListener(true) {}
  ~States() override { detach(); }
  void operator()(audio::transport::State state) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    states_.push_back(state);
  }
  // Whether a start was broadcast after the first stop since the last clear().
  bool startedAfterAStop() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    bool stopped = false;
    for (const auto state : states_) {
      if (state == audio::transport::STOPPED)
        stopped = true;
      else if (stopped)
        return true;
    }
    return false;
  }
  void clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    states_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<audio::transport::State> states_;
};

// Runs the store's delivery pass as a track switch announces its loading: the moment, after the
// old track was left, at which a busy delivery thread may come.
class DeliverAtLoading : public util::StateListener<util::Loading> {
 public:
  DeliverAtLoading() : StateListener(true) {}
  ~DeliverAtLoading() override { detach(); }
  void operator()(util::Loading loading) override {
    if (loading == util::LOADING)
      data::getDC()->updater()->update();  // under the message-manager lock of the broadcast
  }
};

class PlayStateTest : public InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    startWithoutAboutWindow();
    audio::AudioSettings settings;
    settings.set_autoplay(true);
    data::setProto(settings, data::global(), data::NOT_UNDOABLE);
    a_ = track("a.wav", 8.0);
    // Long enough not to wrap while a busy machine restarts.
    b_ = track("b.wav", 30.0);
    leave(a_, 2 * RATE);
    leave(b_, 5 * RATE);
  }

  void TearDown() override {
    closeDevice();
    InstanceTest::TearDown();
  }

  // What a run before this one left: `file` stopped at `time`.
  static void leave(const juce::File& file, SampleTime time) {
    PlayState state;
    state.set_time(time);
    state.set_is_playing(false);
    data::setProto(state, util::file::toVirtualFile(file, true), data::NOT_UNDOABLE);
  }

  // Starts the program and waits for its player.
  void startAndWaitForPlayer() {
    start();
    ASSERT_TRUE(pumpUntil([&] { return instance()->player_ != nullptr; }, 20000));
    settle();
  }

  // Closes the program's device as the ALSA file output survives it, before a quit.
  void closeDevice() {
    if (window_ && instance() && instance()->device_)
      AlsaFileDevice::closeDevice(instance()->device_->getDeviceManager());
  }

  void space() {
    settle();
    ASSERT_TRUE(instance()->model_->commandManager().getKeyMappings()->keyPressed(
        juce::KeyPress(juce::KeyPress::spaceKey), window_.get()));
    settle();
  }

  bool playing() const { return instance()->player_->state() == audio::transport::RUNNING; }
  SampleTime readPosition() const {
    return instance()->player_->selection()->getNextReadPosition();
  }
  SampleTime shownTime() const { return instance()->currentTime_->time(); }
  // Waits until the track has played on for a while from `from`.
  void playOnFrom(SampleTime from) {
    ASSERT_TRUE(pumpUntil([&] { return shownTime() > from + RATE / 4; }, 10000)) << shownTime();
  }

  AlsaFileDevice alsa_;
  juce::File a_, b_;
};

TEST_F(PlayStateTest, AListenerMadeTheUsualWaySeesEveryChangeAndARestartFindsTheLast) {
  startAndWaitForPlayer();
  auto probe = std::make_unique<Probe>();
  States states;

  // Open: the track's play state and view, as stored.
  open(a_);
  EXPECT_EQ(probe->last(a_).ShortDebugString(), stored<PlayState>(a_).ShortDebugString());
  EXPECT_EQ(probe->last(a_).time(), 2 * RATE);
  EXPECT_GE(probe->views(a_), 1);
  EXPECT_FALSE(playing());

  // Play and pause.
  space();
  EXPECT_TRUE(probe->last(a_).is_playing());
  EXPECT_TRUE(playing());
  playOnFrom(2 * RATE);
  space();
  EXPECT_FALSE(probe->last(a_).is_playing());
  EXPECT_FALSE(playing());
  EXPECT_TRUE(pumpUntil([&] { return stored<PlayState>(a_).time() == readPosition(); }));
  settle();
  EXPECT_EQ(probe->last(a_).ShortDebugString(), stored<PlayState>(a_).ShortDebugString());
  const SampleTime paused = readPosition();
  EXPECT_GT(paused, 2 * RATE);

  // The same track opened again while it plays: it plays on, and the listener hears of the open
  // as the player does.
  space();
  playOnFrom(paused);
  const int views = probe->views(a_), heard = probe->states(a_);
  open(a_);
  EXPECT_TRUE(playing());
  EXPECT_GT(probe->views(a_), views) << "the open of the same track never reached the listener";
  EXPECT_GT(probe->states(a_), heard);
  EXPECT_TRUE(probe->last(a_).is_playing());

  // A switch while it plays: the old track's last word reaches the listener before it moves on;
  // the new track opens as stored, stopped.
  playOnFrom(paused);
  states.clear();
  open(b_);
  const PlayState left = stored<PlayState>(a_);
  EXPECT_TRUE(left.is_playing());
  EXPECT_GT(left.time(), paused);
  EXPECT_EQ(probe->last(a_).ShortDebugString(), left.ShortDebugString());
  EXPECT_EQ(probe->last(b_).ShortDebugString(), stored<PlayState>(b_).ShortDebugString());
  EXPECT_EQ(stored<PlayState>(b_).time(), 5 * RATE);
  EXPECT_FALSE(playing());
  EXPECT_FALSE(states.startedAfterAStop());
  EXPECT_TRUE(pumpUntil([&] { return shownTime() == 5 * RATE; })) << shownTime();

  // A quit while it plays: its play state is stored, reaches the listener while the program is
  // still up (the quit waits for the deliveries), and starts nothing again.
  space();
  EXPECT_TRUE(playing());
  playOnFrom(5 * RATE);
  states.clear();
  closeDevice();
  current()->saveState();
  settle();
  pumpMessages(200);
  EXPECT_FALSE(playing()) << "the stored play state started the player again";
  EXPECT_FALSE(states.startedAfterAStop());
  const PlayState quit = stored<PlayState>(b_);
  EXPECT_TRUE(quit.is_playing());
  EXPECT_GT(quit.time(), 5 * RATE);
  EXPECT_EQ(probe->last(b_).ShortDebugString(), quit.ShortDebugString());
  probe.reset();
  InstanceTest::quit();

  // The next start on the same home: each track as it was left.
  EXPECT_EQ(stored<PlayState>(a_).ShortDebugString(), left.ShortDebugString());
  EXPECT_EQ(stored<PlayState>(b_).ShortDebugString(), quit.ShortDebugString());
  const juce::int64 restarted = FLOAT_OUTPUT.framesWritten();
  startAndWaitForPlayer();
  ASSERT_EQ(util::file::toRealFile(current()->file()), b_);
  EXPECT_TRUE(pumpUntil([&] { return playing(); }));
  // It went on from there: at its own speed no further than the device has played since.
  const SampleTime shown = shownTime();
  const juce::int64 played = FLOAT_OUTPUT.framesWritten() - restarted;
  EXPECT_GE(shown, quit.time());
  EXPECT_LE(shown, quit.time() + played + RATE / 10) << played << " frames played since";
}

// A switch from a playing track to one left stopped, where the delivery of the old track's last
// play state comes only after the old track was let go: the new track keeps its place, stays
// stopped, and still has its place after a restart.
TEST_F(PlayStateTest, ALateDeliveryAtASwitchNeitherStartsNorMovesTheNewTrack) {
  startAndWaitForPlayer();
  open(a_);
  space();
  ASSERT_TRUE(playing());
  playOnFrom(2 * RATE);
  States states;
  {
    DeliverAtLoading late;
    open(b_);
  }
  EXPECT_FALSE(playing());
  EXPECT_FALSE(states.startedAfterAStop()) << "the old track's stored play state started it";
  EXPECT_EQ(stored<PlayState>(b_).time(), 5 * RATE);
  EXPECT_FALSE(stored<PlayState>(b_).is_playing());
  EXPECT_TRUE(pumpUntil([&] { return shownTime() == 5 * RATE; })) << shownTime();
  EXPECT_EQ(readPosition(), 5 * RATE);
  EXPECT_TRUE(stored<PlayState>(a_).is_playing());

  closeDevice();
  InstanceTest::quit();
  startAndWaitForPlayer();
  ASSERT_EQ(util::file::toRealFile(current()->file()), b_);
  EXPECT_FALSE(playing());
  EXPECT_EQ(stored<PlayState>(b_).time(), 5 * RATE);
  EXPECT_TRUE(pumpUntil([&] { return shownTime() == 5 * RATE; })) << shownTime();
}

}  // namespace
}  // namespace test
}  // namespace orv
