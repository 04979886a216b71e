#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

#include "orv/audio/AudioSettings.pb.h"
#include "orv/audio/PlayState.pb.h"
#include "orv/audio/source/Discontinuity.h"
#include "orv/audio/source/Level.h"
#include "orv/audio/source/Stereo.pb.h"
#include "orv/audio/source/TimedSourcePlayer.h"
#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/audio/transport/State.h"
#include "orv/audio/util/Gain.pb.h"
#include "orv/base/SampleTime.h"
#include "orv/data/DataListener.h"
#include "orv/util/Broadcaster.h"
#include "orv/util/Subscription.h"
#include "orv/widget/waveform/Viewport.pb.h"

namespace orv {
namespace audio {

class Device;

namespace stretch {
class Stretchy;
}  // namespace stretch

namespace source {

class Selection;
class Stereo;
class Timer;

// Owns the playback chain and connects it to the audio device and to the records that set it.
// From the device down to the track:
//
//   TimedSourcePlayer         the device's callback; applies the gain, reports late blocks
//   juce::AudioTransportSource start and stop
//   Level                     measures and broadcasts levels
//   Stereo                    stereo processing
//   Stretchy (RubberBand)     speed, pitch and sample-rate conversion; on a device, made some
//                             100 ms ahead on a thread of its own
//   Selection                 only the selected segments
//   Timer                     position tracking
//   the track in memory       set by the owner with timer()->setSource
//
// Above the stretcher positions are in output samples, below it in track samples. Every break
// in the selection's samples (a seek, a gap skipped, a wrap) makes the stretcher start afresh.
//
// Two positions, in track samples. The read position (selection()->getNextReadPosition()) is
// where the chain reads next: seeks, clicks and jumps set it. While playing it runs ahead of the
// sound by what the read-ahead, the stretcher and the device hold. The heard position
// (heardPosition()) is the sample being heard now: everything that means where the music is
// takes it (a loop point added, the cursor, the time shown and broadcast, the place stored, a
// jump from the current place). Stopped, the two are the same: a stop moves the read position
// back to the last sample heard.
//
// Start and stop open and close the level (the transport, once started, plays on): a stop fades
// the next block out and reads nothing more. The record listeners run on the update thread under
// the message-manager lock and the output-rate listener on the message thread; none of them
// waits for the audio thread, but for a stop while the device runs, which waits for its faded
// block, a device block or two at most: a device that plays nothing (lost, or stalled) is not
// waited for.
//
// Lock order on the way of a change: lock_, then the read-ahead's produce lock, then the
// stretcher element's own, the implementation's and the stretchers' (see Stretchy).
class Player : public data::DataListener<AudioSettings>,
               public data::DataListener<Gain>,
               public data::DataListener<PlayState>,
               public data::DataListener<StereoProto>,
               public data::DataListener<stretch::Stretch>,
               public data::DataListener<widget::waveform::Viewport>,
               public orv::util::Listener<SampleRate> {
 public:
  // Builds the chain, stopped, with the stretcher at `device`'s rate, and plays it through
  // `device`, which must outlive the player. With no device the chain is built at the output
  // sample rate and plays nowhere; it can still be pulled through level(). The stretcher is
  // built for tracks at `inputRate` (the default rate when it is not a usable one), so that a
  // track at that rate needs no other. Building it takes a while (Rubber Band's set-up): any
  // thread may, and the player then plays and takes records on theirs. With IN_BACKGROUND the
  // stretcher is built on a thread of its own and the player is made at once: until the
  // stretcher is in, a track at its own speed and pitch plays through the bypass, and one that
  // needs stretching waits for it in silence.
  enum class Stretchers { NOW, IN_BACKGROUND };
  explicit Player(Device* device, SampleRate inputRate = 0,
                  Stretchers stretchers = Stretchers::NOW);
  ~Player() override;

  // For a player made after the current track was opened: its records (the track's and the
  // program-wide ones) are delivered now, as a track switch would have. The play state waits
  // for openTrack().
  void initialiseLate();

  // The track whose play state playback follows. A switch (or a quit) lets the current track
  // go: leaveTrack() stops playback, and from then on no play state reaches it; what the old
  // track's record still delivers (the place and the play state the switch stores for its next
  // open) belongs to a track no longer played. Once the new track's records are bound,
  // openTrack() puts it in place: its stored play state, delivered from the store now,
  // restores where the track was left and whether it plays. Both under the message-manager
  // lock, as the record deliveries run, so that no play state is half delivered meanwhile.
  void leaveTrack();
  void openTrack();

  // The master tune; changes of a millionth of a cent or less are ignored.
  void operator()(const AudioSettings& settings) override;
  // The output sample rate: a new rate rebuilds the stretcher.
  void operator()(SampleRate rate) override;
  // Silence when muted, else the dim level when dimmed, else the level times the gain (dB).
  void operator()(const Gain& gain) override;
  // The play state a track is put in place with (the first delivery after openTrack) restores
  // the place it was left at: playing starts from `time` (track samples) when it is given, and a
  // start at the time where the track already stands goes on without a seek. Every later change
  // of the record only starts or stops playback where the track stands: the time stored there
  // is where the track was left, not where the musician has moved it since. Without a track in
  // place a play state does nothing.
  void operator()(const PlayState& state) override;
  void operator()(const StereoProto& stereo) override;
  void operator()(const stretch::Stretch& stretch) override;
  // Plays the selected segments, or the whole track when none is selected (or the loop points
  // don't know the track's length); the loop points' sample rate is the track's.
  void operator()(const widget::waveform::Viewport& viewport) override;

  // Starts or stops playback; a change is broadcast through the state broadcaster and the
  // level meters fall to zero. Asking for the state already in force does nothing. A stop
  // moves the play position back to the last sample heard, so that the position shown, stored
  // and played from next is that one: what the read-ahead and the stretcher held, and what
  // the fade-out dropped of the last block, is made afresh by the next start, whose first frames
  // are made at once, before the device's next block (see stretch::ReadAhead::prime()). A
  // control thread.
  void setState(transport::State state);
  // Any thread.
  transport::State state() const;

  // The track sample being heard now (see above): while playing, the read position taken back
  // through the selection (across a wrap or a gap) over what the read-ahead and the stretcher
  // hold and what the device was given and has not played, each part through the speed it was
  // made at (across a speed change), but never to before where this play or the last seek began;
  // stopped, the read position. Any thread but the audio thread; it may wait a moment for the
  // read-ahead's worker to finish a chunk.
  SampleTime heardPosition() const;

  // Held while the selection and the stretch settings change, so that a copy of them taken
  // under it (audio export's) is of one moment.
  juce::CriticalSection& lock() { return lock_; }

  juce::AudioTransportSource& transport() { return transport_; }
  juce::AudioSourcePlayer& sourcePlayer() { return sourcePlayer_; }
  Timer* timer() const { return timer_; }
  Selection* selection() const { return selection_; }
  stretch::Stretchy* stretchy() const { return stretchy_; }
  Stereo* stereo() const { return stereo_; }
  Level* level() { return &level_; }

 private:
  // Fades the sound out in the chain's next block, which the device plays to its end, and
  // reads nothing more; the length of that block, or 0 when none was made (no device running,
  // or it made no block in time).
  int fadeOut();
  // Moves the play position back over what was read from the track and not heard, given the
  // length of the faded-out block; once the level and the read-ahead have stopped.
  void backToHeard(int faded);
  // The track sample `unheard` track samples before the read position, through the selection,
  // going back no further than the frames read since the selection's count stood at `since`.
  SampleTime behindRead(double unheard, SampleTime since) const;
  // The selection's count of frames read when this play, or the last seek, began.
  SampleTime playedSince() const;

  // Tells the stretcher of every break in the selection's samples.
  class Breaks : public orv::util::Listener<Discontinuity> {
   public:
    explicit Breaks(stretch::Stretchy* stretchy) : stretchy_(stretchy) {}
    void operator()(Discontinuity d) override;

   private:
    stretch::Stretchy* const stretchy_;
    orv::util::Subscription<orv::util::Listener<Discontinuity>> subscription_{this};
  };

  juce::CriticalSection lock_;
  juce::AudioTransportSource transport_;
  TimedSourcePlayer sourcePlayer_;
  Device* const device_;
  // Each is owned by the element above it; the level owns them all.
  Timer* const timer_;
  Selection* const selection_;
  stretch::Stretchy* const stretchy_;
  Stereo* const stereo_;
  Level level_;
  Breaks breaks_;
  std::atomic<bool> running_{false};
  // The selection's count of frames read at the last start.
  std::atomic<SampleTime> startMark_{0};
  // Whether a track is in place for the play state (see leaveTrack): none, one whose play state
  // is about to be delivered, or one in place.
  enum class Track { NONE, OPENING, IN_PLACE };
  std::atomic<Track> track_{Track::NONE};
  // Last: records and rates arrive on other threads.
  orv::util::Subscription<
      data::DataListener<AudioSettings>, data::DataListener<Gain>, data::DataListener<PlayState>,
      data::DataListener<StereoProto>, data::DataListener<stretch::Stretch>,
      data::DataListener<widget::waveform::Viewport>, orv::util::Listener<SampleRate>>
      subscription_{this};

  JUCE_DECLARE_NON_COPYABLE(Player)
};

}  // namespace source
}  // namespace audio
}  // namespace orv
