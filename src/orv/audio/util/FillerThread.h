#pragma once

#include <juce_core/juce_core.h>

#include "orv/base/SampleTime.h"

namespace orv {
namespace audio {
namespace util {

class BufferFiller;
class CurrentTimeBase;

// The "Filler" thread: reads the current track into memory, one block and then a short pause
// at a time, in the order the listener needs it: the window after a pending jump first, then
// the selected segments from the play position on, then the rest of the track. Each block
// read is broadcast as a Range<SampleTime> through the state broadcaster, under the message
// manager's lock. The thread ends by itself once nothing more can be read.
class FillerThread : public juce::Thread {
 public:
  // On the 0 to 10 scale of the thread tables.
  static constexpr int PRIORITY = 4;
  // The pause between two blocks, which keeps the audio and message threads fed.
  static constexpr int PAUSE_MS = 5;
  // A pending jump is made once this many samples from its target are in memory.
  static constexpr SampleTime JUMP_WINDOW = 10000;
  // How long a stop waits for the thread.
  static constexpr int STOP_TIMEOUT_MS = 60000;

  // Neither is owned; both must outlive the thread.
  FillerThread(CurrentTimeBase* currentTime, BufferFiller* filler);
  ~FillerThread() override;

  // Starts the thread at PRIORITY; false when it could not be started.
  bool start();

  void run() override;

 private:
  // Makes a pending jump whose window is in memory, or else moves the fill position to the
  // first unfilled part of the selection from the play position on.
  void setFillPositionOrJump();

  CurrentTimeBase* const currentTime_;
  BufferFiller* const filler_;
};

}  // namespace util
}  // namespace audio
}  // namespace orv
