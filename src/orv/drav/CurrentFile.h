#pragma once

// The application's side of a track switch: the old track's play state is stored, the player
// and the fill thread stop, the new track is read into memory and gets its default view, the
// navigator is told, and filling and the play position resume.

#include <google/protobuf/message.h>

#include <memory>

#include "orv/base/SampleTime.h"
#include "orv/util/file/CurrentFileBase.h"
#include "orv/util/file/VirtualFile.pb.h"

namespace orv {
namespace widget {
namespace waveform {
class Viewport;
}  // namespace waveform
}  // namespace widget

namespace music {
class MusicFileReader;
}  // namespace music

namespace data {
class Data;
}  // namespace data

namespace drav {

class CurrentFile : public util::file::CurrentFileBase {
 public:
  CurrentFile();
  ~CurrentFile() override;

  // Lets the player's track go and stores where it was heard last, and whether it played (only
  // with autoplay on), not undoably. Nothing without a track or a player. Also called at quit.
  void saveState() override;
  // Stores where the stopped track stands, when its stored play state is stopped too (a stop
  // asked for, not the one of a switch or a quit, which store their own play state), not
  // undoably. Nothing without a track.
  void storeStoppedTime();
  // Opens `file`'s reader, kept for determineIfFileEmpty.
  bool prepare(const util::file::VirtualFile& file, bool showError) override;
  bool determineIfFileEmpty(bool showError) override;
  void nonEmptyFileLoaded() override;
  void afterFileChange(const util::file::VirtualFile& oldFile) override;
  void beforeFileChange() override;
  void suspend() override;
  void resume() override;
  std::unique_ptr<google::protobuf::Message> getFileDescription() override;

  // The length of the current track in samples, 0 without one. Any thread.
  SampleTime length() const;

  // Makes a stored Viewport usable for a track of `length` samples at `sampleRate`: the loop
  // points sorted, those outside [0, length) dropped, at least one (selected, at 0), the zoom
  // inside the track and never empty. The separate LoopPointList and Zoom records fill in
  // what the Viewport lacks.
  static void repairViewport(widget::waveform::Viewport* viewport, SampleTime length,
                             double sampleRate);

 private:
  // Written under the base's file lock.
  SampleTime length_ = 0;
  // The sample rate of the track just opened; the switching thread's.
  double sampleRate_ = 0.0;
  // What prepare opened, and for which file; the switching thread's.
  std::unique_ptr<music::MusicFileReader> prepared_;
  util::file::VirtualFile preparedFile_;
  // The track the switch under way left; the switching thread's.
  util::file::VirtualFile leftFile_;
};

// Delivers `record`'s value to its listeners now, as the delivery thread does: under the
// message-manager lock and the file broadcaster's. Any thread but the audio thread.
void deliverNow(data::Data* record);

}  // namespace drav
}  // namespace orv
