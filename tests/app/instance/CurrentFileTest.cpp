// Track switches through the real instance: the defaults a new track gets, the repair of stored
// views, the play state kept for the old track, unreadable tracks and closing.

#include <google/protobuf/text_format.h>

#include <cstdio>

#include "orv/audio/AudioSettings.pb.h"
#include "orv/audio/PlayState.pb.h"
#include "orv/audio/source/Player.h"
#include "orv/audio/util/BufferFiller.h"
#include "orv/audio/util/Gain.pb.h"
#include "orv/base/Text.h"
#include "orv/data/UndoStack.h"
#include "orv/drav/Components.h"
#include "orv/util/file/NativeFile.h"
#include "orv/widget/waveform/Waveform.h"
#include "support/TextRecord.h"
#include "support/app/InstanceFixture.h"

namespace orv {
namespace test {
namespace {

using widget::waveform::Viewport;

Viewport parse(const std::string& text) { return orv::test::textRecord<Viewport>(text); }

std::vector<int64_t> times(const Viewport& viewport) {
  std::vector<int64_t> result;
  for (const auto& point : viewport.loop_points().loop_point())
    result.push_back(point.time());
  return result;
}

using CurrentFileTest = InstanceTest;

TEST_F(CurrentFileTest, FirstOpenGetsTheWholeTrackAndOneSelectedSegment) {
  start();
  const auto file = track("first.wav", 2.0);
  open(file);

  ASSERT_FALSE(current()->isEmpty());
  EXPECT_EQ(current()->length(), 88200);
  const auto viewport = stored<Viewport>(file);
  EXPECT_EQ(viewport.zoom().begin(), 0);
  EXPECT_EQ(viewport.zoom().end(), 88200);
  ASSERT_EQ(viewport.loop_points().loop_point_size(), 1);
  EXPECT_TRUE(viewport.loop_points().loop_point(0).selected());
  EXPECT_EQ(viewport.loop_points().loop_point(0).time(), 0);
  EXPECT_EQ(viewport.loop_points().length(), 88200);
  EXPECT_EQ(viewport.loop_points().sample_rate(), 44100.0);
  EXPECT_TRUE(program::MODEL->getProperty("cant_undo"));
  EXPECT_FALSE(program::MODEL->getProperty("empty"));
  EXPECT_EQ(window_->getName(), "first.wav");
}

// A stored view that the segment commands could not use (no point, points out of order or past
// the end of a track that got shorter) is repaired as the track opens; a good one is kept, and
// a zoom without an end stays so. (Each view keeps the position 0 in sight, so none pages.)
// A track whose name is not UTF-8 (Linux names are bytes), found as the navigator lists it: it
// opens, its title shows each stray byte as a replacement character, and its settings get a data
// directory of their own and come back after a restart.
TEST_F(CurrentFileTest, ANameThatIsNotUtf8KeepsItsSettingsAcrossARestart) {
  start();
  const juce::File made = track("made.wav", 2.0);
  const std::string name = "bad\xff\xfename.wav";
  const std::string bytes = audioDirectory().getFullPathName().toStdString() + "/" + name;
  ASSERT_EQ(::rename(made.getFullPathName().toRawUTF8(), bytes.c_str()), 0);
  juce::File file;
  util::file::listDirectory(audioDirectory(), [&](const juce::File& found, bool) {
    if (toBytes(found.getFullPathName()) == bytes)
      file = found;
    return true;
  });
  ASSERT_NE(file, juce::File());
  EXPECT_EQ(file, juce::File(toJuce(bytes)));  // as the command line and a hand-over give it

  open(file);
  ASSERT_FALSE(current()->isEmpty());
  EXPECT_EQ(window_->getName(), juce::String::fromUTF8("bad\xef\xbf\xbd\xef\xbf\xbdname.wav"));
  const auto virtualFile = util::file::toVirtualFile(file, true);
  EXPECT_EQ(virtualFile.path(virtualFile.path_size() - 1), name);
  Viewport viewport = stored<Viewport>(file);
  viewport.mutable_loop_points()->add_loop_point()->set_time(44100);
  data::setProto(viewport, virtualFile, data::NOT_UNDOABLE);
  settle();

  window_->shutdown();
  window_.reset();
  util::thread::trash::waitForAllThreadsToExit(2000);
  drav::shutdown(nullptr);
  for (const std::string& line : log_.messages(google::GLOG_ERROR))
    EXPECT_EQ(line.find("Couldn't create directory"), std::string::npos) << line;
  const juce::File shadow = util::file::getShadowDirectory(virtualFile);
  EXPECT_EQ(shadow.getFileName(), "bad%FF%FEname.wav");
  EXPECT_TRUE(shadow.isDirectory());

  drav::initialize(nullptr);
  EXPECT_EQ(times(stored<Viewport>(file)), (std::vector<int64_t>{0, 44100}));
  start();
  open(file);
  ASSERT_FALSE(current()->isEmpty());
  EXPECT_EQ(times(stored<Viewport>(file)), (std::vector<int64_t>{0, 44100}));
}

TEST_F(CurrentFileTest, StoredViewsAreRepairedOnOpen) {
  const struct {
    const char* name;
    const char* stored;
    std::vector<int64_t> times;
    int64_t zoomBegin, zoomEnd;  // -1: unset
  } cases[] = {
      {"kept",
       "loop_points { loop_point { time: 0 selected: true } loop_point { time: 44100 } }"
       " zoom { begin: 0 end: 50000 }",
       {0, 44100},
       0,
       50000},
      {"no point", "loop_points { } zoom { begin: 0 end: 88200 }", {0}, 0, 88200},
      {"unsorted",
       "loop_points { loop_point { time: 60000 } loop_point { time: 0 } }",
       {0, 60000},
       -2,
       -2},
      {"past the end",
       "loop_points { loop_point { time: 0 } loop_point { time: 90000 } loop_point { time: -5 } }"
       " zoom { begin: 95000 end: 200000 }",
       {0},
       0,
       88200},
      {"zoom without end", "loop_points { loop_point { time: 0 } } zoom { begin: 0 }", {0}, 0, -1},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = track(juce::String(c.name) + ".wav", 2.0);
    data::setProto(parse(c.stored), util::file::toVirtualFile(file, true), data::NOT_UNDOABLE);
    open(file);
    const auto viewport = stored<Viewport>(file);
    EXPECT_EQ(times(viewport), c.times);
    EXPECT_EQ(viewport.loop_points().length(), 88200);
    if (c.zoomBegin != -2) {
      EXPECT_EQ(viewport.zoom().begin(), c.zoomBegin);
      EXPECT_EQ(viewport.zoom().has_end() ? viewport.zoom().end() : -1, c.zoomEnd);
    }
  }
}

// The old track keeps its position and whether it played (only with autoplay on), and the new
// track's history starts empty: no undo step changes the old track's record.
TEST_F(CurrentFileTest, SwitchKeepsTheOldPlayStateWithoutAnUndoStep) {
  start();
  const auto a = track("a.wav", 2.0);
  const auto b = track("b.wav", 2.0);
  for (const bool autoplay : {true, false}) {
    SCOPED_TRACE(autoplay ? "autoplay" : "no autoplay");
    audio::AudioSettings settings;
    settings.set_autoplay(autoplay);
    data::setProto(settings, data::global(), data::NOT_UNDOABLE);
    open(a);
    // Started as Space starts it: through the track's play state.
    auto state = stored<audio::PlayState>(a);
    state.set_is_playing(true);
    data::setProto(state, util::file::toVirtualFile(a, true), data::UNDOABLE);
    settle();
    ASSERT_EQ(instance()->player_->state(), audio::transport::RUNNING);
    open(b);
    EXPECT_EQ(stored<audio::PlayState>(a).is_playing(), autoplay);
    EXPECT_TRUE(stored<audio::PlayState>(a).has_time());
    EXPECT_FALSE(data::getDC()->undoStack()->canUndo());
    EXPECT_TRUE(program::MODEL->getProperty("cant_undo"));
  }
}

TEST_F(CurrentFileTest, UnreadableTrackAlertsOnlyWhenChosen) {
  const auto bad = audioDirectory().getChildFile("broken.wav");
  ASSERT_TRUE(bad.replaceWithText("not audio"));
  data::setProto(util::file::toVirtualFile(bad, true), data::global(), data::NOT_UNDOABLE);
  start();  // the last track is unreadable now: dropped without a word
  settle();
  EXPECT_TRUE(current()->isEmpty());
  EXPECT_TRUE(dialogs_.alerts.empty());

  open(bad);
  EXPECT_TRUE(current()->isEmpty());
  EXPECT_TRUE(program::MODEL->getProperty("empty"));
  EXPECT_EQ(dialogs_.alerts.size(), 1u);
}

// The alert of a track that does not open names it by the path the user chose, as it stands.
TEST_F(CurrentFileTest, TheAlertOfATrackThatDoesNotOpenShowsItsPath) {
  const juce::File text = audioDirectory().getChildFile("text.mp3");
  ASSERT_TRUE(text.replaceWithText("just text"));
  const juce::File missing = audioDirectory().getChildFile("does-not-exist.wav");
  const struct {
    juce::File file;
    juce::String alert;
  } cases[] = {
      {text, "Couldn't Open Your File.|Sorry, the program couldn't open your file " +
                 text.getFullPathName() +
                 ".\nEither it wasn't in the right format, it's corrupted, or the programmer made "
                 "a mistake."},
      {missing,
       "Can't Find File|Sorry, we couldn't find the file does-not-exist.wav.  Perhaps "
       "you deleted it, or perhaps it's on a drive that isn't currently mounted.\nThe "
       "full path was: " +
           missing.getFullPathName()},
  };
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.getFullPathName());
    dialogs_.alerts.clear();
    open(c.file);
    ASSERT_TRUE(pumpUntil([&] { return !dialogs_.alerts.empty(); }));
    EXPECT_EQ(dialogs_.alerts, std::vector<juce::String>{c.alert});
  }
}

// A switch off the message thread (a recent file, an export) does not wait for the user: its
// alert comes up from the message loop.
TEST_F(CurrentFileTest, UnreadableTrackOffTheMessageThreadAlertsFromTheMessageLoop) {
  start();
  const auto bad = audioDirectory().getChildFile("broken2.wav");
  ASSERT_TRUE(bad.replaceWithText("not audio"));
  std::atomic<bool> done{false};
  std::thread other([&] {
    current()->setVirtualFile(util::file::toVirtualFile(bad, true), true);
    done = true;
  });
  ASSERT_TRUE(pumpUntil([&] { return done.load(); }, 10000));
  other.join();
  ASSERT_TRUE(pumpUntil([&] { return !dialogs_.alerts.empty(); }));
  EXPECT_EQ(dialogs_.alerts.size(), 1u);
}

// A thread switches between two tracks while the message thread, as the commands do, reads the
// current file and stores records for it: every copy read is one of the tracks or none, whole.
// (Its real check is the ThreadSanitizer build's.)
TEST_F(CurrentFileTest, SwitchesOnAnotherThreadAndReadsOnTheMessageThreadDoNotRace) {
  start();
  const juce::File tracks[] = {track("race a.wav", 1.0), track("race b.wav", 1.0)};
  const std::string names[] = {util::file::toVirtualFile(tracks[0], true).SerializeAsString(),
                               util::file::toVirtualFile(tracks[1], true).SerializeAsString()};
  const int switches = 100;
  std::atomic<int> switched{0};
  std::thread switcher([&] {
    for (int i = 0; i < switches; ++i) {
      current()->setFile(tracks[i % 2], false);
      ++switched;
    }
  });
  int reads = 0, stores = 0;
  bool whole = true;
  while (switched.load() < switches && reads < 100000) {
    const util::file::VirtualFile file = current()->file();
    const std::string bytes = file.SerializeAsString();
    whole = whole && (file.path_size() == 0 || bytes == names[0] || bytes == names[1]);
    if (!current()->isEmpty() && current()->length() > 0) {
      audio::Gain gain;
      gain.set_mute(reads % 2);
      instance()->setProto(gain, data::NOT_UNDOABLE);
      drav::LoopSnapshot snapshot(instance());
      if (snapshot.loops_->loop_point_size())
        snapshot.loops_->mutable_loop_point(0)->set_selected(reads % 2);
      instance()->setProto(snapshot.viewport_, data::NOT_UNDOABLE);
      ++stores;
    }
    // The switches wait for the message thread too.
    pumpMessages(1);
    ++reads;
  }
  switcher.join();
  settle();
  EXPECT_TRUE(whole);
  EXPECT_GT(stores, 0) << "no record was stored during the switches";
  EXPECT_EQ(switched.load(), switches);
  EXPECT_EQ(current()->file().SerializeAsString(), names[1]);
  EXPECT_FALSE(current()->isEmpty());
  EXPECT_EQ(current()->length(), 44100);
}

// Pixels in which two pictures of one size differ.
int differing(const juce::Image& a, const juce::Image& b) {
  int n = 0;
  for (int y = 0; y < a.getHeight(); ++y)
    for (int x = 0; x < a.getWidth(); ++x)
      n += a.getPixelAt(x, y) != b.getPixelAt(x, y);
  return n;
}

// Each track's waveform is made beside the one shown and then takes its place: after a switch
// the waveform shows the new track, and a track opened again (its waveform from its cache)
// looks as it did.
TEST_F(CurrentFileTest, ASwitchShowsTheNewTracksWaveformWhole) {
  start();
  const juce::File loud = makeAudio("loud.wav", 44100, 2, 2.0, {"-b", "16"}, sweep(), 0.9);
  const juce::File quiet = makeAudio("quiet.wav", 44100, 2, 2.0, {"-b", "16"}, sweep(), 0.01);
  widget::waveform::Waveform* waveform = instance()->components_->waveform_;
  ASSERT_NE(waveform, nullptr);
  const auto shown = [&](const juce::File& file) {
    open(file);
    EXPECT_TRUE(pumpUntil(
        [&] {
          return !instance()->fillerThread_->isThreadRunning() &&
                 instance()->bufferFiller_->thumbnail().isFullyLoaded();
        },
        20000));
    settle();
    return waveform->createComponentSnapshot(waveform->getLocalBounds());
  };
  const juce::Image first = shown(loud);
  ASSERT_GT(first.getWidth() * first.getHeight(), 0);
  const juce::Image other = shown(quiet);
  const juce::Image again = shown(loud);
  EXPECT_GT(differing(first, other), first.getWidth() * first.getHeight() / 20);
  EXPECT_EQ(differing(first, again), 0);
}

TEST_F(CurrentFileTest, ClosingStopsEverythingAndLeavesNoTrack) {
  start();
  const auto file = track("closed.wav", 2.0);
  open(file);
  instance()->player_->setState(audio::transport::RUNNING);
  current()->setVirtualFile(data::noData(), true);
  settle();
  EXPECT_TRUE(current()->isEmpty());
  EXPECT_EQ(current()->length(), 0);
  EXPECT_EQ(instance()->player_->state(), audio::transport::STOPPED);
  EXPECT_FALSE(instance()->fillerThread_->isThreadRunning());
  EXPECT_TRUE(stored<audio::PlayState>(file).has_time());
  EXPECT_EQ(window_->getName(), "(no file loaded)");
}

}  // namespace
}  // namespace test
}  // namespace orv
