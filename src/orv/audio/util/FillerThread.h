#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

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
// Range<SampleTime> through the state broadcaster on the message thread, in the order read:
// the blocks read one after another in one stretch together, about every BROADCAST_FRAMES
// frames, and those that wait for the message thread together again. The fill never waits for
// the message thread, nor the message thread for the fill. The thread ends by itself once
// nothing more can be read.
//
// It reads as fast as the processor allows, and pauses after each block only while the audio
// thread reports late blocks (util/Lateness.h) and the frames playback comes to next are in
// memory.
class FillerThread : public juce::Thread, private juce::AsyncUpdater {
 public:
  // On the 0 to 10 scale of the thread tables. Not lower: on a busy machine a thread of a higher
  // nice value loses the processor to every other program, and playback overtakes the fill.
  static constexpr int PRIORITY = 4;
  // The pause after a block while playback is short of processor time.
  static constexpr int PAUSE_MS = 5;
  // Playback counts as short of processor time this long after its last late block.
  static constexpr int LATE_HOLD_MS = 250;
  // How many frames a stretch read gathers before it is handed to the message thread, once
  // the frames playback comes to next are in memory: the number of broadcasts grows with the
  // track's length, not with the time its reading takes.
  static constexpr SampleTime BROADCAST_FRAMES = 1 << 16;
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

  // Whether ranges read wait to be broadcast on the message thread. Any thread.
  bool hasUnsentRanges() const;

 private:
  // Makes a pending jump whose window is in memory, or else moves the fill position to the
  // first unfilled part of the selection from the play position on.
  void setFillPositionOrJump();
  // Whether the PLAYBACK_AHEAD frames from the play position on are in memory.
  bool playbackIsCovered() const;
  // Whether the next block will be read right after `end`, continuing the stretch read last.
  bool continuesAt(SampleTime end) const;
  // Hands `range` to the message thread to be broadcast after those handed over before; takes
  // no lock that the message thread holds for long.
  void broadcast(orv::util::Range<SampleTime> range);
  // On the message thread: broadcasts what was handed over, in order.
  void handleAsyncUpdate() override;

  CurrentTimeBase* const currentTime_;
  BufferFiller* const filler_;
  juce::CriticalSection toSendLock_;
  // Adjoining ranges are merged as they come.
  orv::util::Range<SampleTime>::Vector toSend_;
  // The message thread's copy, kept to reuse its storage.
  orv::util::Range<SampleTime>::Vector sending_;
};

}  // namespace util
}  // namespace audio
}  // namespace orv
