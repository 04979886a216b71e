#include "orv/drav/callbacks/RepeatedCallbacks.h"

#include <glog/logging.h>
#include <google/protobuf/util/message_differencer.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "orv/audio/AudioSettings.pb.h"
#include "orv/audio/source/Player.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Proto.h"
#include "orv/drav/CurrentFile.h"
#include "orv/drav/CurrentTime.h"
#include "orv/drav/Instance.h"
#include "orv/drav/callbacks/Plain.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/gui/menu/RecentFiles.pb.h"
#include "orv/util/range/LoopPointSelection.h"
#include "orv/util/thread/CallbackThread.h"

namespace orv {
namespace drav {
namespace callbacks {
namespace {

const int LOAD_RECENT_PRIORITY = 4;
// The recent-files commands, one per menu entry.
const int RECENT_FILE_COUNT = 32;

void alertSound() { juce::LookAndFeel::getDefaultLookAndFeel().playAlertSound(); }

// Where the music is now: a jump or a selection from the current place goes from there.
SampleTime now() { return INSTANCE->currentTime_->heard(); }

// Drops what was changed in the snapshot, then moves the time to the start of segment `s`.
void setTimeFromSegment(LoopSnapshot* snapshot, int s) {
  snapshot->viewport_.CopyFrom(
      data::getProto<widget::waveform::Viewport>(INSTANCE->currentFile_->file()));
  snapshot->viewport_.mutable_loop_points();
  INSTANCE->currentTime_->jumpToTime(snapshot->loops_->loop_point(s).time());
}

template <segment::Selector SELECTOR>
void selectCurrent() {
  select(SELECTOR, segment::CURRENT);
}

}  // namespace

void select(segment::Selector selector, int index) {
  LoopSnapshot snapshot(INSTANCE);
  if (!segment::select(snapshot.loops_, selector, index, now())) {
    alertSound();
    return;
  }
  INSTANCE->setProto(snapshot.viewport_, data::UNDOABLE);
}

void loop(void (*fn)(LoopSnapshot*, int), int index) {
  LoopSnapshot snapshot(INSTANCE);
  if (snapshot.loops_->loop_point_size() == 0) {
    alertSound();
    return;
  }
  fn(&snapshot, index);
  // A jump that stored its own change, or changed nothing, leaves no second undo step.
  if (snapshot.viewport_.SerializeAsString() !=
      data::getProto<widget::waveform::Viewport>(INSTANCE->currentFile_->file())
          .SerializeAsString())
    INSTANCE->setProto(snapshot.viewport_, data::UNDOABLE);
  INSTANCE->currentTime_->zoomToTime(now());
}

void jump(LoopSnapshot* snapshot, int index) {
  const auto target = segment::jumpTarget(*snapshot->loops_, index, now());
  if (!target)
    return;
  snapshot->viewport_.CopyFrom(
      data::getProto<widget::waveform::Viewport>(INSTANCE->currentFile_->file()));
  auto* point = snapshot->viewport_.mutable_loop_points()->mutable_loop_point(*target);
  if (!point->selected()) {
    // A jump never leaves the selection: the target joins it first, stored and delivered to
    // every listener at once (commands run on the message thread, which holds what a delivery
    // needs), so that the time can go there now rather than when the delivery thread comes.
    // The player too plays the new segments from now: one that still played the old ones would
    // take the jump for a place outside them and go back to their start.
    point->set_selected(true);
    INSTANCE->setProto(snapshot->viewport_, data::UNDOABLE);
    data::getDC()->updater()->update();
  }
  INSTANCE->currentTime_->jumpToTime(point->time());
}

void jumpSelected(LoopSnapshot* snapshot, int index) {
  if (const auto target = segment::jumpSelectedTarget(*snapshot->loops_, index, now()))
    setTimeFromSegment(snapshot, *target);
}

void loopNextSegment() {
  auto viewport = data::getProto<widget::waveform::Viewport>(INSTANCE->currentFile_->file());
  auto* list = viewport.mutable_loop_points();
  const int n = list->loop_point_size();
  if (n < 2) {
    alertSound();
    return;
  }
  const bool playing = INSTANCE->player_ && INSTANCE->player_->state() == audio::transport::RUNNING;
  const int c = audio::segmentAt(*list, now());
  const int next = (c + 1) % n;
  for (auto& point : *list->mutable_loop_point())
    point.set_selected(false);
  list->mutable_loop_point(next)->set_selected(true);
  if (playing) {
    list->mutable_loop_point(c)->set_selected(true);
    INSTANCE->currentTime_->setNextSegment(next);
  }
  INSTANCE->setProto(viewport, data::UNDOABLE);
}

void nudgeTime(bool forward) {
  LoopSnapshot snapshot(INSTANCE);
  if (snapshot.loops_->loop_point_size() == 0) {
    alertSound();
    return;
  }
  if (const auto span = segment::nudgeSpan(*snapshot.loops_)) {
    const auto settings = data::getProto<audio::AudioSettings>(data::global());
    const auto step =
        static_cast<SampleTime>(INSTANCE->getSourceSampleRate() * settings.time_nudge());
    if (const auto time = segment::nudge(*span, now(), step, forward))
      INSTANCE->currentTime_->jumpToTime(*time);
    else
      alertSound();
    return;
  }
  jumpSelected(&snapshot, forward ? segment::NEXT : segment::PREVIOUS);
}

void loadRecentFile(int i) {
  const auto recent = data::getProto<gui::RecentFiles>(data::global());
  if (i < 0 || i >= recent.file_size()) {
    LOG(ERROR) << "Can't load recent, i=" << i << ", size=" << recent.file_size();
    return;
  }
  util::thread::runInNewThread(
      "loadRecentFile", LOAD_RECENT_PRIORITY,
      util::thread::callback::make(
          static_cast<util::file::CurrentFileBase*>(INSTANCE->currentFile_.get()),
          &util::file::CurrentFileBase::setVirtualFile, recent.file(i).file(), true));
}

void openPreviousFile() {
  const auto recent = data::getProto<gui::RecentFiles>(data::global());
  if (recent.file_size() == 0)
    return;
  if (google::protobuf::util::MessageDifferencer::Equals(recent.file(0).file(),
                                                         INSTANCE->currentFile_->file())) {
    if (recent.file_size() >= 2)
      loadRecentFile(1);
  } else {
    loadRecentFile(0);
  }
}

void registerRepeatedCallbacks(program::Program* program) {
  using util::thread::callback::make;
  addPlain(program, Command::DESELECT_ALL, &selectCurrent<&segment::deselectAll>);
  addPlain(program, Command::SELECT_ALL, &selectCurrent<&segment::selectAll>);
  addPlain(program, Command::INVERT_LOOP_SELECTION, &selectCurrent<&segment::invertLoopSelection>);
  addPlain(program, Command::TOGGLE_WHOLE_SONG_LOOP, &selectCurrent<&segment::toggleWholeSongLoop>);
  for (int i = 0; i < segment::INDEX_COUNT; ++i) {
    program->addCallback(Command::SELECT + i, make(&select, &segment::selectAdd, i));
    program->addCallback(Command::SELECT_ONLY + i, make(&select, &segment::selectOnly, i));
    program->addCallback(Command::TOGGLE_SELECTION + i, make(&select, &segment::toggle, i));
    program->addCallback(Command::UNSELECT + i, make(&select, &segment::unselect, i));
    program->addCallback(Command::JUMP_SELECTED + i, make(&loop, &jumpSelected, i));
    program->addCallback(Command::JUMP + i, make(&loop, &jump, i));
  }
  addPlain(program, Command::LOOP_NEXT_SEGMENT, &loopNextSegment);
  for (int i = 0; i < RECENT_FILE_COUNT; ++i)
    program->addCallback(Command::RECENT_FILES + i, make(&loadRecentFile, i));
  addPlain(program, Command::OPEN_PREVIOUS_FILE, &openPreviousFile);
  program->addCallback(Command::NUDGE_BACKWARD, make(&nudgeTime, false));
  program->addCallback(Command::NUDGE_FORWARD, make(&nudgeTime, true));
}

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
