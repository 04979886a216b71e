// A track's loop points as a returning user finds them, on the real instance and record
// store: an edit that would give the track more loop points than its record is read back with
// is refused and told, a record the reader would refuse is never written, and a name stored
// far longer than a name may be is kept whole and drawn cut. Each is checked after a restart on
// the same home.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "orv/base/Text.h"
#include "orv/data/Copy.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataUpdater.h"
#include "orv/drav/Components.h"
#include "orv/drav/Instance.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/gui/audio/Loops.h"
#include "orv/util/LoopPointLimits.h"
#include "support/app/WindowlessInstance.h"

namespace orv {
namespace test {
namespace {

using drav::Command;
using widget::waveform::Viewport;

class StoredLimitsTest : public InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    openAtHome(track());
  }

  // Every change delivered and written, as the record threads would.
  static void writeEverything() {
    pumpMessages(50);
    auto* updater = data::getDC()->updater();
    while (updater->update()) {
    }
    updater->write();
  }

  // Quits as the program does, then starts again on the same home with the same track.
  void restartWithTrack(const std::function<void()>& whileStopped = {}) {
    restart(whileStopped);
    openAtHome(track());
  }

  // Waits until the record file holds `count` loop points.
  bool storedOnDisk(int count) const {
    return pumpUntil([&] {
      Viewport v;
      return copy::copy(recordFile(), &v) && v.loop_points().loop_point_size() == count;
    });
  }

  juce::File recordFile() const {
    return util::file::getShadowDirectory(file_).getChildFile("orv.widget.waveform.Viewport");
  }

  // The record as its file holds it; fails the test when the file is not read back.
  Viewport onDisk() const {
    Viewport v;
    EXPECT_TRUE(copy::copy(recordFile(), &v));
    return v;
  }

  int setAside() const {
    return recordFile()
        .getParentDirectory()
        .findChildFiles(juce::File::findFiles, false, "*.corrupt-*")
        .size();
  }

  // `count` loop points 20 samples apart from the start.
  void storeLoops(int count) {
    std::vector<SampleTime> times;
    for (int i = 0; i < count; ++i)
      times.push_back(20LL * i);
    setLoops(times, {});
  }
};

TEST_F(StoredLimitsTest, AnAddBeyondTheMostLoopPointsIsRefusedToldAndTheListReadBack) {
  const struct {
    const char* what;
    int stored;
    bool added;
  } cases[] = {
      {"one below the limit", util::MAX_LOOP_POINTS - 1, true},
      {"at the limit", util::MAX_LOOP_POINTS, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    storeLoops(c.stored);
    writeEverything();
    dialogs_.alerts.clear();
    jumpTo(50 * RATE);
    ASSERT_TRUE(invoke(Command::ADD_LOOP_POINT));
    pumpMessages(20);
    const int expected = c.added ? c.stored + 1 : c.stored;
    EXPECT_EQ(viewport().loop_points().loop_point_size(), expected);
    EXPECT_EQ(dialogs_.alerts,
              c.added ? juce::StringArray() : juce::StringArray("Too Many Loop Points"));
    writeEverything();

    restartWithTrack();
    EXPECT_EQ(onDisk().loop_points().loop_point_size(), expected);
    EXPECT_EQ(viewport().loop_points().loop_point_size(), expected);
    EXPECT_EQ(setAside(), 0);
  }
}

// A list that reached the store some other way is not written: the file keeps the last list
// that is read back, and the user hears that settings can't be saved.
TEST_F(StoredLimitsTest, ARecordTheReaderWouldRefuseIsNeverWritten) {
  storeLoops(3);
  writeEverything();
  ASSERT_TRUE(storedOnDisk(3));

  LogCapture log;
  storeLoops(util::MAX_LOOP_POINTS + 1);
  writeEverything();
  ASSERT_TRUE(pumpUntil([this] { return !dialogs_.alerts.isEmpty(); }));
  EXPECT_EQ(dialogs_.alerts, juce::StringArray("Your Settings Can't Be Saved"));
  EXPECT_TRUE(
      log.contains(google::GLOG_ERROR,
                   "Won't write " + recordFile().getFullPathName().toStdString() +
                       ": orv.util.LoopPointList.loop_point has 100001 entries, more than 100000"));
  EXPECT_EQ(onDisk().loop_points().loop_point_size(), 3);

  // The quit's own last write is refused as well.
  restartWithTrack();
  EXPECT_EQ(onDisk().loop_points().loop_point_size(), 3);
  EXPECT_EQ(viewport().loop_points().loop_point_size(), 3);
  EXPECT_EQ(setAside(), 0);
}

// A name of a mebibyte in the stored record (within every limit of a record file), of letters
// or of bytes that continue no character, is kept as it is stored, through the open, the
// writes and a restart; what the table draws of it stops at the longest name.
TEST_F(StoredLimitsTest, ALongStoredNameIsKeptWholeAndDrawnCut) {
  const int n = util::MAX_LOOP_POINT_NAME_LENGTH;
  const struct {
    const char* what;
    std::string name;
    std::string drawn;
  } cases[] = {
      {"letters", std::string(1 << 20, 'n'), std::string(n, 'n')},
      {"continuation bytes", std::string(1 << 20, '\x80'), std::string(n, '\x80')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    storeLoops(3);
    Viewport v = viewport();
    auto* point = v.mutable_loop_points()->mutable_loop_point(1);
    point->set_name(c.name);
    point->set_notes("notes kept");
    v.mutable_loop_points()->mutable_loop_point(2)->set_name("Coda");
    // Written as another program would, while this one is not running.
    restartWithTrack([&] { ASSERT_TRUE(copy::copy(v, recordFile())); });
    const auto* loops = drav::INSTANCE->components_->loops_;
    ASSERT_NE(loops, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return loops->displayText(1, 2) == "Coda"; }));
    EXPECT_EQ(toBytes(loops->displayText(1, 1)), c.drawn);
    EXPECT_EQ(viewport().loop_points().loop_point(1).name(), c.name);
    EXPECT_EQ(viewport().loop_points().loop_point(1).notes(), "notes kept");
    writeEverything();
    EXPECT_EQ(onDisk().loop_points().loop_point(1).name(), c.name);

    restartWithTrack();
    EXPECT_EQ(onDisk().loop_points().loop_point(1).name(), c.name);
    EXPECT_EQ(viewport().loop_points().loop_point(1).name(), c.name);
    EXPECT_EQ(onDisk().loop_points().loop_point(2).name(), "Coda");
    EXPECT_EQ(setAside(), 0);
  }
}

}  // namespace
}  // namespace test
}  // namespace orv
