/*
 * Ties track-editing commands to the edit functions that carry them out. Registration binds an
 * edit to the executor template for its record type; when the command runs, the executor asks
 * currentFile for the track, edits a copy of the record and stores it. The return type of the edit
 * decides the rest: a void edit is stored on every run, while a bool edit is stored only when it
 * returns true.
 */
#include "orv/drav/callbacks/ApplyCallbacks.h"

#include "orv/audio/AudioSettings.pb.h"
#include "orv/drav/commands/Command.pb.h"

namespace orv {
namespace drav {
namespace callbacks {
namespace {

using callback = util::thread::callback::Callback;

// Edit is deduced from both the executor and the edit, so the two must name exactly the same
// function pointer type.
template <typename Edit>
void addExecutor(program::Program* program, int id, void (*executor)(Edit), Edit edit) {
  program->addCallback(id, util::thread::callback::make(executor, edit));
}

audio::AudioSettings audioSettings() {
  return data::getProto<audio::AudioSettings>(data::global());
}

}  // namespace

// With a program but no track, *file is still overwritten, with an empty path, so callers must go
// by the result.
bool currentFile(util::file::VirtualFile* file) {
  if (!program::PROGRAM)
    return false;
  *file = program::PROGRAM->getCurrentFile();
  return file->path_size() > 0;
}

void addApplyCallback(program::Program* program, int id,
                      void (*edit)(widget::waveform::Viewport*)) {
  addExecutor(program, id, &executeCallback<widget::waveform::Viewport>, edit);
}

void addApplyCallback(program::Program* program, int id, void (*edit)(audio::Gain*)) {
  addExecutor(program, id, &executeCallback<audio::Gain>, edit);
}

void addApplyCallback(program::Program* program, int id, void (*edit)(audio::stretch::Stretch*)) {
  addExecutor(program, id, &executeCallback<audio::stretch::Stretch>, edit);
}

// The bool return type selects this overload, which sends the volume nudges through
// executeCallbackIf.
void addApplyCallback(program::Program* program, int id, bool (*edit)(audio::Gain*)) {
  addExecutor(program, id, &executeCallbackIf<audio::Gain>, edit);
}

void clearLoops(widget::waveform::Viewport* viewport) {
  auto* list = viewport->mutable_loop_points();
  list->clear_loop_point();
  auto* point = list->add_loop_point();
  point->set_time(0);
  point->set_selected(true);
}

void dimVolumeToggle(audio::Gain* gain) { gain->set_dim(!gain->dim()); }

void muteVolumeToggle(audio::Gain* gain) { gain->set_mute(!gain->mute()); }

// The gain is in decibels, so 0 leaves the level unscaled. Dim and mute keep their state.
void resetGainToUnity(audio::Gain* gain) { gain->set_gain(0); }

void nudgeSpeed(audio::stretch::Stretch* stretch, bool up) {
  const double r = audioSettings().speed_nudge_percent() / 100.0;
  // Dividing makes down the inverse of up: with a 5 percent nudge, 100 goes to 105 and back to
  // 100, where multiplying by 0.95 would give 99.75. The clamp breaks this near a limit: 196 goes
  // up to 200, then down to about 190.5.
  const double factor = up ? 1.0 + r : 1.0 / (1.0 + r);
  stretch->set_time_percent(
      juce::jlimit(MINIMUM_SPEED_PERCENT, MAXIMUM_SPEED_PERCENT, stretch->time_percent() * factor));
}

void nudgeSpeedDown(audio::stretch::Stretch* stretch) { nudgeSpeed(stretch, false); }

void nudgeSpeedUp(audio::stretch::Stretch* stretch) { nudgeSpeed(stretch, true); }

bool nudgeVolume(audio::Gain* gain, bool up) {
  if (gain->dim() || gain->mute())
    return false;
  const double step = audioSettings().volume_nudge_db();
  const double level =
      juce::jlimit(MINIMUM_GAIN_DB, MAXIMUM_GAIN_DB, gain->gain() + (up ? step : -step));
  // At a limit the clamp gives back the same gain, as 12 dB nudged up stays 12, and returning
  // false avoids an undo step that changes nothing.
  if (level == gain->gain())
    return false;
  gain->set_gain(level);
  return true;
}

bool nudgeVolumeDown(audio::Gain* gain) { return nudgeVolume(gain, false); }

bool nudgeVolumeUp(audio::Gain* gain) { return nudgeVolume(gain, true); }

void registerApplyCallbacks(program::Program* program) {
  addApplyCallback(program, Command::CLEAR_LOOPS, &clearLoops);
  addApplyCallback(program, Command::DIM_VOLUME_TOGGLE, &dimVolumeToggle);
  addApplyCallback(program, Command::MUTE_VOLUME_TOGGLE, &muteVolumeToggle);
  addApplyCallback(program, Command::NUDGE_PITCH_DOWN, &nudgePitch<-1>);
  addApplyCallback(program, Command::NUDGE_PITCH_UP, &nudgePitch<1>);
  addApplyCallback(program, Command::NUDGE_SPEED_DOWN, &nudgeSpeedDown);
  addApplyCallback(program, Command::NUDGE_SPEED_UP, &nudgeSpeedUp);
  addApplyCallback(program, Command::NUDGE_VOLUME_DOWN, &nudgeVolumeDown);
  addApplyCallback(program, Command::NUDGE_VOLUME_UP, &nudgeVolumeUp);
  addApplyCallback(program, Command::RESET_GAIN_TO_UNITY, &resetGainToUnity);
}

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
