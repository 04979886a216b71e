#pragma once

// The command families over the current track's segments and over the recent files. Segment
// commands on a track without loop points do nothing but sound the alert.

#include "orv/drav/callbacks/Segments.h"
#include "orv/program/Program.h"

namespace orv {
namespace drav {

class LoopSnapshot;

namespace callbacks {

// Sets every loop point's `selected` with `selector` for the segment `index` names; undoable.
void select(segment::Selector selector, int index);

// Runs `fn` on a snapshot of the loop points, stores it, undoably, when it changed, and keeps the
// time visible.
void loop(void (*fn)(LoopSnapshot*, int), int index);

// To the start of the segment `index` names, which becomes selected.
void jump(LoopSnapshot* snapshot, int index);
// To the start of the selected segment `index` names among the selected ones.
void jumpSelected(LoopSnapshot* snapshot, int index);

// Selects the next segment; while playing, the current one stays selected until playback
// reaches the next.
void loopNextSegment();

// Moves the time by AudioSettings.time_nudge seconds inside the one selected segment, or to
// the next or previous selected segment when there is no single one.
void nudgeTime(bool forward);

// Opens recent file i on a thread of its own; an index out of range is logged.
void loadRecentFile(int i);
// The newest recent file that is not the current one.
void openPreviousFile();

void registerRepeatedCallbacks(program::Program* program);

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
