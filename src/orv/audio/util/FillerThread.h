#pragma once

#include <juce_core/juce_core.h>

#include "orv/base/SampleTime.h"
#include "orv/util/range/Range.h"

namespace orv {
namespace audio {
namespace util {

class BufferFiller;
class CurrentTimeBase;

// The "Filler" thread: reads the current track into memory, one block at a time, in the order
// the listener needs it: the window after a pending jump first, then the selected segments
// from the play position on, then the rest of the track. What was read is broadcast as a
// Range<SampleTime> through the state broadcaster, under the message manager's lock: the
// blocks read one after another in one stretch together, at most every BROADCAST_MS. The
// thread ends by itself once nothing more can be read.
//
// It reads as fast as the processor allows, pauses after each block only while the audio
// thread reports late blocks (util/Lateness.h) and the frames playback comes to next are in
// memory, and does not wait for the message manager's lock while they are not.
class FillerThread : public juce::Thread {
 public:
  // On the 0 to 10 scale of the thread tables. Not lower: on a busy machine a thread of a higher
  // nice value loses the processor to every other program, and playback overtakes the fill.
  static constexpr int PRIORITY = 4;
  // The pause after a block while playback is short of processor time.
  static constexpr int PAUSE_MS = 5;
  // Playback counts as short of processor time this long after its last late block.
  static constexpr int LATE_HOLD_MS = 250;
  // The longest a block read waits to be broadcast, once the frames playback comes to next
  // are in memory.
  static constexpr int BROADCAST_MS = 15;
  // How many frames from the play position on count as coming next.
  static constexpr SampleTime PLAYBACK_AHEAD = 4 * 10240;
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
  // Whether the PLAYBACK_AHEAD frames from the play position on are in memory.
  bool playbackIsCovered() const;
  // Whether the next block will be read right after `end`, continuing the stretch read last.
  bool continuesAt(SampleTime end) const;
  // Broadcasts `range` under the message manager's lock, unless the thread is asked to stop.
  void broadcast(orv::util::Range<SampleTime> range);

  CurrentTimeBase* const currentTime_;
  BufferFiller* const filler_;
};

}  // namespace util
}  // namespace audio
}  // namespace orv
