// A musician coming back to the program: the real instance started twice on one home, the second
// run finding only what the first one left in the record files. The track's second n sounds at
// 300 + 10 n Hz, so that the place heard on the ALSA file output is read from its tone; a faint
// noise under the tones makes every stretch of the track unlike any other, so that the place of
// what was heard last before a pause, and first after it, is also found to the sample. Every
// case checks what is heard, the transport's Start/Stop button and the stored play state, in
// the first run and after the restart.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orv/audio/Device.h"
#include "orv/audio/PlayState.pb.h"
#include "orv/audio/source/Player.h"
#include "orv/audio/source/Selection.h"
#include "orv/drav/Components.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/gui/audio/Loops.h"
#include "orv/gui/menu/RecentFiles.h"
#include "orv/music/Metadata.pb.h"
#include "orv/widget/waveform/Waveform.h"
#include "support/app/InstanceFixture.h"
#include "support/audio/AlsaFileDevice.h"
#include "support/audio/DiscImages.h"
#include "support/audio/Signals.h"

namespace orv {
namespace test {
namespace {

using drav::Command;

constexpr int RATE = 44100;
constexpr int SECONDS = 40;
constexpr SampleTime sec(double s) { return static_cast<SampleTime>(s * RATE); }
// The hop by which heardFrom moves its window over the tones.
constexpr int STEP_HOP = 256;
// How far the place heard, as heardFrom reads it from the tones, may be from the one expected,
// in seconds: two hops. It places a step's start at the first hop whose window holds more of the
// new step than of the old, and so up to a hop late, which reads the place up to a hop (5.8 ms)
// early; the rest is where the zero crossings fall. The start itself is found to the sample
// from the noise, below.
constexpr double HEARD_TOLERANCE = 2.0 * STEP_HOP / RATE;
// How far, in samples, the first sample heard after Space may be from the one it should start
// at (where the track stands, or after a pause the one after the last heard before it), the
// place a pause stores from the last one heard, and what is heard across a reopening from
// playing straight on: 2 ms. The player starts, pauses and reopens at the very sample, beside
// busy processors too; what goes wrong is tens of milliseconds or more: the stretcher and the
// output held some 40 ms of the track when a pause left it at the place read rather than the
// place heard, and the read-ahead holds up to 100 ms.
constexpr SampleTime RESUME_TOLERANCE = RATE / 500;
// The noise under the tones: well below their level, and too small a step from one sample to
// the next to add a zero crossing to a tone's.
constexpr double NOISE = 0.002;
// The loop points the track was left with, in seconds; none is selected, so the whole track
// plays. The jump keys "1" to "5" go to them.
const std::vector<double> LOOP_POINTS = {0, 5, 10, 20, 30};
// Where the first run finds the track: stopped at 3 s, as the run before it left it.
constexpr double LEFT_AT = 3.0;

// 40 s of 16-bit stereo whose second n is a sine of 300 + 10 n Hz, with a faint noise.
juce::File stepsTrack() {
  const juce::File file = audioDirectory().getChildFile("steps.wav");
  if (file.existsAsFile())
    return file;
  juce::WavAudioFormat wav;
  std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
  EXPECT_TRUE(stream != nullptr);
  std::unique_ptr<juce::AudioFormatWriter> writer(
      wav.createWriterFor(stream.get(), RATE, 2, 16, {}, 0));
  EXPECT_TRUE(writer != nullptr);
  if (!writer)
    return file;
  stream.release();  // the writer owns it
  juce::AudioBuffer<float> second(2, RATE);
  double phase = 0;
  juce::Random noise(54);
  for (int n = 0; n < SECONDS; ++n) {
    const double step = 2.0 * juce::MathConstants<double>::pi * (300.0 + 10.0 * n) / RATE;
    for (int i = 0; i < RATE; ++i, phase += step) {
      const auto sample = float(0.5 * std::sin(phase) + NOISE * (2 * noise.nextDouble() - 1));
      second.setSample(0, i, sample);
      second.setSample(1, i, sample);
    }
    EXPECT_TRUE(writer->writeFromAudioSampleBuffer(second, 0, RATE));
  }
  return file;
}

int stepOf(double hz) { return int(std::lround((hz - 300.0) / 10.0)); }

// The left channel of the track as a reader gives it.
std::vector<float> samplesOf(const juce::File& file) {
  juce::WavAudioFormat wav;
  std::unique_ptr<juce::AudioFormatReader> reader(
      wav.createReaderFor(file.createInputStream().release(), true));
  if (!reader) {
    ADD_FAILURE() << "can't read " << file.getFullPathName();
    return {};
  }
  juce::AudioBuffer<float> all(2, int(reader->lengthInSamples));
  reader->read(&all, 0, all.getNumSamples(), 0, true, true);
  return {all.getReadPointer(0), all.getReadPointer(0) + all.getNumSamples()};
}

// The first component under `root` named `name` that is a T.
template <typename T>
T* findNamed(juce::Component* root, const juce::String& name) {
  if (auto* found = dynamic_cast<T*>(root); found && root->getName() == name)
    return found;
  for (juce::Component* child : root->getChildren())
    if (T* found = findNamed<T>(child, name))
      return found;
  return nullptr;
}

class ReturningUserTest : public InstanceTest {
 public:
  void SetUp() override {
    InstanceTest::SetUp();
    startWithoutAboutWindow();
    steps_ = stepsTrack();
    track_ = samplesOf(steps_);
  }

  // What the run before the first one left: the steps track current, stopped at LEFT_AT.
  void leaveSteps() {
    const auto track = util::file::toVirtualFile(steps_, true);
    widget::waveform::Viewport viewport;
    for (const double t : LOOP_POINTS)
      viewport.mutable_loop_points()->add_loop_point()->set_time(sec(t));
    data::setProto(viewport, track, data::NOT_UNDOABLE);
    audio::PlayState state;
    state.set_time(sec(LEFT_AT));
    state.set_is_playing(false);
    data::setProto(state, track, data::NOT_UNDOABLE);
    data::setProto(track, data::global(), data::NOT_UNDOABLE);
  }

  // Starts the program and waits until it has reopened `file`, its player built and the waveform
  // shown.
  void startWith(const juce::File& file) {
    start();
    ASSERT_TRUE(pumpUntil(
        [&] {
          return !current()->isEmpty() && util::file::toRealFile(current()->file()) == file &&
                 instance()->player_ && window_->isShowing() && waveform()->getWidth() > 200 &&
                 window_->getPeer() != nullptr;
        },
        20000));
    settle();
  }

  void TearDown() override {
    closeDevice();
    InstanceTest::TearDown();
  }

  // Closes the program's device as the ALSA file output survives it (see
  // AlsaFileDevice::closeDevice), before the instance closes it at a quit.
  void closeDevice() {
    if (window_ && instance() && instance()->device_)
      AlsaFileDevice::closeDevice(instance()->device_->getDeviceManager());
  }

  // Quits and starts again on the same home.
  void restart(const juce::File& file) {
    closeDevice();
    quit();
    startWith(file);
  }

  // What the cases below reach of the fixture.
  drav::CurrentFile* currentFile() const { return current(); }
  drav::DravWindow* window() const { return window_.get(); }
  RecordingDialogs& dialogs() { return dialogs_; }
  void openFile(const juce::File& file) { open(file); }
  void settle() { InstanceTest::settle(); }
  const juce::File& steps() const { return steps_; }
  SampleTime lastHeard() const { return lastHeard_; }
  static juce::File otherTrack() { return track("other.wav", 3.0); }

  widget::waveform::Waveform* waveform() const { return instance()->components_->waveform_; }
  juce::Button* startStopButton() const {
    return findNamed<juce::Button>(window_.get(), "StartStopButton");
  }
  audio::source::Player* player() const { return instance()->player_.get(); }
  audio::PlayState storedState() const { return stored<audio::PlayState>(steps_); }
  SampleTime readPosition() const { return player()->selection()->getNextReadPosition(); }
  SampleTime shownTime() const { return instance()->currentTime_->time(); }

  // A key as the window's key bindings take it.
  void key(const juce::KeyPress& press) {
    settle();
    ASSERT_TRUE(
        instance()->model_->commandManager().getKeyMappings()->keyPressed(press, window_.get()))
        << press.getTextDescription();
  }
  void space() { key(juce::KeyPress(juce::KeyPress::spaceKey)); }

  // A mouse event at `p` of `target`, through the window's peer as the windowing system's come.
  void mouse(juce::Component* target, juce::Point<float> p, juce::ModifierKeys buttons) {
    juce::ComponentPeer* peer = window_->getPeer();
    juce::ModifierKeys::currentModifiers = buttons;
    eventTime_ += 30;
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse,
                           peer->getComponent().getLocalPoint(target, p), buttons,
                           juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation, eventTime_);
  }
  void click(juce::Component* target, juce::Point<float> p) {
    mouse(target, p, juce::ModifierKeys::leftButtonModifier);
    mouse(target, p, {});
    juce::ModifierKeys::currentModifiers = {};
  }

  // A click on the waveform where it shows `seconds`.
  void clickWaveformAt(double seconds) {
    eventTime_ += 1000;  // never a double click
    int x;
    {
      const juce::ScopedLock sl(waveform()->lock());
      x = waveform()->model()->timeToX(sec(seconds));
    }
    click(waveform(), {float(x), waveform()->getHeight() / 2.0f});
    settle();
  }

  // A double click on the row of loop point `row` in the loop-point table.
  void doubleClickLoopRow(int row) {
    gui::audio::Loops* loops = instance()->components_->loops_;
    ASSERT_TRUE(loops != nullptr && loops->isShowing());
    const auto bounds = loops->getRowPosition(row, true);
    ASSERT_FALSE(bounds.isEmpty());
    const juce::Point<float> p(float(bounds.getX() + 4), float(bounds.getCentreY()));
    eventTime_ += 1000;
    click(loops, p);
    click(loops, p);
    settle();
  }

  // The frame of the output from which on the output is silent for a tenth of a second, once
  // it is: the end of what was heard before it.
  juce::int64 silentMark() {
    juce::int64 mark = -1;
    EXPECT_TRUE(pumpUntil(
        [&] {
          const auto recorded = FLOAT_OUTPUT.read();
          const int n = recorded.getNumSamples();
          if (n < RATE / 10)
            return false;
          const float* left = recorded.getReadPointer(0);
          for (int i = n - RATE / 10; i < n; ++i)
            if (std::abs(left[i]) > 1e-4f)
              return false;
          mark = n;
          return true;
        },
        10000))
        << "the output did not fall silent";
    return mark;
  }

  // The place in the track, in seconds, heard first from output frame `mark` on: the step that
  // sounds first, placed by where the next one begins. Nothing when nothing sounds within 2.5 s,
  // or no next step follows within 1.3 s.
  std::optional<double> heardFrom(juce::int64 mark) {
    constexpr int WINDOW = 2048, HOP = STEP_HOP;
    if (!FLOAT_OUTPUT.waitForFrames(mark + 5 * RATE / 2, 30000))
      return std::nullopt;
    juce::AudioBuffer<float> recorded = FLOAT_OUTPUT.read();
    int first = -1;
    for (int i = int(mark); i < recorded.getNumSamples() && first < 0; ++i)
      if (std::abs(recorded.getSample(0, i)) > 1e-3f)
        first = i;
    if (first < 0)
      return std::nullopt;
    if (recorded.getNumSamples() < first + 3 * RATE / 2) {
      if (!FLOAT_OUTPUT.waitForFrames(first + 3 * RATE / 2, 30000))
        return std::nullopt;
      recorded = FLOAT_OUTPUT.read();
    }
    const float* left = recorded.getReadPointer(0);
    const auto stepAt = [&](int at) {
      return stepOf(measureFrequency(std::vector<float>(left + at, left + at + WINDOW), RATE));
    };
    const int begun = stepAt(first + WINDOW);
    for (int at = first + WINDOW;
         at + HOP + WINDOW < recorded.getNumSamples() && at < first + 13 * RATE / 10; at += HOP) {
      const int now = stepAt(at);
      if (now == begun + 1 && stepAt(at + HOP) == begun + 1)
        return begun + 1 - double(at + WINDOW / 2 - first) / RATE;
    }
    ADD_FAILURE() << "no step after step " << begun << " in what was heard";
    return std::nullopt;
  }

  // Lets the audio thread play `frames` more while this, the message thread, runs no message
  // loop: what is stored meanwhile reaches no listener, as when the delivery thread comes late.
  void playWithoutDeliveries(juce::int64 frames) {
    const juce::int64 until = FLOAT_OUTPUT.framesWritten() + frames;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (FLOAT_OUTPUT.framesWritten() < until && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(FLOAT_OUTPUT.framesWritten(), until);
  }

  // Where, in track samples, the last sample heard from output frame `from` on, before the
  // output fell silent, was.
  SampleTime lastHeardAfter(juce::int64 from) {
    const juce::int64 silent = silentMark();
    const SampleTime place = lastPlaceHeard(track_, FLOAT_OUTPUT.read(), int(from), int(silent));
    EXPECT_GE(place, 0) << "the last sound before the pause is no stretch of the track";
    return place;
  }

  // Where, in track samples, the first sample heard from output frame `from` on was.
  SampleTime firstHeardAfter(juce::int64 from) {
    EXPECT_TRUE(FLOAT_OUTPUT.waitForFrames(from + RATE, 30000));
    const SampleTime place = firstPlaceHeard(track_, FLOAT_OUTPUT.read(), int(from));
    EXPECT_GE(place, 0) << "the first sound after Space is no stretch of the track";
    return place;
  }

  // How far, in track samples, what is heard from output frame `from` to frame `to` jumps from
  // playing straight on: the track's place at `to` less its place at `from` and the frames
  // between that sounded. A silence is a run of 32 zero frames or more (a tone has a zero sample
  // now and then). 0 when the track goes on after every silence from the sample it had reached.
  SampleTime heardJumpBetween(juce::int64 from, juce::int64 to) {
    constexpr int WINDOW = 512, SILENCE = 32;
    if (!FLOAT_OUTPUT.waitForFrames(to + WINDOW, 30000)) {
      ADD_FAILURE() << "the output did not reach frame " << to + WINDOW;
      return -1;
    }
    const auto recorded = FLOAT_OUTPUT.read();
    const float* left = recorded.getReadPointer(0);
    const juce::int64 start = findInTrack(track_, left + from, WINDOW);
    const juce::int64 end = findInTrack(track_, left + to, WINDOW);
    if (start < 0 || end < 0) {
      ADD_FAILURE() << "frame " << (start < 0 ? from : to) << " plays no stretch of the track";
      return -1;
    }
    juce::int64 silent = 0;
    int zeros = 0;
    for (juce::int64 i = from; i < to; ++i) {
      zeros = left[i] == 0.0f ? zeros + 1 : 0;
      silent += zeros == SILENCE ? SILENCE : zeros > SILENCE ? 1 : 0;
    }
    return end - start - (to - from - silent);
  }

  // Checks that the first sample heard from output frame `mark` on is track sample `place`.
  void expectFirstHeard(juce::int64 mark, SampleTime place, const std::string& what) {
    const SampleTime first = firstHeardAfter(mark);
    EXPECT_NEAR(double(first), double(place), double(RESUME_TOLERANCE))
        << what << ": heard first at " << first << ", expected at " << place;
    RecordProperty("first_heard_off_samples_" + what, int(first - place));
  }

  // The step of the track heard around output frame `frame`, once it is recorded; -1 for none.
  int stepHeardAt(juce::int64 frame) {
    constexpr int WINDOW = 2048;
    if (!FLOAT_OUTPUT.waitForFrames(frame + WINDOW, 30000))
      return -1;
    const auto recorded = FLOAT_OUTPUT.read();
    const float* left = recorded.getReadPointer(0) + frame;
    return stepOf(measureFrequency(std::vector<float>(left, left + WINDOW), RATE));
  }

  // Starts with Space and checks that the track is heard from `seconds` on, that the button
  // shows it playing and that the stored play state plays. The first sample heard is the one at
  // `seconds`, or, given `resumed`, the one after the last heard before the pause.
  void spacePlaysFrom(double seconds, const char* what, SampleTime resumed = -1) {
    SCOPED_TRACE(what);
    const juce::int64 mark = silentMark();
    space();
    expectFirstHeard(mark, resumed >= 0 ? resumed : std::llround(seconds * RATE), what);
    const auto heard = heardFrom(mark);
    ASSERT_TRUE(heard.has_value()) << "nothing heard";
    EXPECT_NEAR(*heard, seconds, HEARD_TOLERANCE);
    // How far from the expected place the start was heard, in milliseconds, for the record.
    RecordProperty(std::string("heard_off_ms_") + what,
                   int(std::lround((*heard - seconds) * 1000)));
    EXPECT_TRUE(pumpUntil([&] { return startStopButton()->getToggleState(); }));
    EXPECT_TRUE(storedState().is_playing());
    EXPECT_EQ(player()->state(), audio::transport::RUNNING);
  }

  // Pauses with Space once playback has run on for a while; the place it stopped at, in
  // seconds, after checking that the button, the time shown and the stored record all say so.
  double pause(const char* what) {
    SCOPED_TRACE(what);
    const juce::int64 playing = FLOAT_OUTPUT.framesWritten();
    space();
    EXPECT_TRUE(pumpUntil([&] { return !startStopButton()->getToggleState(); }));
    EXPECT_TRUE(pumpUntil([&] { return player()->state() == audio::transport::STOPPED; }));
    const SampleTime at = readPosition();
    EXPECT_TRUE(pumpUntil([&] { return shownTime() == at; })) << shownTime() << " shown, " << at;
    EXPECT_TRUE(pumpUntil([&] {
      const auto state = storedState();
      return state.time() == at && !state.is_playing();
    })) << storedState().ShortDebugString()
        << ", paused at " << at;
    // The place shown and stored is the one heard last.
    lastHeard_ = lastHeardAfter(playing);
    EXPECT_NEAR(double(at), double(lastHeard_), double(RESUME_TOLERANCE))
        << "paused at " << at << ", heard last at " << lastHeard_;
    RecordProperty(std::string("paused_off_samples_") + what, int(at - lastHeard_));
    return double(at) / RATE;
  }

  // After the restart: the track is stopped where it was left, the time shows it, the stored
  // record holds it, and Space plays from there.
  void expectResumesAt(double seconds) {
    EXPECT_FALSE(startStopButton()->getToggleState());
    EXPECT_EQ(player()->state(), audio::transport::STOPPED);
    EXPECT_NEAR(double(storedState().time()) / RATE, seconds, 1e-9);
    EXPECT_FALSE(storedState().is_playing());
    EXPECT_TRUE(pumpUntil([&] {
      return shownTime() == sec(seconds) || shownTime() == sec(seconds) + 1;
    })) << shownTime();
    spacePlaysFrom(seconds, "after the restart", lastHeard_);
  }

  // First: the program's device opens on it.
  AlsaFileDevice alsa_;
  juce::File steps_;
  // Its left channel, and the place heard last before the latest pause, in track samples.
  std::vector<float> track_;
  SampleTime lastHeard_ = -1;
  juce::int64 eventTime_ = juce::Time::currentTimeMillis();
};

// One thing a returning user does in the first run, from the track stopped at LEFT_AT; it ends
// with the track stopped, and returns where, in seconds, for the restart to check.
struct Case {
  const char* name;
  std::function<double(ReturningUserTest&)> run;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ReturningUserCase : public ReturningUserTest, public testing::WithParamInterface<Case> {};

const Case CASES[] = {
    {"ReopenAndSpace",
     [](ReturningUserTest& c) {
       c.spacePlaysFrom(LEFT_AT, "the first Space");
       return c.pause("the first pause");
     }},
    {"PauseAndResume",
     [](ReturningUserTest& c) {
       c.spacePlaysFrom(LEFT_AT, "the first Space");
       const double paused = c.pause("the first pause");
       c.spacePlaysFrom(paused, "Space after the pause", c.lastHeard());
       return c.pause("the second pause");
     }},
    {"ClickThenSpace",
     [](ReturningUserTest& c) {
       // Between loop points: a click on one takes the loop point.
       c.clickWaveformAt(12.0);
       EXPECT_NEAR(double(c.shownTime()) / RATE, 12.0, 0.05);
       EXPECT_EQ(c.readPosition(), c.shownTime());
       c.spacePlaysFrom(double(c.shownTime()) / RATE, "Space after the click");
       return c.pause("the pause");
     }},
    {"JumpKeysWhileStoppedAndPlaying",
     [](ReturningUserTest& c) {
       c.key(juce::KeyPress('2'));
       EXPECT_TRUE(pumpUntil([&] { return c.shownTime() == sec(5); })) << c.shownTime();
       EXPECT_EQ(c.readPosition(), sec(5));
       c.spacePlaysFrom(5.0, "Space after the jump key 2");
       c.pause("the pause in segment 2");
       // Playing, "4" goes to the segment from 20 s, which is heard at once.
       c.space();
       c.settle();
       const juce::int64 pressed = FLOAT_OUTPUT.framesWritten();
       c.key(juce::KeyPress('4'));
       // Playing on from there already, maybe.
       EXPECT_GE(c.shownTime(), sec(20));
       EXPECT_LT(c.shownTime(), sec(20.5));
       // The jump's stored segments may reach the player some blocks late.
       c.playWithoutDeliveries(4096);
       EXPECT_TRUE(c.startStopButton()->getToggleState());
       // Half a second after the key, what sounds is the second from 20 s on.
       EXPECT_EQ(c.stepHeardAt(pressed + RATE / 2), 20);
       const double paused = c.pause("the pause after the jump key 4");
       EXPECT_GE(paused, 20.0);
       EXPECT_LT(paused, 21.5);
       return paused;
     }},
    {"DoubleClickInTheLoopTableThenSpace",
     [](ReturningUserTest& c) {
       const juce::int64 mark = c.silentMark();
       c.doubleClickLoopRow(2);
       const auto heard = c.heardFrom(mark);
       c.expectFirstHeard(mark, sec(10), "the double click");
       EXPECT_TRUE(heard.has_value());
       if (heard) {
         EXPECT_NEAR(*heard, 10.0, HEARD_TOLERANCE);
       }
       EXPECT_TRUE(pumpUntil([&] { return c.startStopButton()->getToggleState(); }));
       EXPECT_TRUE(c.storedState().is_playing());
       // Space pauses what the double click started, once.
       return c.pause("Space after the double click");
     }},
    {"SwitchAwayAndBackThenSpace",
     [](ReturningUserTest& c) {
       c.spacePlaysFrom(LEFT_AT, "the first Space");
       const double paused = c.pause("the pause");
       c.openFile(c.otherTrack());
       c.openFile(c.steps());
       EXPECT_TRUE(pumpUntil(
           [&] { return c.shownTime() == sec(paused) || c.shownTime() == sec(paused) + 1; }));
       c.spacePlaysFrom(paused, "Space after coming back", c.lastHeard());
       return c.pause("the second pause");
     }},
    {"OpenTheSameTrackAgainWhileItPlays",
     [](ReturningUserTest& c) {
       c.spacePlaysFrom(LEFT_AT, "the first Space");
       const SampleTime before = c.readPosition();
       const juce::int64 playedBefore = FLOAT_OUTPUT.framesWritten();
       // Off the message thread, as a recent file opens: the records the switch stores may
       // reach the player before the switch is done.
       std::atomic<bool> done{false};
       std::thread reopen([&] {
         c.currentFile()->setFile(c.steps(), true);
         done = true;
       });
       EXPECT_TRUE(pumpUntil([&] { return done.load(); }, 20000));
       reopen.join();
       c.settle();
       // It plays on from where it was: the switch stored the place last heard, and the track
       // goes back there though its records, still bound, are not delivered again. The read
       // position is behind the one of before by what the chain held then (the read-ahead's
       // 100 ms at most, at this speed) when the reopening comes at once, and ahead of it by
       // no more than the output has played since and what the chain holds now.
       EXPECT_TRUE(pumpUntil([&] { return c.player()->state() == audio::transport::RUNNING; }));
       const SampleTime after = c.readPosition();
       const juce::int64 reopened = FLOAT_OUTPUT.framesWritten();
       EXPECT_GE(after, before - RATE / 5);
       EXPECT_LE(after, before + (reopened - playedBefore) + RATE / 5);
       // What is heard goes on across the reopening's silence from the sample it had reached:
       // nothing the chain held is dropped, and nothing heard is played again.
       const SampleTime jump = c.heardJumpBetween(playedBefore - RATE / 10, reopened + RATE / 2);
       EXPECT_NEAR(double(jump), 0.0, double(RESUME_TOLERANCE));
       c.RecordProperty("reopened_jump_samples", int(jump));
       // Half a second on, the second heard is one from about there, not one from the start.
       const int heard = c.stepHeardAt(reopened + RATE / 2);
       EXPECT_GE(heard, int(before / RATE));
       EXPECT_LE(heard, int(after / RATE) + 1);
       EXPECT_TRUE(c.startStopButton()->getToggleState());
       EXPECT_TRUE(c.storedState().is_playing());
       return c.pause("the pause");
     }},
    {"AFailedOpenWhileATrackPlays",
     [](ReturningUserTest& c) {
       c.spacePlaysFrom(LEFT_AT, "the first Space");
       const auto track = c.currentFile()->file();
       const juce::File text = audioDirectory().getChildFile("notes.mp3");
       EXPECT_TRUE(text.replaceWithText("These are notes, not music.\n"));
       const juce::File missing = audioDirectory().getChildFile("gone.wav");
       for (const juce::File& bad : {text, missing}) {
         SCOPED_TRACE(bad.getFileName());
         const size_t alerts = c.dialogs().alerts.size();
         const juce::int64 before = FLOAT_OUTPUT.framesWritten();
         c.window()->openFile(bad);
         EXPECT_TRUE(pumpUntil([&] { return c.dialogs().alerts.size() == alerts + 1; }));
         // The track plays on, heard without a break, the button and the records unchanged.
         EXPECT_TRUE(FLOAT_OUTPUT.waitForFrames(before + RATE / 2, 30000));
         const auto recorded = FLOAT_OUTPUT.read();
         int silent = 0, longest = 0;
         for (int i = int(before); i < recorded.getNumSamples(); ++i) {
           silent = std::abs(recorded.getSample(0, i)) < 1e-4f ? silent + 1 : 0;
           longest = std::max(longest, silent);
         }
         EXPECT_LT(longest, RATE / 20);
         EXPECT_EQ(c.currentFile()->file().SerializeAsString(), track.SerializeAsString());
         EXPECT_FALSE(c.currentFile()->isEmpty());
         EXPECT_EQ(data::getProto<util::file::VirtualFile>(data::global()).SerializeAsString(),
                   track.SerializeAsString());
         EXPECT_EQ(c.player()->state(), audio::transport::RUNNING);
         EXPECT_TRUE(c.startStopButton()->getToggleState());
         EXPECT_NE(c.window()->getName(), "(no file loaded)");
       }
       return c.pause("the pause");
     }},
};

TEST_P(ReturningUserCase, AndAfterARestartTheTrackPlaysFromWhereItWasLeft) {
  leaveSteps();
  startWith(steps_);
  ASSERT_EQ(storedState().time(), sec(LEFT_AT));
  ASSERT_TRUE(pumpUntil([&] { return shownTime() == sec(LEFT_AT); })) << shownTime();
  ASSERT_FALSE(startStopButton()->getToggleState());
  const double left = GetParam().run(*this);
  restart(steps_);
  expectResumesAt(left);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReturningUserCase, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// A CD track open at quit is the track of the next start, at the time it was left.
TEST_F(ReturningUserTest, ACdTrackOpenAtQuitIsReopened) {
  const util::file::VirtualFile cd = insertDisc(makeDisc("practice disc", {{true, 8 * 75}}));
  // Its tags, though empty, are stored: the album is not looked up.
  data::setProto(music::Metadata(), cd, data::NOT_UNDOABLE);
  start();
  current()->setVirtualFile(cd, true);
  settle();
  ASSERT_FALSE(current()->isEmpty());
  ASSERT_TRUE(pumpUntil([&] { return instance()->player_ != nullptr; }, 20000));
  instance()->currentTime_->jumpToTime(sec(2));
  settle();

  closeDevice();
  quit();
  start();
  ASSERT_TRUE(pumpUntil([&] { return instance()->player_ != nullptr; }, 20000));
  settle();
  EXPECT_EQ(data::getProto<util::file::VirtualFile>(data::global()).ShortDebugString(),
            cd.ShortDebugString());
  ASSERT_EQ(current()->file().ShortDebugString(), cd.ShortDebugString());
  ASSERT_FALSE(current()->isEmpty());
  EXPECT_EQ(data::getProto<audio::PlayState>(cd).time(), sec(2));
  EXPECT_TRUE(pumpUntil([&] { return shownTime() == sec(2); })) << shownTime();

  // Space plays it: the disc's 440 Hz is heard.
  const juce::int64 mark = silentMark();
  space();
  ASSERT_TRUE(FLOAT_OUTPUT.waitForFrames(mark + RATE, 30000));
  const auto recorded = FLOAT_OUTPUT.read();
  const int first = firstSoundingFrame(recorded, 1e-3f);
  ASSERT_GE(first, int(mark));
  ASSERT_GE(recorded.getNumSamples(), first + RATE / 2);
  const float* left = recorded.getReadPointer(0);
  EXPECT_NEAR(
      measureFrequency(std::vector<float>(left + first + RATE / 10, left + first + RATE / 2), RATE),
      440.0, 2.0);
  EXPECT_TRUE(pumpUntil([&] { return startStopButton()->getToggleState(); }));
  EXPECT_TRUE(data::getProto<audio::PlayState>(cd).is_playing());
  util::cd::setDiscImages({});
}

// The File and Edit menus of a first start offer nothing there is nothing for: no recent file
// to reopen, nothing to undo or redo. Once a track was closed, Ctrl+R reopens it, and does so
// after a restart too.
TEST_F(ReturningUserTest, AFirstStartOffersNoRecentFileAndNothingToUndo) {
  start();
  settle();
  const auto disabled = [this](int id) {
    juce::ApplicationCommandInfo info(id);
    instance()->model_->getCommandInfo(id, info);
    return (info.flags & juce::ApplicationCommandInfo::isDisabled) != 0;
  };
  EXPECT_TRUE(disabled(Command::OPEN_PREVIOUS_FILE));
  EXPECT_TRUE(disabled(Command::UNDO));
  EXPECT_TRUE(disabled(Command::REDO));
  EXPECT_FALSE(disabled(Command::OPEN));
  const juce::KeyPress ctrlR('r', juce::ModifierKeys::ctrlModifier, 0);
  EXPECT_FALSE(
      instance()->model_->commandManager().getKeyMappings()->keyPressed(ctrlR, window_.get()) &&
      !current()->isEmpty());
  settle();
  EXPECT_TRUE(current()->isEmpty());

  open(steps_);
  EXPECT_TRUE(disabled(Command::OPEN_PREVIOUS_FILE));  // nothing was closed yet
  const juce::File other = otherTrack();
  open(other);
  EXPECT_FALSE(disabled(Command::OPEN_PREVIOUS_FILE));

  restart(other);
  EXPECT_FALSE(disabled(Command::OPEN_PREVIOUS_FILE));
  key(ctrlR);
  EXPECT_TRUE(
      pumpUntil([&] { return util::file::toRealFile(current()->file()) == steps_; }, 20000));
  spacePlaysFrom(0.0, "the track reopened by Ctrl+R");
}

}  // namespace
}  // namespace test
}  // namespace orv
