// Playback that starts as a track opens, on the real instance and the ALSA file PCM: heard
// from the stored position on, without a dropout while the track is still being read.

#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "orv/audio/AudioSettings.pb.h"
#include "orv/audio/Device.h"
#include "orv/audio/PlayState.pb.h"
#include "orv/audio/source/Player.h"
#include "orv/audio/source/Selection.h"
#include "orv/audio/stretch/RubberBand.h"
#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/audio/stretch/Stretchy.h"
#include "orv/drav/Instance.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/program/JuceModel.h"
#include "orv/util/StateListener.h"
#include "support/app/InstanceFixture.h"
#include "support/audio/AlsaFileDevice.h"

namespace orv {
namespace test {
namespace {

constexpr int RATE = 44100;
// The speed the tracks are left at, in percent: slower than normal, through the stretcher.
constexpr double SPEED_PERCENT = 82.6446;
// The longest silent run allowed once the track sounds. A sanitized program runs several times
// slower and on a busy machine falls behind the device for a moment now and then.
#ifdef ORV_SANITIZED
constexpr int LONGEST_SILENCE = RATE / 5;
#else
constexpr int LONGEST_SILENCE = RATE / 20;
#endif

// Notes the seeks of the player's selection from the time it is attached.
class Seeks : public util::Listener<audio::source::Discontinuity> {
 public:
  ~Seeks() override { detach(); }
  void operator()(audio::source::Discontinuity d) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (d.offset == 0)
      positions_.push_back(d.position);
  }
  std::vector<SampleTime> positions() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return positions_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SampleTime> positions_;
};

// Holds up the thread that starts the player, once, right after the start, until the audio
// thread has played some blocks: whatever the player is handed after the play state that
// started it comes too late for them. Without the hold the audio thread only now and then
// gets a block in there.
class HoldAtStart : public util::StateListener<audio::transport::State> {
 public:
  HoldAtStart() : StateListener(true) {}
  ~HoldAtStart() override { detach(); }

  void operator()(audio::transport::State state) override {
    if (state != audio::transport::RUNNING || held_)
      return;
    held_ = true;
    // Called under the message-manager lock: no message loop runs in here.
    const juce::int64 until = FLOAT_OUTPUT.framesWritten() + BLOCKS;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (FLOAT_OUTPUT.framesWritten() < until && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    played_ = FLOAT_OUTPUT.framesWritten() >= until;
  }

  bool held() const { return held_; }
  bool played() const { return played_; }

 private:
  // A few of the audio thread's blocks, in frames.
  static constexpr juce::int64 BLOCKS = 4096;

  std::atomic<bool> held_{false};
  std::atomic<bool> played_{false};
};

class PlaybackStartTest : public InstanceTest {
 protected:
  // The longest run of silent frames in `recorded` from its first sound on, and that first
  // sound (-1 when nothing sounds).
  static std::pair<int, int> longestSilence(const juce::AudioBuffer<float>& recorded) {
    int first = -1, run = 0, longest = 0;
    for (int i = 0; i < recorded.getNumSamples(); ++i) {
      const bool silent =
          std::abs(recorded.getSample(0, i)) < 1e-4f && std::abs(recorded.getSample(1, i)) < 1e-4f;
      if (first < 0) {
        if (!silent)
          first = i;
        continue;
      }
      run = silent ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    return {first, longest};
  }

  // Stores what a run before this one left for `file`: the second segment of three selected,
  // at `time`, playing or not.
  static void leave(const juce::File& file, SampleTime time, bool playing) {
    const auto track = util::file::toVirtualFile(file, true);
    widget::waveform::Viewport viewport;
    auto* list = viewport.mutable_loop_points();
    for (const int second : {0, 4, 8})
      list->add_loop_point()->set_time(second * RATE);
    list->mutable_loop_point(1)->set_selected(true);
    list->set_length(12 * RATE);
    list->set_sample_rate(RATE);
    viewport.mutable_zoom()->set_begin(0);
    viewport.mutable_zoom()->set_end(12 * RATE);
    data::setProto(viewport, track, data::NOT_UNDOABLE);
    audio::PlayState state;
    state.set_time(time);
    state.set_is_playing(playing);
    data::setProto(state, track, data::NOT_UNDOABLE);
    audio::stretch::Stretch stretch;
    stretch.set_time_percent(SPEED_PERCENT);
    stretch.set_semitone_shift(2);
    data::setProto(stretch, track, data::NOT_UNDOABLE);
  }

  static juce::File song() {
    return makeAudio("song.wav", RATE, 2, 12.0, {"-b", "16"}, {"sine", "440"});
  }

  // Autoplay on: `file`, left playing at 6 s, is opened after another track, with `seeks`
  // noting the seeks from just before; the output's frame at the open.
  juce::int64 reopenWhilePlaying(const juce::File& file, Seeks* seeks) {
    audio::AudioSettings settings;
    settings.set_autoplay(true);
    data::setProto(settings, data::global(), data::NOT_UNDOABLE);
    open(track("other.wav", 2.0));
    leave(file, 6 * RATE, true);
    settle();
    instance()->player_->selection()->discontinuities()->addListener(seeks);
    const juce::int64 mark = FLOAT_OUTPUT.frames();
    open(file);
    return mark;
  }

  // What is heard from frame `mark` on, where playback started at 6 s: three seconds with no
  // silent run longer than LONGEST_SILENCE, and a second and a half in, the time where the frames
  // heard until then put it, from 6 s on at the track's speed, looping in the segment from 4 s to
  // 8 s: not 2 s off, as it is from a start at the segment's start. With `seeks`, the player
  // was sought once, to 6 s, and after that nowhere else but to 0 by the switch.
  void expectPlaysOnFromSixSeconds(juce::int64 mark, const Seeks* seeks) {
    ASSERT_TRUE(FLOAT_OUTPUT.waitForFrames(mark + 3 * RATE / 2, 30000));
    // On a busy machine the wait may return well after the second and a half, once the track
    // has already wrapped at the segment's end: the time is judged by the frames heard when it
    // is read.
    const juce::int64 heardUntil = FLOAT_OUTPUT.frames();
    const SampleTime early = instance()->currentTime_->time();
    if (seeks) {
      const auto sought = seeks->positions();
      EXPECT_EQ(std::count(sought.begin(), sought.end(), 6 * RATE), 1);
      // Before the play state the view may seek the stopped player to the segment's start,
      // when the track's loop points reach it first, at the reset's time 0.
      bool started = false;
      for (const SampleTime p : sought) {
        started = started || p == 6 * RATE;
        EXPECT_TRUE(p == 0 || p == 6 * RATE || (!started && p == 4 * RATE)) << p;
      }
    }
    ASSERT_TRUE(FLOAT_OUTPUT.waitForFrames(mark + 3 * RATE, 30000));
    const auto all = FLOAT_OUTPUT.read();
    juce::AudioBuffer<float> heard(2, int(all.getNumSamples() - mark));
    for (int c = 0; c < 2; ++c)
      heard.copyFrom(c, 0, all, c, int(mark), heard.getNumSamples());
    const auto [first, longest] = longestSilence(heard);
    ASSERT_GE(first, 0);
    EXPECT_LT(longest, LONGEST_SILENCE) << "first sound at frame " << first;
    // The track samples played from the first sound on until the time was read, and where they
    // lead from 6 s inside the segment. The time runs ahead of what is heard by what the
    // stretcher and the output hold: less than half a second of the track.
    const double played = double(heardUntil - mark - first) * SPEED_PERCENT / 100.0;
    const double expected = 4 * RATE + std::fmod(2 * RATE + played, 4 * RATE);
    const double ahead = std::fmod(double(early) - expected + 6 * RATE, 4 * RATE) - 2 * RATE;
    EXPECT_GT(ahead, -RATE / 10) << "time " << early << ", " << played << " samples played";
    EXPECT_LT(ahead, RATE / 2) << "time " << early << ", " << played << " samples played";
    EXPECT_GE(early, 4 * RATE);
    EXPECT_LT(early, 8 * RATE);
    EXPECT_EQ(instance()->player_->state(), audio::transport::RUNNING);
  }

  AlsaFileDevice alsa_;
};

// Autoplay on reopening a track that played: the first three seconds heard from the stored time on,
// inside its selected segment, with no silent run longer than LONGEST_SILENCE.
TEST_F(PlaybackStartTest, ATrackReopenedWhilePlayingPlaysOnFromItsTimeWithoutADropout) {
  start();
  Seeks seeks;
  const juce::int64 mark = reopenWhilePlaying(song(), &seeks);
  expectPlaysOnFromSixSeconds(mark, &seeks);
}

// The same when the audio thread plays a block as soon as the player starts: the player
// already has the track's own segment then, so that block is from 6 s, not from the other
// track's selection, whose wrap back to its start the view would take for a position outside
// the segment and answer with a jump to the segment's start.
TEST_F(PlaybackStartTest, ATrackReopenedWhilePlayingStartsInItsOwnSegment) {
  start();
  HoldAtStart hold;
  Seeks seeks;
  const juce::int64 mark = reopenWhilePlaying(song(), &seeks);
  EXPECT_TRUE(hold.held());
  EXPECT_TRUE(hold.played());
  // The view may have sought the stopped player to the segment's start before the play state
  // started it at 6 s: what counts is where it plays from.
  expectPlaysOnFromSixSeconds(mark, nullptr);
}

// Space at once after a start that reopened the last track, stopped at its stored time: the
// start is heard from that time on, with no silent run longer than LONGEST_SILENCE, while the track
// is still being read.
TEST_F(PlaybackStartTest, ATrackStartedAsSoonAsItReopensPlaysFromItsTimeWithoutADropout) {
  const auto file = song();
  leave(file, 6 * RATE, false);
  data::setProto(util::file::toVirtualFile(file, true), data::global(), data::NOT_UNDOABLE);
  start();
  ASSERT_EQ(util::file::toRealFile(current()->file()), file);
  ASSERT_NE(instance()->player_->state(), audio::transport::RUNNING);

  // Space, as its key binding sets the play state.
  const juce::int64 mark = FLOAT_OUTPUT.frames();
  auto state = stored<audio::PlayState>(file);
  state.set_is_playing(true);
  data::setProto(state, current()->file(), data::UNDOABLE);
  expectPlaysOnFromSixSeconds(mark, nullptr);
}

// Calls its function once, as the component it listens to is shown: on the message thread,
// within the call that shows it.
class WhenShown : public juce::ComponentListener {
 public:
  WhenShown(juce::Component& component, std::function<void()> function)
      : component_(component), function_(std::move(function)) {
    component_.addComponentListener(this);
  }
  ~WhenShown() override { component_.removeComponentListener(this); }

  void componentVisibilityChanged(juce::Component& component) override {
    if (component.isVisible() && function_)
      std::exchange(function_, nullptr)();
  }

 private:
  juce::Component& component_;
  std::function<void()> function_;
};

// Space as soon as the window shows, while the player is still being built: the start waits in
// the play state and is heard from the stored time, as from a player that was there. The
// window does not wait for the audio device either: the device opens once it is shown.
TEST_F(PlaybackStartTest, SpaceBeforeThePlayerIsBuiltPlaysFromTheStoredTimeOnceItIs) {
  const auto file = song();
  leave(file, 6 * RATE, false);
  data::setProto(util::file::toVirtualFile(file, true), data::global(), data::NOT_UNDOABLE);
  build();
  // Space is pressed as the window is shown, before the player's set-up may begin (and before
  // a busy machine lets this thread see the window, when the player may be there already).
  bool early = false;
  bool invoked = false;
  juce::int64 mark = 0;
  bool deviceOpenWhenShown = true;
  WhenShown space(*window_, [&] {
    early = !instance()->player_;
    deviceOpenWhenShown = instance()->device_->isOpen();
    mark = FLOAT_OUTPUT.frames();
    invoked = instance()->model_->commandManager().invokeDirectly(drav::Command::TOGGLE_START_STOP,
                                                                  false);
  });
  std::atomic<bool> done{false};
  std::thread startup([&] {
    window_->startup();
    done = true;
  });
  const bool shown = pumpUntil([&] { return window_->isVisible(); }, 20000);
  const bool finished = pumpUntil([&] { return done.load(); }, 20000);
  startup.join();
  ASSERT_TRUE(shown && finished);
  EXPECT_TRUE(invoked);
  EXPECT_TRUE(early) << "the player was built before the window was shown";
  EXPECT_FALSE(deviceOpenWhenShown) << "the device was opened before the window was shown";
  EXPECT_TRUE(instance()->device_->isOpen());
  EXPECT_NE(instance()->device_->getSetupPage(), nullptr);
  ASSERT_EQ(util::file::toRealFile(current()->file()), file);
  expectPlaysOnFromSixSeconds(mark, nullptr);
}

// Space as soon as the window shows, on a track at its own speed and pitch: the player is put in
// place without waiting for its stretcher, which is built on a thread of its own, and the track
// plays through the bypass meanwhile. The start-up thread never builds it: it would stand
// between the window and the player, and the first Space of a start would be heard only after
// it (half a second on one core).
TEST_F(PlaybackStartTest, SpaceAsTheWindowShowsPlaysWithoutWaitingForTheStretcher) {
  const auto file = song();
  leave(file, 6 * RATE, false);
  data::setProto(audio::stretch::Stretch(), util::file::toVirtualFile(file, true),
                 data::NOT_UNDOABLE);
  data::setProto(util::file::toVirtualFile(file, true), data::global(), data::NOT_UNDOABLE);
  build();
  bool invoked = false;
  juce::int64 mark = 0;
  WhenShown space(*window_, [&] {
    mark = FLOAT_OUTPUT.frames();
    invoked = instance()->model_->commandManager().invokeDirectly(drav::Command::TOGGLE_START_STOP,
                                                                  false);
  });
  std::atomic<bool> done{false};
  std::atomic<juce::Thread::ThreadID> startupThread{nullptr};
  std::thread startup([&] {
    startupThread = juce::Thread::getCurrentThreadId();
    window_->startup();
    done = true;
  });
  const bool finished = pumpUntil([&] { return done.load(); }, 20000);
  startup.join();
  ASSERT_TRUE(finished);
  ASSERT_TRUE(invoked);
  ASSERT_EQ(util::file::toRealFile(current()->file()), file);

  // Heard: the track from its stored time, untouched.
  ASSERT_TRUE(FLOAT_OUTPUT.waitForFrames(mark + RATE, 30000));
  const auto all = FLOAT_OUTPUT.read();
  juce::AudioBuffer<float> heard(2, int(all.getNumSamples() - mark));
  for (int c = 0; c < 2; ++c)
    heard.copyFrom(c, 0, all, c, int(mark), heard.getNumSamples());
  EXPECT_GE(longestSilence(heard).first, 0);
  EXPECT_EQ(instance()->player_->state(), audio::transport::RUNNING);

  auto* stretcher =
      static_cast<audio::stretch::RubberBand*>(instance()->player_->stretchy()->implementation());
  ASSERT_TRUE(pumpUntil([&] { return stretcher->stretcherRate() > 0; }, 30000));
  EXPECT_NE(stretcher->builtOn(), startupThread.load());
  EXPECT_NE(stretcher->builtOn(), juce::Thread::getCurrentThreadId());
}

}  // namespace
}  // namespace test
}  // namespace orv
