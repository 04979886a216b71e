// The main road of a musician, on the real program under the test display: open a track, hear
// it, slow it down and transpose it with keys, mark loop points, loop one segment, open another
// track from the navigator and come back, quit, start again and find everything as it was, and
// hand a file to the running program. The test listens to what the program plays on the ALSA
// file output, at the pace of a sound card.

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AlsaFileDevice.h"
#include "Driving.h"
#include "Harness.h"
#include "Listening.h"
#include "Screen.h"
#include "orv/audio/PlayState.pb.h"
#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/util/Mode.pb.h"
#include "orv/widget/waveform/Viewport.pb.h"

namespace orv {
namespace road {
namespace {

const double RATE = 44100;
// Two nudges of the speed down, each dividing it by 1.1.
const double SLOWED_PERCENT = 100 / 1.21;
// Two semitones up.
const double TRANSPOSED = std::pow(2.0, 2.0 / 12);
// A second of the waits below. A sanitized program runs several times slower: it is waited for
// longer.
#ifdef ORV_SANITIZED
const int SECOND_MS = 3000;
#else
const int SECOND_MS = 1000;
#endif
// How long the program may take to show its window or to end. A musician expects both within
// 3 s, which the start-up benchmark measures; here the bound is loose, so that a machine busy
// with other work does not fail the road.
const int PROGRAM_MS = 15 * SECOND_MS;
// How long after the second it is pressed in a key may take to reach the program's track. A
// sanitized program answers keys several times later.
#ifdef ORV_SANITIZED
const double KEY_LAG_SECONDS = 3;
#else
const double KEY_LAG_SECONDS = 1;
#endif

// How far the length of a second as heard may be from what the speed makes it, as a share of
// it. A sanitized program on a busy machine falls behind the device now and then, and a tone's
// edge that falls into such a moment may move by a block or two.
#ifdef ORV_SANITIZED
const double LENGTH_TOLERANCE = 0.1;
#else
const double LENGTH_TOLERANCE = 0.05;
#endif

// The window as the WindowPosition preset places it.
const int WINDOW_X = 100, WINDOW_Y = 80, WINDOW_WIDTH = 1200, WINDOW_HEIGHT = 800;

// The waveform's time axis, with the built-in layout in a window this wide: it spans the
// window's width, from 0 at its left edge to the track's end at its right.
const int WAVEFORM_TOP = 160, WAVEFORM_BOTTOM = 500;

// The navigator at the top left: the bookmark's row with its open button, and the rows below.
const int NAVIGATOR_OPEN_X = 10, NAVIGATOR_CHILD_X = 60, NAVIGATOR_ROW_Y = 35,
          NAVIGATOR_ROW_HEIGHT = 22;

// The waveform's add mode takes clicks once the mouse modes are in place; until then the
// ADD_LOOP_POINT key "l", pressed while the tone of the second sounds, stands in for the click.
constexpr bool WAVEFORM_CLICKS_ADD_LOOP_POINTS = true;

juce::File appDirectory() {
  return test::homeDirectory().getChildFile(".config/Fenmorrow/Dravonel");
}

juce::File tracks() { return test::homeDirectory().getChildFile("tracks"); }

juce::File songRecords() { return appDirectory().getChildFile("user/tracks/song.wav"); }

template <typename Record>
std::optional<Record> readRecord(const juce::File& file) {
  if (!file.existsAsFile())
    return std::nullopt;
  Record record;
  if (!google::protobuf::TextFormat::ParseFromString(file.loadFileAsString().toStdString(),
                                                     &record))
    return std::nullopt;
  return record;
}

template <typename Record>
juce::File recordFile(const juce::File& directory) {
  return directory.getChildFile(Record::default_instance().GetTypeName());
}

bool runs(const juce::StringArray& command) {
  juce::ChildProcess process;
  return process.start(command, 0) && process.waitForProcessToFinish(60000) &&
         process.getExitCode() == 0;
}

// Every file under the directory with its contents.
std::map<std::string, std::string> contents(const juce::File& directory) {
  std::map<std::string, std::string> found;
  for (const auto& file : directory.findChildFiles(juce::File::findFiles, true))
    found[file.getRelativePathFrom(directory).toStdString()] =
        file.loadFileAsString().toStdString();
  return found;
}

class Road : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runs({"sox", "--version"})) << "sox is needed for the fixtures";
    ASSERT_TRUE(runs({"lame", "--version"})) << "lame is needed for the fixtures";
    ASSERT_TRUE(runs({"xdotool", "version"})) << "xdotool is needed to drive the program";
    ASSERT_TRUE(tracks().createDirectory());
    makeSong();
    makeMp3();
    presetRecords();
    environment_ = programEnvironment();
    ASSERT_FALSE(environment_.empty());
    shots_ = juce::File(ROAD_ARTEFACTS_DIR);
    shots_.createDirectory();
  }

  // 20 s of 44.1 kHz stereo whose second k is a tone of SecondTones::frequency(k).
  void makeSong() {
    juce::StringArray command{"sox"};
    for (int second = 0; second < SecondTones::SECONDS; ++second) {
      const juce::File part =
          test::homeDirectory().getChildFile("second" + juce::String(second) + ".wav");
      ASSERT_TRUE(
          runs({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", part.getFullPathName(), "synth",
                "1", "sine", juce::String(SecondTones::frequency(second)), "vol", "0.5"}));
      command.add(part.getFullPathName());
    }
    command.add(tracks().getChildFile("song.wav").getFullPathName());
    ASSERT_TRUE(runs(command));
  }

  void makeMp3() {
    const juce::File wav = test::homeDirectory().getChildFile("other.wav");
    ASSERT_TRUE(runs({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.getFullPathName(),
                      "synth", "5", "sine", "300", "vol", "0.5"}));
    ASSERT_TRUE(
        runs({"lame", "--quiet", "--tt", MP3_TITLE, "--ta", MP3_ARTIST, wav.getFullPathName(),
              tracks().getChildFile("other.mp3").getFullPathName()}));
  }

  // The program-wide records a musician's earlier sessions left: no update check, the window
  // where it was, the fixture folder bookmarked in the navigator, and the test output chosen
  // at the rate of the track.
  void presetRecords() {
    const juce::File global = appDirectory().getChildFile("global");
    ASSERT_TRUE(global.createDirectory());
    ASSERT_TRUE(global.getChildFile("orv.drav.GuiSettings")
                    .replaceWithText("auto_check_for_updates: false\n"));
    ASSERT_TRUE(
        global.getChildFile("orv.gui.WindowPosition")
            .replaceWithText(juce::String::formatted("juce_position: \"%d %d %d %d\"\n", WINDOW_X,
                                                     WINDOW_Y, WINDOW_WIDTH, WINDOW_HEIGHT)));
    ASSERT_TRUE(global.getChildFile("orv.util.file.VirtualFileList")
                    .replaceWithText("file { type: USER path: \"tracks\" }\n"));
    ASSERT_TRUE(global.getChildFile("AudioDevice.xml").replaceWithText(testOutputSetup()));
  }

  std::unique_ptr<Program> launch(const std::vector<std::string>& arguments) {
    auto program = std::make_unique<Program>(arguments, environment_);
    EXPECT_TRUE(program->started());
    return program;
  }

  void shoot(const std::string& name) { screenshot(shots_.getChildFile(name + ".png")); }

  // How the program ended, if it has, and its log.
  static std::string ended(Program& program) {
    const auto exit = program.waitForExit(0);
    return (exit ? "ended with " + std::to_string(*exit) + "\n" : std::string()) + program.log();
  }

  // Every ERROR line of the log.
  static std::vector<std::string> errors(const Program& program) {
    std::vector<std::string> found;
    for (const auto& line : program.lines())
      if (!line.empty() && line[0] == 'E')
        found.push_back(line);
    return found;
  }

  std::optional<audio::stretch::Stretch> stretch() {
    return readRecord<audio::stretch::Stretch>(recordFile<audio::stretch::Stretch>(songRecords()));
  }

  std::optional<widget::waveform::Viewport> viewport() {
    return readRecord<widget::waveform::Viewport>(
        recordFile<widget::waveform::Viewport>(songRecords()));
  }

  // Waits until the stored Viewport of song.wav has `count` loop points; nothing if it doesn't
  // within 5 s.
  std::optional<widget::waveform::Viewport> waitForLoopPoints(int count) {
    std::optional<widget::waveform::Viewport> found;
    const bool reached = test::pumpUntil(
        [&] {
          found = viewport();
          return found && found->loop_points().loop_point_size() == count;
        },
        5 * SECOND_MS);
    return reached ? found : std::nullopt;
  }

  // The tones since `since` as seconds of the track, transposed by `ratio`; a tone that names
  // no second (±1 %) is -1.
  static std::vector<int> seconds(const std::vector<Tone>& tones, double ratio) {
    std::vector<int> found;
    for (const Tone& tone : tones)
      found.push_back(SecondTones::second(tone.frequency, ratio, 0.01));
    return found;
  }

  // Waits for `count` whole tones after `since` and checks that they are consecutive seconds,
  // each `seconds` long (within LENGTH_TOLERANCE), transposed by `ratio` (±1 %). Until the
  // first tone at least half a second long that names a second, what is heard is the change of
  // speed or pitch still on its way through the stretcher; that tone may have begun before
  // `since` and is not measured. The second of the first whole tone, or -1.
  int hearSecondsInOrder(double since, int count, double seconds, double ratio) {
    const auto start = [&](const std::vector<Tone>& tones) {
      for (size_t i = 0; i < tones.size(); ++i)
        if (tones[i].length() >= 0.5 * seconds &&
            SecondTones::second(tones[i].frequency, ratio, 0.01) >= 0)
          return int(i);
      return -1;
    };
    const bool done = listener_.waitFor(
        since,
        [&](const std::vector<Tone>& tones) {
          const int first = start(tones);
          return first >= 0 && int(tones.size()) >= first + count + 2;
        },
        int((count + 4) * seconds * SECOND_MS) + 2 * SECOND_MS);
    const std::vector<Tone> heard = listener_.tonesSince(since);
    EXPECT_TRUE(done) << describe(heard);
    if (!done)
      return -1;
    const size_t first = size_t(start(heard)) + 1;
    const std::vector<int> names = Road::seconds(heard, ratio);
    SCOPED_TRACE(describe(heard));
    for (size_t i = first; i < first + size_t(count); ++i) {
      EXPECT_EQ(names[i], names[first] + int(i - first)) << "tone " << i;
      // From one onset to the next: the length of the second as heard.
      EXPECT_NEAR(onset(heard, i + 1) - onset(heard, i), seconds, LENGTH_TOLERANCE * seconds)
          << "tone " << i;
    }
    return names[first];
  }

  // Where tone i begins: halfway across a short blur between it and the one before, so that
  // a crackle or a late block at the change counts half to each.
  static double onset(const std::vector<Tone>& heard, size_t i) {
    if (i == 0 || heard[i].begin - heard[i - 1].end > Listener::LONGEST_DROPOUT)
      return heard[i].begin;
    return (heard[i - 1].end + heard[i].begin) / 2;
  }

  // The track's stored play state.
  std::optional<audio::PlayState> playState() {
    return readRecord<audio::PlayState>(recordFile<audio::PlayState>(songRecords()));
  }

  // Checks that playback of the segment from second `first` to second `last`, resumed at
  // track time `resumed`, is heard from there on without a break: its first tone is the one
  // of the resumed second (or the next one, when too little of the resumed one was left to
  // make a tone), each tone follows the one before at once, in order round the loop, and
  // every whole second lasts 1.21 s.
  static void expectLoopResumed(const std::vector<Tone>& heard, juce::int64 resumed, int first,
                                int last) {
    SCOPED_TRACE(describe(heard));
    ASSERT_FALSE(heard.empty());
    const auto names = seconds(heard, TRANSPOSED);
    const int at = int(resumed / juce::int64(RATE));
    const int next = at + 1 > last ? first : at + 1;
    EXPECT_TRUE(names[0] == at || names[0] == next) << "resumed at " << resumed;
    bool wrapped = false;
    for (size_t i = 0; i < heard.size(); ++i) {
      EXPECT_GE(names[i], first) << i;
      EXPECT_LE(names[i], last) << i;
      if (i == 0)
        continue;
      EXPECT_LE(heard[i].begin - heard[i - 1].end, Listener::LONGEST_DROPOUT)
          << "silence before tone " << i;
      const bool wraps = names[i] == first && names[i - 1] >= last - 1;
      EXPECT_TRUE(names[i] == names[i - 1] + 1 || wraps) << i;
      wrapped = wrapped || wraps;
      // The segment's first tone is cut at its loop point, the last one at the next.
      if (i + 1 < heard.size() && names[i] > first && names[i + 1] == names[i] + 1) {
        EXPECT_NEAR(onset(heard, i + 1) - onset(heard, i), 1.21, LENGTH_TOLERANCE * 1.21) << i;
      }
    }
    EXPECT_TRUE(wrapped) << "the loop came round";
  }

  // Waits until the tone of `second` (transposed by `ratio`) sounds.
  bool waitForSecond(int second, double ratio, int timeoutMs) {
    return test::pumpUntil(
        [&] {
          listener_.poll();
          return SecondTones::second(listener_.sounding(), ratio, 0.01) == second;
        },
        timeoutMs);
  }

  static constexpr const char* MP3_TITLE = "Morning Scale";
  static constexpr const char* MP3_ARTIST = "Road Band";
  // The window's title for the MP3: its track title quoted, its artist in parentheses.
  static std::string mp3Caption() {
    return "\"" + std::string(MP3_TITLE) + "\" (" + MP3_ARTIST + ")";
  }

  std::vector<std::string> environment_;
  juce::File shots_;
  // Reads the output's pipes at the pace of a sound card from before the program starts.
  test::AlsaFileDevice device_;
  Listener listener_;
};

TEST_F(Road, AMusicianPracticesATrackAndFindsItAsItWas) {
  const std::string song = tracks().getChildFile("song.wav").getFullPathName().toStdString();

  // 1. The program opens the track given to it in a window titled by it.
  auto program = launch({song});
  // Whatever step fails, the program may have ended under it: how, and what it logged.
  const juce::ScopeGuard report{[&] {
    if (HasFailure() && program)
      std::cout << ended(*program);
  }};
  const unsigned long window = waitForWindow("song.wav", PROGRAM_MS);
  ASSERT_NE(window, 0u) << program->log();
  shoot("1-started");
  const auto placed = geometry(window);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->width, WINDOW_WIDTH);
  EXPECT_EQ(placed->height, WINDOW_HEIGHT);
  // A click anywhere on the main window dismisses the About window; it lands on the help pane
  // at the bottom left, which does nothing with it. The About window is drawn inside the main
  // window, so it cannot be seen from out here.
  ASSERT_TRUE(click(window, 60, WINDOW_HEIGHT - 40));

  // 2. Space plays: the seconds' tones in order, a second each.
  double since = listener_.now();
  ASSERT_TRUE(keys(window, {"space"}));
  ASSERT_NE(hearSecondsInOrder(since, 2, 1.0, 1.0), -1);
  shoot("2-playing");

  // 3. Two nudges down: each second lasts 1.21 s at the same pitch. Two semitones up: every
  // tone 1.1225 times higher, as long.
  ASSERT_TRUE(keys(window, {"minus", "minus"}));
  ASSERT_TRUE(test::pumpUntil(
      [&] {
        const auto s = stretch();
        return s && std::abs(s->time_percent() - SLOWED_PERCENT) < 1e-3;
      },
      3 * SECOND_MS));
  since = listener_.now();
  ASSERT_NE(hearSecondsInOrder(since, 2, 1.21, 1.0), -1);
  ASSERT_TRUE(keys(window, {"ctrl+Up", "ctrl+Up"}));
  ASSERT_TRUE(test::pumpUntil(
      [&] {
        const auto s = stretch();
        return s && s->semitone_shift() == 2;
      },
      3 * SECOND_MS));
  since = listener_.now();
  ASSERT_NE(hearSecondsInOrder(since, 2, 1.21, TRANSPOSED), -1);
  {
    const auto stored = stretch();
    ASSERT_TRUE(stored);
    EXPECT_NEAR(stored->time_percent(), 82.6446, 1e-4);
    EXPECT_EQ(stored->semitone_shift(), 2);
  }
  shoot("3-slowed-and-transposed");

  // 4. Back to the start ("1": the only segment so far), "l" while second 4 sounds, then the
  // add mode (Alt+A) and a click on the waveform where second 8 begins: three loop points.
  ASSERT_TRUE(keys(window, {"1"}));
  // Until the jump has reached the track, which a key may take up to KEY_LAG_SECONDS to do, the
  // track may still pass second 4 on its own, having come round from its end to its start. The
  // jump's second 4 comes more than 4 s after it.
  test::pumpMessages(int(KEY_LAG_SECONDS * 1000));
  ASSERT_TRUE(waitForSecond(4, TRANSPOSED, 10 * SECOND_MS)) << describe(listener_.tones());
  ASSERT_TRUE(keys(window, {"l"}));
  auto stored = waitForLoopPoints(2);
  ASSERT_TRUE(stored) << describe(listener_.tones());
  const juce::int64 fourth = stored->loop_points().loop_point(1).time();
  EXPECT_GE(fourth, juce::int64(4 * RATE));
  EXPECT_LT(fourth, juce::int64((4 + KEY_LAG_SECONDS) * RATE));
  ASSERT_TRUE(keys(window, {"alt+a"}));
  // The new mode reaches the waveform's mouse handling a moment after the key, and only then
  // is it stored: a click sent before that would still set the time.
  ASSERT_TRUE(test::pumpUntil(
      [&] {
        const auto mode =
            readRecord<util::Mode>(recordFile<util::Mode>(appDirectory().getChildFile("global")));
        return mode && mode->click() == util::Mode::DRAW_LOOP_POINTS;
      },
      3 * SECOND_MS));
  const int eighthX = int(std::lround(8.0 / SecondTones::SECONDS * WINDOW_WIDTH));
  if (WAVEFORM_CLICKS_ADD_LOOP_POINTS) {
    ASSERT_TRUE(click(window, eighthX, (WAVEFORM_TOP + WAVEFORM_BOTTOM) / 2));
  } else {
    // The new loop point's segment is not selected: playback loops the first one. Ctrl+A
    // selects both, so that it goes on to second 8.
    ASSERT_TRUE(keys(window, {"ctrl+a"}));
    ASSERT_TRUE(waitForSecond(8, TRANSPOSED, 10 * SECOND_MS)) << describe(listener_.tones());
    ASSERT_TRUE(keys(window, {"l"}));
  }
  stored = waitForLoopPoints(3);
  ASSERT_TRUE(stored);
  const juce::int64 eighth = stored->loop_points().loop_point(2).time();
  if (WAVEFORM_CLICKS_ADD_LOOP_POINTS) {
    // Within one pixel's worth of samples of where the click was.
    const double samplesPerPixel = SecondTones::SECONDS * RATE / WINDOW_WIDTH;
    EXPECT_NEAR(double(eighth), eighthX * samplesPerPixel, samplesPerPixel);
  } else {
    EXPECT_GE(eighth, juce::int64(8 * RATE));
    EXPECT_LT(eighth, juce::int64(9 * RATE));
  }
  shoot("4-loop-points");

  // 5. Ctrl+A selects every segment, "2" jumps into segment 2 and "w" keeps it alone: three
  // rounds of only its tones, in order.
  ASSERT_TRUE(keys(window, {"ctrl+a", "2", "w"}));
  const int first = int(fourth / juce::int64(RATE));
  const int last = int((eighth - 1) / juce::int64(RATE));
  // What the stretcher still holds from before the jump is heard first: the rounds count from
  // the segment's first tone on.
  const auto fromStart = [&](const std::vector<Tone>& tones) {
    const auto names = seconds(tones, TRANSPOSED);
    const auto at = std::find(names.begin(), names.end(), first);
    return std::vector<int>(at, names.end());
  };
  since = listener_.now();
  int rounds = 0;
  const bool looped = listener_.waitFor(
      since,
      [&](const std::vector<Tone>& tones) {
        const auto names = fromStart(tones);
        rounds = 0;
        for (size_t i = 1; i < names.size(); ++i)
          rounds += names[i] < names[i - 1];
        return rounds >= 3;
      },
      30 * SECOND_MS);
  {
    const auto heard = listener_.tonesSince(since);
    SCOPED_TRACE(describe(heard));
    EXPECT_TRUE(looped) << rounds << " rounds";
    const auto names = fromStart(heard);
    ASSERT_FALSE(names.empty());
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_GE(names[i], first) << i;
      EXPECT_LE(names[i], last) << i;
      if (i > 0) {
        EXPECT_TRUE(names[i] == names[i - 1] + 1 || (names[i] == first && names[i - 1] >= last - 1))
            << i;
      }
    }
  }
  shoot("5-looping");

  // 6. The bookmark opens, the MP3 opens under its own title; its Undo must not reach back into
  // song.wav. Ctrl+R comes back to song.wav, heard as it was set.
  const auto beforeMp3 = contents(songRecords());
  // The bookmark's folder opens below it and lists its tracks in name order: other.mp3 first.
  ASSERT_TRUE(click(window, NAVIGATOR_OPEN_X, NAVIGATOR_ROW_Y));
  // The folder is read on a thread of its own: a click that comes before its tracks are listed
  // finds no row, and a slow program may take seconds. So the row is clicked again until the
  // MP3's window comes.
  unsigned long mp3 = 0;
  for (int tries = 0; tries < 5 && mp3 == 0; ++tries) {
    ASSERT_TRUE(click(window, NAVIGATOR_CHILD_X, NAVIGATOR_ROW_Y + NAVIGATOR_ROW_HEIGHT));
    mp3 = waitForWindow(mp3Caption(), PROGRAM_MS / 5);
  }
  ASSERT_NE(mp3, 0u) << program->log();
  shoot("6-mp3");
  // song.wav was playing when it was left, and where is stored. The record threads store it
  // after the switch, which on a busy machine may take some seconds.
  std::optional<audio::PlayState> left;
  ASSERT_TRUE(test::pumpUntil(
      [&] {
        left = playState();
        return left && left->is_playing() && left->time() >= fourth && left->time() < eighth;
      },
      PROGRAM_MS))
      << songRecords().getChildFile("orv.audio.PlayState").loadFileAsString();
  ASSERT_TRUE(keys(window, {"ctrl+z"}));
  // The MP3 does not play: from here on, what is heard is song.wav coming back.
  since = listener_.now();
  ASSERT_TRUE(keys(window, {"ctrl+r"}));
  // It plays again at once, from where it was, round its loop.
  ASSERT_NE(waitForWindow("song.wav", PROGRAM_MS), 0u);
  // Once round the loop: its first second after a later one, and a tone after that.
  const auto cameRound = [&](const std::vector<Tone>& tones) {
    const auto names = seconds(tones, TRANSPOSED);
    for (size_t i = 1; i + 1 < names.size(); ++i)
      if (names[i] == first && names[i - 1] > first)
        return true;
    return false;
  };
  const bool resumed = listener_.waitFor(since, cameRound, 15 * SECOND_MS);
  shoot("6-back");
  ASSERT_TRUE(resumed) << describe(listener_.tonesSince(since)) << "\n"
                       << songRecords().getChildFile("orv.audio.PlayState").loadFileAsString();
  expectLoopResumed(listener_.tonesSince(since), left->time(), first, last);
  // What the undo on the MP3 could have reached back to: song.wav's own settings.
  const auto back = contents(songRecords());
  for (const char* name : {"orv.audio.stretch.Stretch", "orv.widget.waveform.Viewport"})
    EXPECT_EQ(back.at(name), beforeMp3.at(name)) << name;

  // 7. Space stops, a loop point's name is typed into the table and, at once, Ctrl+Q: the
  // program ends with 0 and has logged no error, and the name is stored.
  ASSERT_TRUE(keys(window, {"space"}));
  ASSERT_TRUE(test::pumpUntil(
      [] {
        const auto state =
            readRecord<audio::PlayState>(recordFile<audio::PlayState>(songRecords()));
        return state && !state->is_playing();
      },
      3 * SECOND_MS));
  ASSERT_TRUE(click(window, WINDOW_WIDTH - 200, 90));
  ASSERT_TRUE(type(window, "verse"));
  ASSERT_TRUE(keys(window, {"ctrl+q"}));
  const auto exit = program->waitForExit(PROGRAM_MS);
  ASSERT_TRUE(exit) << program->log();
  EXPECT_EQ(*exit, 0) << program->log();
  EXPECT_TRUE(errors(*program).empty()) << program->log();
  stored = viewport();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->loop_points().loop_point_size(), 3);
  EXPECT_EQ(stored->loop_points().loop_point(1).name(), "verse");
  const auto state = playState();
  ASSERT_TRUE(state);
  const auto atQuit = contents(songRecords());
  shoot("7-quit");

  // 8. Without arguments the program comes back to song.wav, leaves its records as they were,
  // and plays from where it stopped at the same speed and pitch, in the same loop.
  program = launch({});
  const unsigned long again = waitForWindow("song.wav", PROGRAM_MS);
  ASSERT_NE(again, 0u) << program->log();
  since = listener_.now();
  ASSERT_TRUE(keys(again, {"space"}));
  ASSERT_TRUE(listener_.waitFor(since, cameRound, 15 * SECOND_MS))
      << describe(listener_.tonesSince(since));
  expectLoopResumed(listener_.tonesSince(since), state->time(), first, last);
  // Space stored that it plays; nothing else has changed.
  auto afterRestart = contents(songRecords());
  const auto playing = playState();
  ASSERT_TRUE(playing);
  EXPECT_EQ(playing->time(), state->time());
  EXPECT_TRUE(playing->is_playing());
  auto expected = atQuit;
  afterRestart.erase("orv.audio.PlayState");
  expected.erase("orv.audio.PlayState");
  EXPECT_EQ(afterRestart, expected);
  shoot("8-restarted");

  // 9. A second launch with a file hands it to the running program and ends with 0.
  {
    Program second({tracks().getChildFile("other.mp3").getFullPathName().toStdString()},
                   environment_);
    const auto handed = second.waitForExit(PROGRAM_MS);
    ASSERT_TRUE(handed) << second.log();
    EXPECT_EQ(*handed, 0) << second.log();
  }
  EXPECT_NE(waitForWindow(mp3Caption(), PROGRAM_MS), 0u);
  shoot("9-handed-over");
  ASSERT_TRUE(keys(again, {"ctrl+q"}));
  const auto end = program->waitForExit(PROGRAM_MS);
  ASSERT_TRUE(end) << program->log();
  EXPECT_EQ(*end, 0);
  EXPECT_TRUE(errors(*program).empty()) << program->log();
}

}  // namespace
}  // namespace road
}  // namespace orv
