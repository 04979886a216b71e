#include "orv/audio/util/FillerThread.h"

#include <glog/logging.h>
#include <juce_events/juce_events.h>

#include <algorithm>

#include "orv/audio/util/BufferFiller.h"
#include "orv/audio/util/CurrentTimeBase.h"
#include "orv/audio/util/Lateness.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/range/Difference.h"
#include "orv/util/range/Fillable.h"
#include "orv/util/thread/MessageLock.h"
#include "orv/util/thread/Priority.h"

namespace orv {
namespace audio {
namespace util {

using orv::util::Range;

FillerThread::FillerThread(CurrentTimeBase* currentTime, BufferFiller* filler)
    : juce::Thread("Filler"), currentTime_(currentTime), filler_(filler) {}

FillerThread::~FillerThread() { stopThread(STOP_TIMEOUT_MS); }

bool FillerThread::start() { return startThread(orv::util::thread::toJucePriority(PRIORITY)); }

void FillerThread::run() {
  orv::util::thread::lowerCurrentThreadTo(PRIORITY);
  // The first block is broadcast at once.
  juce::uint32 lastBroadcast = juce::Time::getMillisecondCounter() - BROADCAST_MS;
  Range<SampleTime> unsent{0, 0};
  setFillPositionOrJump();
  for (;;) {
    // A stop abandons the thumbnail's completion at the end: a switch of track waits for it.
    const Range<SampleTime> filled = filler_->fillOnce([this] { return threadShouldExit(); });
    if (threadShouldExit())
      return;
    if (filled.empty())
      break;
    // A jump requested meanwhile may have moved the fill position away from what was read.
    if (!unsent.empty() && filled.begin != unsent.end) {
      broadcast(unsent);
      unsent = {};
    }
    unsent = unsent.empty() ? filled : Range<SampleTime>{unsent.begin, filled.end};
    setFillPositionOrJump();
    // What the listeners are told is always exactly what was read since they were told last.
    // While the frames playback comes to next are not in memory, the fill does not wait for
    // the message thread: the stretch is told once it is over, or once the fill moves on.
    //
    // The last stretch is told once the thumbnail has been completed after it: its painting
    // would wait for the thumbnail's lock, which the completion holds.
    const juce::uint32 now = juce::Time::getMillisecondCounter();
    const bool continues = continuesAt(unsent.end);
    if (!filler_->reader().isFull() &&
        (!continues ||
         (now - lastBroadcast >= juce::uint32(BROADCAST_MS) && playbackIsCovered()))) {
      broadcast(unsent);
      unsent = {};
      lastBroadcast = now;
    }
    // Not while the frames playback comes to next are not in memory: playback waits for them.
    if (lateness::lateWithin(LATE_HOLD_MS) && playbackIsCovered())
      wait(PAUSE_MS);
    if (threadShouldExit())
      return;
  }
  if (!unsent.empty())
    broadcast(unsent);
}

bool FillerThread::playbackIsCovered() const {
  const SampleTime time = std::max<SampleTime>(currentTime_->time(), 0);
  return filler_->reader().hasFilled({time, time + PLAYBACK_AHEAD});
}

bool FillerThread::continuesAt(SampleTime end) const {
  const BufferFiller::Reader& reader = filler_->reader();
  const juce::ScopedLock sl(reader.lock());
  return orv::util::firstEmptyRangeAfter(reader.filled(), reader.position(), reader.length())
             .begin == end;
}

void FillerThread::broadcast(Range<SampleTime> range) {
  // Gives up when the thread is asked to stop meanwhile.
  const orv::util::thread::MessageLock mml(this);
  if (mml.lockWasGained())
    orv::util::StateBroadcaster::instance().broadcast(range);
}

void FillerThread::setFillPositionOrJump() {
  BufferFiller::Reader& reader = filler_->reader();

  const SampleTime target = currentTime_->requestedTime();
  if (target >= 0) {
    // Until then the fill position stays where the jump request put it.
    if (reader.hasFilled({target, target + JUMP_WINDOW}))
      currentTime_->jumpToTime(target);
    return;
  }

  // The selection may come from records that do not know this track's length yet.
  const SampleTime length = reader.length();
  Range<SampleTime>::Vector selection;
  for (Range<SampleTime> r : currentTime_->timeSelection()) {
    r.begin = std::max<SampleTime>(r.begin, 0);
    r.end = std::min(r.end, length);
    if (r.begin < r.end)
      orv::util::mergeAtEnd(&selection, r);
  }

  const Range<SampleTime>::Vector gaps = orv::util::difference(selection, reader.filled());
  if (gaps.empty())
    return;  // the rest of the track follows from where the fill stands
  const Range<SampleTime>::Vector blocks =
      orv::util::getUnfilledBlocks(gaps, currentTime_->time(), length, orv::util::ONE_PASS);
  if (blocks.empty()) {
    LOG(ERROR) << "No fill list";
    return;
  }
  reader.setPosition(std::clamp<SampleTime>(blocks.front().begin, 0, length));
}

}  // namespace util
}  // namespace audio
}  // namespace orv
