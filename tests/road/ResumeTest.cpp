// A musician pauses, quits and comes back, on the real program under the test display: the
// place the track is left at is the place last heard before the pause, and Space, within the
// run and after the restart, goes on from the sample after it. The track is a tone with a faint
// noise under it, so that what the ALSA file output plays at 100 % speed, the track's own
// samples, is found in the track to the sample.

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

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
#include "Signals.h"
#include "orv/audio/PlayState.pb.h"

namespace orv {
namespace road {
namespace {

constexpr int RATE = 44100;
constexpr int SECONDS = 20;
// How far, in samples, the first sample heard after Space may be from the one after the last
// heard before the pause: 2 ms.
constexpr juce::int64 TOLERANCE = RATE / 500;
#ifdef ORV_SANITIZED
const int SECOND_MS = 3000;
#else
const int SECOND_MS = 1000;
#endif

juce::File appDirectory() {
  return test::homeDirectory().getChildFile(".config/Fenmorrow/Dravonel");
}

// 20 s of 16-bit stereo: a 440 Hz tone over a faint noise; its left channel as read back.
std::vector<float> makeTrack(const juce::File& file) {
  juce::WavAudioFormat wav;
  {
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(file.createOutputStream().release(), RATE, 2, 16, {}, 0));
    if (!writer)
      return {};
    juce::AudioBuffer<float> samples(2, SECONDS * RATE);
    juce::Random noise(8);
    for (int i = 0; i < samples.getNumSamples(); ++i) {
      const auto sample =
          float(0.4 * std::sin(2 * juce::MathConstants<double>::pi * 440 * i / RATE) +
                0.002 * (2 * noise.nextDouble() - 1));
      samples.setSample(0, i, sample);
      samples.setSample(1, i, sample);
    }
    writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples());
  }
  std::unique_ptr<juce::AudioFormatReader> reader(
      wav.createReaderFor(file.createInputStream().release(), true));
  if (!reader)
    return {};
  juce::AudioBuffer<float> all(2, int(reader->lengthInSamples));
  reader->read(&all, 0, all.getNumSamples(), 0, true, true);
  return {all.getReadPointer(0), all.getReadPointer(0) + all.getNumSamples()};
}

class Resume : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runs({"xdotool", "version"})) << "xdotool is needed to drive the program";
    const juce::File tracks = test::homeDirectory().getChildFile("tracks");
    ASSERT_TRUE(tracks.createDirectory());
    file_ = tracks.getChildFile("pause.wav");
    track_ = makeTrack(file_);
    ASSERT_EQ(track_.size(), size_t(SECONDS * RATE));
    const juce::File global = appDirectory().getChildFile("global");
    ASSERT_TRUE(global.createDirectory());
    ASSERT_TRUE(global.getChildFile("orv.drav.GuiSettings")
                    .replaceWithText("auto_check_for_updates: false\n"));
    ASSERT_TRUE(global.getChildFile("orv.gui.WindowPosition")
                    .replaceWithText("juce_position: \"100 80 1200 800\"\n"));
    ASSERT_TRUE(global.getChildFile("AudioDevice.xml").replaceWithText(testOutputSetup()));
    environment_ = programEnvironment();
    ASSERT_FALSE(environment_.empty());
  }

  static bool runs(const juce::StringArray& command) {
    juce::ChildProcess process;
    return process.start(command, 0) && process.waitForProcessToFinish(60000) &&
           process.getExitCode() == 0;
  }

  std::optional<audio::PlayState> stored() const {
    const juce::File record = appDirectory()
                                  .getChildFile("user/tracks/pause.wav")
                                  .getChildFile(audio::PlayState::default_instance().GetTypeName());
    audio::PlayState state;
    if (!record.existsAsFile() || !google::protobuf::TextFormat::ParseFromString(
                                      record.loadFileAsString().toStdString(), &state))
      return std::nullopt;
    return state;
  }

  // Starts the program (with `arguments`) and waits for its window; the About window a start
  // shows is dismissed by a click on the help pane.
  unsigned long launch(const std::vector<std::string>& arguments) {
    program_ = std::make_unique<Program>(arguments, environment_);
    const unsigned long window = waitForWindow("pause.wav", 15 * SECOND_MS);
    EXPECT_NE(window, 0u) << program_->log();
    if (window)
      EXPECT_TRUE(click(window, 60, 760));
    return window;
  }

  // Space, and the wait until the stored play state says `playing`.
  bool space(unsigned long window, bool playing) {
    if (!keys(window, {"space"}))
      return false;
    return test::pumpUntil(
        [&] {
          const auto state = stored();
          return state && state->is_playing() == playing;
        },
        5 * SECOND_MS);
  }

  // Plays from Space on for about `seconds`, then pauses with Space; the place first heard
  // after Space and the one heard last before the pause, in track samples, and the time stored.
  struct Played {
    juce::int64 first = -1, last = -1, stored = -1;
  };
  Played playAndPause(unsigned long window, double seconds) {
    Played played;
    const juce::int64 before = stored() ? stored()->time() : -1;
    const juce::int64 from = test::FLOAT_OUTPUT.framesWritten();
    EXPECT_TRUE(space(window, true));
    EXPECT_TRUE(test::FLOAT_OUTPUT.waitForFrames(from + juce::int64(seconds * RATE), 30000));
    played.first = test::firstPlaceHeard(track_, test::FLOAT_OUTPUT.read(), int(from));
    EXPECT_TRUE(space(window, false));
    // Until the output has been silent for a tenth of a second.
    juce::int64 silent = -1;
    EXPECT_TRUE(test::pumpUntil(
        [&] {
          const auto recorded = test::FLOAT_OUTPUT.read();
          const int n = recorded.getNumSamples();
          for (int i = std::max(n - RATE / 10, 0); i < n; ++i)
            if (recorded.getSample(0, i) != 0.0f)
              return false;
          silent = n;
          return n > from + RATE / 10;
        },
        10 * SECOND_MS));
    played.last = test::lastPlaceHeard(track_, test::FLOAT_OUTPUT.read(), int(from), int(silent));
    // The stored time, once the pause has stored it.
    test::pumpUntil([&] { return stored() && stored()->time() != before; }, 5 * SECOND_MS);
    if (const auto state = stored())
      played.stored = state->time();
    std::cout << "heard from " << played.first << " to " << played.last << ", stored "
              << played.stored << " (" << 1000.0 * double(played.stored - played.last) / RATE
              << " ms from the last sample heard)\n";
    return played;
  }

  void quit(unsigned long window) {
    ASSERT_TRUE(keys(window, {"ctrl+q"}));
    const auto exit = program_->waitForExit(15 * SECOND_MS);
    ASSERT_TRUE(exit) << program_->log();
    EXPECT_EQ(*exit, 0) << program_->log();
  }

  static double ms(juce::int64 samples) { return 1000.0 * double(samples) / RATE; }

  juce::File file_;
  std::vector<float> track_;
  std::vector<std::string> environment_;
  test::AlsaFileDevice device_;
  std::unique_ptr<Program> program_;
};

TEST_F(Resume, SpaceGoesOnFromTheLastSampleHeardBeforeThePauseInTheRunAndAfterARestart) {
  const unsigned long window = launch({file_.getFullPathName().toStdString()});
  ASSERT_NE(window, 0u);
  const juce::ScopeGuard report{[&] {
    if (HasFailure() && program_)
      std::cout << program_->log();
  }};

  const Played first = playAndPause(window, 2.3);
  ASSERT_GE(first.last, 0);
  EXPECT_NEAR(double(first.stored), double(first.last), double(TOLERANCE))
      << ms(first.stored - first.last);

  // Within the run: Space goes on from there.
  const Played again = playAndPause(window, 1.7);
  ASSERT_GE(again.first, 0);
  std::cout << "resumed " << ms(again.first - first.last) << " ms from the last sample heard\n";
  EXPECT_NEAR(double(again.first), double(first.last), double(TOLERANCE))
      << ms(again.first - first.last);
  EXPECT_NEAR(double(again.stored), double(again.last), double(TOLERANCE))
      << ms(again.stored - again.last);
  quit(window);

  // After the restart too.
  const unsigned long restarted = launch({});
  ASSERT_NE(restarted, 0u);
  const Played after = playAndPause(restarted, 1.1);
  ASSERT_GE(after.first, 0);
  std::cout << "after the restart resumed " << ms(after.first - again.last)
            << " ms from the last sample heard\n";
  EXPECT_NEAR(double(after.first), double(again.last), double(TOLERANCE))
      << ms(after.first - again.last);
  quit(restarted);
}

// A quit while the track plays: the sound stops at the quit and does not come back before the
// program is gone; the place last heard is stored, playing (autoplay is on), and the next start
// plays on from the sample after it.
TEST_F(Resume, AQuitWhilePlayingStaysSilentAndTheNextStartPlaysOnFromThere) {
  const unsigned long window = launch({file_.getFullPathName().toStdString()});
  ASSERT_NE(window, 0u);
  const juce::ScopeGuard report{[&] {
    if (HasFailure() && program_)
      std::cout << program_->log();
  }};
  const juce::int64 from = test::FLOAT_OUTPUT.framesWritten();
  ASSERT_TRUE(space(window, true));
  ASSERT_TRUE(test::FLOAT_OUTPUT.waitForFrames(from + 3 * RATE / 2, 30000));
  const juce::int64 quitAt = test::FLOAT_OUTPUT.framesWritten();
  quit(window);
  // The program is gone: everything it played is written (what waits in the pipe counts).
  const auto recorded = test::FLOAT_OUTPUT.read();
  const float* left = recorded.getReadPointer(0);
  // The stop: the start of the first silence from the quit on that lasts 5 ms (the tone's zero
  // crossings last a sample or two).
  juce::int64 stop = -1;
  for (juce::int64 i = quitAt, silent = 0; i < recorded.getNumSamples() && stop < 0; ++i) {
    silent = std::abs(left[i]) < 1e-4f ? silent + 1 : 0;
    if (silent == RATE / 200)
      stop = i + 1 - silent;
  }
  ASSERT_GE(stop, 0) << "the quit did not stop the sound";
  juce::int64 again = -1, sounding = 0;
  for (juce::int64 i = stop; i < recorded.getNumSamples(); ++i) {
    if (std::abs(left[i]) >= 1e-4f) {
      again = again < 0 ? i : again;
      ++sounding;
    }
  }
  EXPECT_LT(again, 0) << "the sound came back " << ms(again - stop)
                      << " ms after the quit's stop, for " << ms(sounding) << " ms";
  const juce::int64 last = test::lastPlaceHeard(track_, recorded, int(from), int(stop));
  ASSERT_GE(last, 0);
  const auto state = stored();
  ASSERT_TRUE(state.has_value());
  EXPECT_TRUE(state->is_playing());
  EXPECT_NEAR(double(state->time()), double(last), double(TOLERANCE)) << ms(state->time() - last);

  // The next start plays at once, from the sample after the last one heard.
  const juce::int64 restartAt = test::FLOAT_OUTPUT.framesWritten();
  const unsigned long restarted = launch({});
  ASSERT_NE(restarted, 0u);
  ASSERT_TRUE(test::FLOAT_OUTPUT.waitForFrames(restartAt + RATE, 30000));
  const juce::int64 first =
      test::firstPlaceHeard(track_, test::FLOAT_OUTPUT.read(), int(restartAt));
  ASSERT_GE(first, 0);
  std::cout << "after the restart played on " << ms(first - last)
            << " ms from the last sample heard\n";
  EXPECT_NEAR(double(first), double(last), double(TOLERANCE)) << ms(first - last);
  quit(restarted);
}

}  // namespace
}  // namespace road
}  // namespace orv
