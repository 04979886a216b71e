// Where the music is, on the real program under the test display: L pressed while the track
// plays marks the sample heard as the key went down, at every speed and pitch and across a
// loop's wrap, and a stop then falls silent with its fade. The track is a rising sweep
// (Sweep.h), heard on the ALSA file output. Keys go straight to the X server (XTest), and the
// moment each went down is the server's own time on the key event, which the test gets too.

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AlsaFileDevice.h"
#include "Driving.h"
#include "Harness.h"
#include "Listening.h"
#include "Sweep.h"
#include "orv/audio/PlayState.pb.h"
#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/widget/waveform/Viewport.pb.h"

// Last: Xlib's macros (Status, None, Bool) would rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace orv {
namespace road {
namespace {

constexpr int RATE = test::Sweep::RATE;
constexpr int SECONDS = 12;
// How far a loop point may lie from the sample heard at its key: 20 ms of the track.
constexpr double TOLERANCE_SECONDS = 0.02;
#ifdef ORV_SANITIZED
const int SECOND_MS = 3000;
#else
const int SECOND_MS = 1000;
#endif

juce::File appDirectory() {
  return test::homeDirectory().getChildFile(".config/Fenmorrow/Dravonel");
}

// Key strokes through XTest on the test display, to whichever window has the focus, and the
// moment each went down: the time the server gave its event, which it stamps as it takes the
// key in. A busy server may take a key in long after it was sent; the program hears of it only
// then.
class Keyboard {
 public:
  Keyboard() : display_(XOpenDisplay(nullptr)) {}
  ~Keyboard() {
    if (display_)
      XCloseDisplay(display_);
  }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  bool open() const { return display_ != nullptr; }

  // Key presses on `window` (the one with the focus) come to this connection too, with their
  // time.
  void watch(unsigned long window) {
    window_ = window;
    XSelectInput(display_, window_, KeyPressMask);
    XSync(display_, False);
  }

  // Presses and releases the key; the output frame heard as it went down (on a card that held
  // what the device knows of: the output's pipe beyond it counted as played), or none if its
  // event did not come or its time lies outside the send.
  std::optional<double> tap(KeySym key) {
    const KeyCode code = XKeysymToKeycode(display_, key);
    const juce::int64 sent = microseconds();
    const juce::int64 before = test::FLOAT_OUTPUT.framesPlayedByCard();
    XTestFakeKeyEvent(display_, code, True, 0);
    XSync(display_, False);
    const juce::int64 after = test::FLOAT_OUTPUT.framesPlayedByCard();
    const juce::int64 synced = microseconds();
    XTestFakeKeyEvent(display_, code, False, 0);
    XSync(display_, False);
    // The server wrote the event out before its answer to the sync.
    XEvent event;
    bool pressed = false;
    while (XCheckTypedWindowEvent(display_, window_, KeyPress, &event))
      pressed = event.xkey.keycode == code;
    if (!pressed)
      return std::nullopt;
    // The server's time is the monotonic clock in milliseconds, 32 bits of it: the event's
    // moment as microseconds since the send, the middle of its millisecond.
    const auto ms = juce::int32(juce::uint32(event.xkey.time) - juce::uint32(sent / 1000));
    const double since = double(ms) * 1000 + 500 - double(sent % 1000);
    if (since < -1000 || since > double(synced - sent) + 1000)
      return std::nullopt;
    std::cout << "key taken in " << since / 1000 << " ms after it was sent, the sync back after "
              << double(synced - sent) / 1000 << " ms\n";
    // The card plays at its pace from the frame it had when the key was sent.
    return std::clamp(double(before) + since * 1e-6 * RATE, double(before), double(after));
  }

 private:
  static juce::int64 microseconds() {
    return juce::Time::getHighResolutionTicks() * 1000000 /
           juce::Time::getHighResolutionTicksPerSecond();
  }

  Display* const display_;
  unsigned long window_ = 0;
};

struct Case {
  const char* name;
  double percent;
  double semitones;
  // A loop from LOOP_BEGIN to LOOP_END, and L pressed around its wrap (NEAR_WRAP); else L is
  // pressed every PRESS_EVERY seconds.
  bool loop;
};

constexpr double LOOP_BEGIN = 4.0, LOOP_END = 6.0;
constexpr double START = 3.0;
constexpr double PRESS_EVERY = 0.7;
constexpr int PRESSES = 4;
// Where L is pressed in a loop, in seconds of the track: before the wrap is heard (at the first,
// the read position has gone round already), and just after it. L adds no point within 50 ms
// of another, nor while the position shown is that close to one: each press keeps 50 ms clear
// of that too, for a key pressed late on a busy machine and for the shown position's lag.
constexpr double NEAR_WRAP[PRESSES] = {LOOP_END - 0.1, LOOP_END - 0.2, LOOP_BEGIN + 0.1,
                                       LOOP_BEGIN + 0.2};

class Heard : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runs({"xdotool", "version"})) << "xdotool is needed to drive the program";
    const juce::File tracks = test::homeDirectory().getChildFile("tracks");
    ASSERT_TRUE(tracks.createDirectory());
    file_ = tracks.getChildFile("sweep.wav");
    ASSERT_TRUE(test::Sweep::write(file_, SECONDS));
    const juce::File global = appDirectory().getChildFile("global");
    ASSERT_TRUE(global.createDirectory());
    ASSERT_TRUE(global.getChildFile("orv.drav.GuiSettings")
                    .replaceWithText("auto_check_for_updates: false\n"
                                     "show_about_on_startup: false\n"));
    ASSERT_TRUE(global.getChildFile("orv.gui.WindowPosition")
                    .replaceWithText("juce_position: \"100 80 1200 800\"\n"));
    ASSERT_TRUE(global.getChildFile("AudioDevice.xml").replaceWithText(testOutputSetup()));
    environment_ = programEnvironment();
    ASSERT_FALSE(environment_.empty());
    ASSERT_TRUE(keyboard_.open());
  }

  static bool runs(const juce::StringArray& command) {
    juce::ChildProcess process;
    return process.start(command, 0) && process.waitForProcessToFinish(60000) &&
           process.getExitCode() == 0;
  }

  juce::File records() const { return appDirectory().getChildFile("user/tracks/sweep.wav"); }

  template <typename Record>
  bool store(const Record& record) const {
    std::string text;
    return records().createDirectory() &&
           google::protobuf::TextFormat::PrintToString(record, &text) &&
           records().getChildFile(Record::default_instance().GetTypeName()).replaceWithText(text);
  }

  template <typename Record>
  std::optional<Record> stored() const {
    const juce::File file = records().getChildFile(Record::default_instance().GetTypeName());
    Record record;
    if (!file.existsAsFile() || !google::protobuf::TextFormat::ParseFromString(
                                    file.loadFileAsString().toStdString(), &record))
      return std::nullopt;
    return record;
  }

  // The track's records as a run before this one left them: the speed and pitch, the place,
  // and for a loop two loop points with the segment between them selected.
  void leave(const Case& c) const {
    audio::stretch::Stretch stretch;
    stretch.set_time_percent(c.percent);
    stretch.set_semitone_shift(c.semitones);
    ASSERT_TRUE(store(stretch));
    audio::PlayState state;
    state.set_time(juce::int64((c.loop ? LOOP_BEGIN + 0.5 : START) * RATE));
    state.set_is_playing(false);
    ASSERT_TRUE(store(state));
    widget::waveform::Viewport viewport;
    auto* list = viewport.mutable_loop_points();
    list->set_length(SECONDS * RATE);
    list->set_sample_rate(RATE);
    if (c.loop) {
      auto* begin = list->add_loop_point();
      begin->set_time(juce::int64(LOOP_BEGIN * RATE));
      begin->set_selected(true);
      list->add_loop_point()->set_time(juce::int64(LOOP_END * RATE));
    }
    viewport.mutable_zoom()->set_begin(0);
    viewport.mutable_zoom()->set_end(SECONDS * RATE);
    ASSERT_TRUE(store(viewport));
  }

  // The loop points stored that L added, in seconds: not the loop's, nor the one at the
  // track's start that the first L adds with its own.
  std::vector<double> marked(const Case& c) const {
    std::vector<double> times;
    if (const auto viewport = stored<widget::waveform::Viewport>())
      for (const auto& point : viewport->loop_points().loop_point()) {
        const double time = double(point.time()) / RATE;
        if (time > 0 && (!c.loop || (time != LOOP_BEGIN && time != LOOP_END)))
          times.push_back(time);
      }
    return times;
  }

  // Where the track is heard now, in seconds, from the last of what the output has taken, and
  // the frame that is.
  std::optional<std::pair<double, double>> heardNow(const Case& c) {
    const juce::int64 frames = test::FLOAT_OUTPUT.frames();
    const juce::int64 from = std::max<juce::int64>(frames - RATE / 10, 0);
    const auto recorded = test::FLOAT_OUTPUT.taken(from);
    const double at = double(recorded.getNumSamples()) - test::Sweep::WINDOW_SECONDS * RATE;
    const auto time =
        test::Sweep::timeAt(recorded, at, c.percent / 100, std::pow(2.0, c.semitones / 12));
    if (!time)
      return std::nullopt;
    return std::make_pair(*time, double(from) + at);
  }

  // Waits until the sweep heard reaches `target` seconds of the track (the loop taken as
  // going round), then presses L; the frame heard at the key.
  std::optional<double> pressAt(const Case& c, double target) {
    std::optional<std::pair<double, double>> now;
    if (!test::pumpUntil([&] { return (now = heardNow(c)).has_value(); }, 5 * SECOND_MS))
      return std::nullopt;
    double ahead = target - now->first;
    if (c.loop)
      ahead = std::fmod(ahead + 2 * (LOOP_END - LOOP_BEGIN), LOOP_END - LOOP_BEGIN);
    const double frame = now->second + ahead / (c.percent / 100) * RATE;
    if (!test::pumpUntil([&] { return double(test::FLOAT_OUTPUT.frames()) >= frame; },
                         10 * SECOND_MS))
      return std::nullopt;
    return keyboard_.tap(XK_l);
  }

  juce::File file_;
  std::vector<std::string> environment_;
  // A pipe of one block: the device knows of its own buffer, not of what a pipe holds beyond it.
  test::AlsaFileDevice device_{test::AlsaFileDevice::OUTPUTS, 4096};
  Keyboard keyboard_;
};

TEST_P(Heard, LMarksTheSampleHeardAsTheKeyWentDownAndAStopFallsSilentWithItsFade) {
  const Case c = GetParam();
  leave(c);
  Program program({file_.getFullPathName().toStdString()}, environment_);
  const juce::ScopeGuard report{[&] {
    if (HasFailure())
      std::cout << program.log();
  }};
  const unsigned long window = waitForWindow("sweep.wav", 15 * SECOND_MS);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(xdotool({"windowfocus", "--sync", juce::String(juce::uint64(window))}));
  keyboard_.watch(window);
  const juce::int64 silentUntil = test::FLOAT_OUTPUT.frames();
  ASSERT_TRUE(keyboard_.tap(XK_space));
  ASSERT_TRUE(test::pumpUntil(
      [&] {
        const auto state = stored<audio::PlayState>();
        return state && state->is_playing();
      },
      5 * SECOND_MS));
  ASSERT_TRUE(test::FLOAT_OUTPUT.waitForFrames(silentUntil + RATE / 2, 10 * SECOND_MS));

  std::vector<double> keys;
  for (int i = 0; i < PRESSES; ++i) {
    std::optional<double> key;
    if (c.loop) {
      key = pressAt(c, NEAR_WRAP[i]);
    } else {
      std::optional<std::pair<double, double>> now;
      ASSERT_TRUE(test::pumpUntil([&] { return (now = heardNow(c)).has_value(); }, SECOND_MS));
      key = pressAt(c, now->first + PRESS_EVERY * c.percent / 100);
    }
    ASSERT_TRUE(key) << "no key event came back with a time within its send, or no sound";
    keys.push_back(*key);
  }
  // Every loop point stored, then the stop.
  EXPECT_TRUE(test::pumpUntil([&] { return int(marked(c).size()) >= PRESSES; }, 5 * SECOND_MS));
  const std::optional<double> stopped = keyboard_.tap(XK_space);
  ASSERT_TRUE(stopped);
  const double stopKey = *stopped;
  ASSERT_TRUE(test::pumpUntil(
      [&] {
        const auto state = stored<audio::PlayState>();
        return state && !state->is_playing();
      },
      5 * SECOND_MS));
  // Until the output has been silent for a fifth of a second.
  ASSERT_TRUE(test::pumpUntil(
      [&] {
        const auto recorded = test::FLOAT_OUTPUT.taken(juce::int64(stopKey));
        const int n = recorded.getNumSamples();
        if (n < RATE / 5)
          return false;
        for (int i = n - RATE / 5; i < n; ++i)
          if (recorded.getSample(0, i) != 0.0f)
            return false;
        return true;
      },
      10 * SECOND_MS));
  const auto recorded = test::FLOAT_OUTPUT.taken();

  // Each loop point lies where the sweep was heard as its key went down.
  const auto viewport = stored<widget::waveform::Viewport>();
  ASSERT_TRUE(viewport);
  std::vector<double> points = marked(c);
  ASSERT_EQ(points.size(), keys.size()) << viewport->DebugString();
  std::sort(points.begin(), points.end());
  std::vector<double> heard;
  for (const double key : keys) {
    const auto time =
        test::Sweep::timeAt(recorded, key, c.percent / 100, std::pow(2.0, c.semitones / 12));
    ASSERT_TRUE(time) << "nothing steady heard at frame " << key;
    heard.push_back(*time);
  }
  std::sort(heard.begin(), heard.end());
  for (size_t i = 0; i < keys.size(); ++i) {
    std::cout << c.name << ": heard " << heard[i] << " s, marked " << points[i] << " s ("
              << 1000 * (points[i] - heard[i]) << " ms)\n";
    EXPECT_NEAR(points[i], heard[i], TOLERANCE_SECONDS) << "key " << i;
  }

  // The stop: its fade, then silence to the end.
  int last = recorded.getNumSamples() - 1;
  while (last > 0 && recorded.getSample(0, last) == 0.0f)
    --last;
  std::cout << c.name << ": silent " << 1000.0 * (last + 1 - stopKey) / RATE
            << " ms after the stop's key\n";
  EXPECT_GT(double(last), stopKey);
}

INSTANTIATE_TEST_SUITE_P(Speeds, Heard,
                         testing::Values(Case{"at 100 %", 100, 0, false},
                                         Case{"at 50 %", 50, 0, false},
                                         Case{"at +5 st", 100, 5, false},
                                         Case{"across a wrap", 100, 0, true}),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p)))
                               name += *p;
                           return name;
                         });

}  // namespace
}  // namespace road
}  // namespace orv
