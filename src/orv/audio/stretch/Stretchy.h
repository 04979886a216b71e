#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "orv/audio/source/Wrappy.h"
#include "orv/audio/stretch/Implementation.h"
#include "orv/audio/stretch/ReadAhead.h"

namespace orv {
namespace audio {
namespace stretch {

// The playback chain's element for speed, pitch and sample-rate conversion. Positions and
// lengths above it are in output samples, those of the wrapped source in track samples.
//
// Everything below it works in stereo: a block with fewer channels is produced in a stereo
// buffer of its own and mixed down.
//
// Told to (readAhead()), it stretches a little ahead of the audio thread: seeks,
// resets, breaks from outside the reading thread and a new track's sample rate drop what was
// made ahead. A new speed or pitch while playing is offered what was made ahead at the old
// one (ReadAhead::cut): the stretcher takes it over from the frame after the audio thread's
// next block (or the one after, when that is due), and what it makes from there is joined in
// at the audio thread's next block, faded in over the frames made ahead, so that it is heard as
// soon as a start would be; when it cannot (just after a break or a seek),
// the change is heard once what was made ahead has played out, some 100 ms on. New output rates
// are heard then too, so that the stretcher's own fades still join them on without a skip.
//
// Lock order on the way of a change of speed or pitch: the player's lock, the read-ahead's
// produce lock (cut()), lock_ (the wrapper's), the implementation's lock_, then RubberBand's
// stretcherLock_. The audio thread only ever tries them.
class Stretchy : public source::Wrappy {
 public:
  // The implementation reads from `source`, which this object owns. Any thread.
  Stretchy(juce::PositionableAudioSource* source, std::unique_ptr<Implementation> implementation);
  ~Stretchy() override;

  // The audio thread, or whatever thread pulls a chain without a read-ahead.
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
  // A control thread (it waits for a block under way).
  void setNextReadPosition(juce::int64 position) override;
  juce::int64 getNextReadPosition() const override;
  // Any thread; on the one that pulls through the read-ahead it never waits.
  juce::int64 getTotalLength() const override;
  // Only while no block is being produced.
  void setSource(juce::PositionableAudioSource* source) override;

  Implementation* implementation() const { return implementation_.get(); }

  // The settings, passed to the implementation; control threads, which may wait for a chunk
  // under way. A new input rate drops what was made ahead.
  void setStretch(const Stretch& stretch);
  void setOutputSampleRate(SampleRate rate);
  void setMasterTune(double cents);
  void setInputSampleRate(SampleRate rate);

  // To be called after the source below was moved other than through this object (a seek or
  // a jump of the selection): the audio buffered from before is dropped. Any thread.
  void reset();
  // To be called from inside the source's getNextAudioBlock when the samples it is giving
  // break off at `offset` into that block (a wrap to the selection's first range, a gap
  // skipped): what came before is played out, then the stretcher goes on afresh. Called from
  // anywhere else it is reset().
  void sourceBreak(int offset);

  // From now on the blocks are stretched ahead on a thread of its own (see ReadAhead); for a
  // chain on a device, which pulls at the pace of playback. `ready` tells whether the input is
  // in memory (always, when not given). Call once, before the first block, on the thread that
  // built it.
  void readAhead(ReadAhead::Ready ready = {});
  // The thread stops stretching ahead until the next block is pulled; what it made is kept,
  // so that playback started again where it stopped runs on. A control thread, once the device
  // stopped pulling.
  void pauseReadAhead();
  // The thread starts stretching ahead again now, before the next block is pulled (see
  // ReadAhead::prime()). A control thread, before the device pulls again.
  void primeReadAhead();
  // Drops what was made ahead; the next block comes from where the source now is. Any thread.
  void flush();
  // The source's samples read so far whose output is not heard yet, in track samples: the
  // last `played` output frames given out (those a device holds), what the read-ahead's ring
  // holds and what the stretcher still owes, each through the time scale it was made at. How
  // far the sound heard lags behind the source's position. A control thread (it may wait for a
  // block under way); exact once the reading has paused.
  double unheardInput(int played) const;
  // Null unless reading ahead.
  const ReadAhead* ahead() const { return ahead_.get(); }

 private:
  // Fills a block of at least two channels, from the read-ahead or else at once.
  void fill(const juce::AudioSourceChannelInfo& info);
  // unheardInput(), read once.
  double unheardOnce(int played) const;
  // Fills a block of at least two channels, taking lock_.
  void produceLocked(const juce::AudioSourceChannelInfo& info);
  // Fills a block of at least two channels, with lock_ held.
  void produce(const juce::AudioSourceChannelInfo& info);
  // The total length, remembered in length_; with lock_ held.
  juce::int64 lengthLocked() const;
  // Makes a change of speed or pitch through `set`, offering it what was made ahead.
  void change(const std::function<void(Implementation::Offer*)>& set);

  std::unique_ptr<Implementation> implementation_;
  juce::AudioBuffer<float> stereo_;
  // The last block was passed through untouched.
  bool bypassed_ = false;
  // While bypassed: the frames passed through since the last break in them, where the source
  // stood after the last of them, and where in the block being passed a break came (-1: none).
  juce::int64 bypassRun_ = 0;
  juce::int64 bypassEnd_ = -1;
  int bypassBreak_ = -1;
  // What was made ahead, offered to a change; on the changing thread under the produce lock.
  juce::AudioBuffer<float> offered_;
  // Flushes asked for (seeks among them), and those the producing thread has seen: a block
  // begun before a flush is dropped, so a bypass is followed only within what runs on.
  std::atomic<unsigned> flushes_{0};
  unsigned flushesSeen_ = 0;
  // The thread producing a block just now, so that sourceBreak knows a break inside the
  // source's samples from a seek elsewhere.
  std::atomic<juce::Thread::ThreadID> producing_{nullptr};
  // The thread that pulls blocks through the read-ahead, and the total length it last saw.
  std::atomic<juce::Thread::ThreadID> puller_{nullptr};
  mutable std::atomic<juce::int64> length_{0};
  // Last: its thread produces through everything above.
  std::unique_ptr<ReadAhead> ahead_;
};

}  // namespace stretch
}  // namespace audio
}  // namespace orv
