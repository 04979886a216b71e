#pragma once

// Commands that edit one record of the current track: each is an edit function run by an
// executor that reads the record, edits the copy and stores it, undoably. With no track open
// they do nothing.

#include <memory>

#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/audio/util/Gain.pb.h"
#include "orv/data/Proto.h"
#include "orv/program/Program.h"
#include "orv/widget/waveform/Viewport.pb.h"

namespace orv {
namespace drav {
namespace callbacks {

// The ranges of the speed and volume controls, which the nudges keep to.
const double MINIMUM_SPEED_PERCENT = 5.0;
const double MAXIMUM_SPEED_PERCENT = 200.0;
const double MINIMUM_GAIN_DB = -36.0;
const double MAXIMUM_GAIN_DB = 12.0;
const double MAXIMUM_SEMITONES = 24.0;

// The track the commands work on, when one is open.
bool currentFile(util::file::VirtualFile* file);

template <typename T>
void executeCallback(void (*edit)(T*)) {
  util::file::VirtualFile file;
  if (!currentFile(&file))
    return;
  T record = data::getProto<T>(file);
  edit(&record);
  data::setProto(record, file, data::UNDOABLE);
}

// Stores the record only when `edit` says it changed.
template <typename T>
void executeCallbackIf(bool (*edit)(T*)) {
  util::file::VirtualFile file;
  if (!currentFile(&file))
    return;
  T record = data::getProto<T>(file);
  if (edit(&record))
    data::setProto(record, file, data::UNDOABLE);
}

void addApplyCallback(program::Program* program, int id, void (*edit)(widget::waveform::Viewport*));
void addApplyCallback(program::Program* program, int id, void (*edit)(audio::Gain*));
void addApplyCallback(program::Program* program, int id, void (*edit)(audio::stretch::Stretch*));
void addApplyCallback(program::Program* program, int id, bool (*edit)(audio::Gain*));

// One selected loop point at 0 in place of all; the length and sample rate stay.
void clearLoops(widget::waveform::Viewport* viewport);
void dimVolumeToggle(audio::Gain* gain);
void muteVolumeToggle(audio::Gain* gain);
void resetGainToUnity(audio::Gain* gain);

// One semitone up or down, inside ±MAXIMUM_SEMITONES.
template <int DELTA>
void nudgePitch(audio::stretch::Stretch* stretch) {
  stretch->set_semitone_shift(
      juce::jlimit(-MAXIMUM_SEMITONES, MAXIMUM_SEMITONES, stretch->semitone_shift() + DELTA));
}

// The speed times or divided by 1 + AudioSettings.speed_nudge_percent / 100, inside the speed
// control's range.
void nudgeSpeed(audio::stretch::Stretch* stretch, bool up);
void nudgeSpeedDown(audio::stretch::Stretch* stretch);
void nudgeSpeedUp(audio::stretch::Stretch* stretch);

// The gain plus or minus AudioSettings.volume_nudge_db, inside the volume control's range;
// false, changing nothing, while muted or dimmed or when the gain stays as it was.
bool nudgeVolume(audio::Gain* gain, bool up);
bool nudgeVolumeDown(audio::Gain* gain);
bool nudgeVolumeUp(audio::Gain* gain);

// Registers the commands above.
void registerApplyCallbacks(program::Program* program);

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
