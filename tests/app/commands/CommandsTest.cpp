// Every command's callback on a real instance and track, through the model's command manager:
// the registration, the record edits with their ranges and undo steps, and the segment
// commands, with and without loop points.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/audio/util/Gain.pb.h"
#include "orv/data/DataCenter.h"
#include "orv/data/UndoStack.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/drav/commands/DravProgram.h"
#include "orv/program/JuceModelImpl.h"
#include "support/app/WindowlessInstance.h"

namespace orv {
namespace test {
namespace {

using drav::Command;

class CommandsTest : public InstanceTest {
 protected:
  program::Program* program() { return instance_->program_.get(); }

  data::UndoStack* undoStack() { return data::getDC()->undoStack(); }
};

TEST_F(CommandsTest, EveryCommandOfTheTableHasACallbackOrASetterAndANameThatReadsBack) {
  // Every command but QUIT, which the model runs itself, has a callback or a setter.
  std::set<int> missing;
  for (const auto& entry : instance_->model_->impl()->commands()) {
    const int id = entry.first;
    if (id != Command::QUIT && entry.second.setter().empty() && !program()->getCallback(id))
      missing.insert(id);
    if (program()->getCallback(id)) {
      const std::string name = program()->idToName(id);
      EXPECT_EQ(program()->nameToId(name), id) << name;
    }
  }
  EXPECT_EQ(missing, std::set<int>{});
}

TEST_F(CommandsTest, NudgesKeepToTheControlsRangesAndLeaveNoStepWhenNothingChanges) {
  for (int i = 0; i < 40; ++i)
    ASSERT_TRUE(invoke(Command::NUDGE_SPEED_UP));
  EXPECT_DOUBLE_EQ(data::getProto<audio::stretch::Stretch>(file_).time_percent(), 200.0);
  invoke(Command::NUDGE_SPEED_DOWN);
  EXPECT_NEAR(data::getProto<audio::stretch::Stretch>(file_).time_percent(), 181.818, 1e-3);

  for (int i = 0; i < 20; ++i)
    invoke(Command::NUDGE_VOLUME_UP);
  EXPECT_DOUBLE_EQ(data::getProto<audio::Gain>(file_).gain(), 12.0);

  // Muted: no change and no undo step; the one undo step left is the last real nudge.
  invoke(Command::MUTE_VOLUME_TOGGLE);
  undoStack()->clear();
  invoke(Command::NUDGE_VOLUME_DOWN);
  EXPECT_FALSE(undoStack()->canUndo());
  EXPECT_DOUBLE_EQ(data::getProto<audio::Gain>(file_).gain(), 12.0);

  // Pitch stops at 24 semitones.
  for (int i = 0; i < 30; ++i)
    invoke(Command::NUDGE_PITCH_UP);
  EXPECT_DOUBLE_EQ(data::getProto<audio::stretch::Stretch>(file_).semitone_shift(), 24.0);
}

TEST_F(CommandsTest, ClearedLoopsComeBackWithOneUndo) {
  setLoops({0, RATE, 2 * RATE, 3 * RATE, 4 * RATE}, {1, 2});
  undoStack()->clear();
  ASSERT_TRUE(invoke(Command::CLEAR_LOOPS));
  ASSERT_EQ(viewport().loop_points().loop_point_size(), 1);
  EXPECT_EQ(selection(), "x");
  EXPECT_EQ(viewport().loop_points().length(), LENGTH);
  invoke(Command::UNDO);
  EXPECT_EQ(selection(), ".xx..");
}

TEST_F(CommandsTest, WithoutATrackTheRecordCommandsDoNothing) {
  invoke(Command::CLOSE_FILE);
  ASSERT_TRUE(instance_->currentFile_->file().path_size() == 0);
  undoStack()->clear();
  for (const int id : {Command::NUDGE_SPEED_UP, Command::NUDGE_VOLUME_UP, Command::CLEAR_LOOPS,
                       Command::MUTE_VOLUME_TOGGLE})
    (*program()->getCallback(id))();
  EXPECT_FALSE(undoStack()->canUndo());
}

TEST_F(CommandsTest, SegmentCommandsOnATrackWithoutLoopPointsChangeNothing) {
  setLoops({}, {});
  const auto before = viewport().SerializeAsString();
  const SampleTime at = time();
  std::vector<int> ids = {Command::LOOP_NEXT_SEGMENT,     Command::NUDGE_FORWARD,
                          Command::NUDGE_BACKWARD,        Command::SELECT_ALL,
                          Command::DESELECT_ALL,          Command::INVERT_LOOP_SELECTION,
                          Command::TOGGLE_WHOLE_SONG_LOOP};
  for (const int bank : {Command::SELECT, Command::SELECT_ONLY, Command::TOGGLE_SELECTION,
                         Command::UNSELECT, Command::JUMP, Command::JUMP_SELECTED})
    for (int i = 0; i < 15; ++i)
      ids.push_back(bank + i);
  for (const int id : ids) {
    lookAndFeel_.alerts = 0;
    (*program()->getCallback(id))();
    EXPECT_EQ(viewport().SerializeAsString(), before) << program()->idToName(id);
    EXPECT_EQ(time(), at) << program()->idToName(id);
    EXPECT_EQ(lookAndFeel_.alerts, 1) << program()->idToName(id);
  }
}

TEST_F(CommandsTest, SelectionCommandsFollowTheirSegments) {
  const SampleTime s = 10 * RATE;
  setLoops({0, s, 2 * s, 3 * s}, {1});
  jumpTo(s + 5);  // the time in segment 1, segment 1 selected

  invoke(Command::SELECT + 0);  // FIRST
  EXPECT_EQ(selection(), "xx..");
  invoke(Command::SELECT + 1);  // PREVIOUS of segment 1: 0, already selected
  EXPECT_EQ(selection(), "xx..");
  invoke(Command::SELECT_ONLY + 4);  // LAST
  EXPECT_EQ(selection(), "...x");
  invoke(Command::UNDO);
  EXPECT_EQ(selection(), "xx..");

  jumpTo(s + 5);                            // the selection of segment 3 had moved the time there
  invoke(Command::TOGGLE_WHOLE_SONG_LOOP);  // two selected: the current one alone
  EXPECT_EQ(selection(), ".x..");
  invoke(Command::TOGGLE_WHOLE_SONG_LOOP);
  EXPECT_EQ(selection(), "xxxx");

  // Segment number 3 on a two-segment track is segment 0.
  setLoops({0, 30 * RATE}, {0, 1});
  invoke(Command::SELECT_ONLY + 7);
  EXPECT_EQ(selection(), "x.");
}

TEST_F(CommandsTest, JumpsGoToTheirSegmentsAndIntoUnselectedOnes) {
  const SampleTime s = 10 * RATE;
  setLoops({0, s, 2 * s, 3 * s}, {0, 1, 2, 3});
  jumpTo(2 * s + 2 * RATE);
  invoke(Command::JUMP + 1);  // PREVIOUS, two seconds in: the start of this segment
  EXPECT_TRUE(settlesAt(2 * s));
  jumpTo(2 * s + RATE / 2);
  invoke(Command::JUMP + 1);  // half a second in: the previous segment
  EXPECT_TRUE(settlesAt(s));

  // Into a segment that is not selected: it joins the selection and the time goes there.
  setLoops({0, s, 2 * s, 3 * s}, {1});
  jumpTo(s + 100);
  invoke(Command::JUMP + 4);  // LAST
  EXPECT_TRUE(settlesAt(3 * s));
  EXPECT_EQ(selection(), ".x.x");
  invoke(Command::UNDO);
  EXPECT_EQ(selection(), ".x..");

  // Among the selected ones: from segment 3 the next selected one is segment 1.
  setLoops({0, s, 2 * s, 3 * s}, {1, 3});
  jumpTo(3 * s + 7);
  invoke(Command::JUMP_SELECTED + 3);
  EXPECT_TRUE(settlesAt(s));
  EXPECT_EQ(selection(), ".x.x");
}

TEST_F(CommandsTest, TimeNudgesWrapInsideTheSelectedSegment) {
  setLoops({0}, {0});
  jumpTo(RATE);
  invoke(Command::NUDGE_FORWARD);
  EXPECT_TRUE(settlesAt(RATE + 10 * RATE));
  jumpTo(LENGTH - RATE);
  invoke(Command::NUDGE_FORWARD);
  EXPECT_TRUE(settlesAt(9 * RATE));
  invoke(Command::NUDGE_BACKWARD);
  EXPECT_TRUE(settlesAt(LENGTH - RATE));

  // One selected point with others after it: the nudge stays inside its segment.
  setLoops({0, 20 * RATE, 30 * RATE}, {1});
  jumpTo(28 * RATE);
  invoke(Command::NUDGE_FORWARD);
  EXPECT_TRUE(settlesAt(23 * RATE));  // 28 + 5 (half the width) wrapped into [20, 30)

  // Two selected: the nudge steps to the next selected segment.
  setLoops({0, 20 * RATE, 30 * RATE}, {0, 2});
  jumpTo(5 * RATE);
  invoke(Command::NUDGE_FORWARD);
  EXPECT_TRUE(settlesAt(30 * RATE));
}

}  // namespace
}  // namespace test
}  // namespace orv
