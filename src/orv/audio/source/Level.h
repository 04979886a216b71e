#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

#include "orv/audio/source/Wrappy.h"

namespace orv {
namespace audio {
namespace source {

// The top of the playback chain below the transport: measures the RMS level of every block,
// channel by channel, and broadcasts the list (std::vector<float>, one float per channel)
// through the state broadcaster.
//
// The audio thread only measures: it leaves the latest list in a lock-free slot and wakes this
// source's own "Level" thread, which does the broadcasting. So the audio thread never
// allocates for a list nor waits for a listener, and a slow listener only makes lists be
// skipped (the latest always gets through).
//
// Every element below produces CHAIN_CHANNELS channels. An output with fewer (a mono device)
// gets the chain read into a buffer of its own and mixed down, so nothing below writes past
// the device's buffer.
//
// Threads: getNextAudioBlock and getLevel run on the audio thread; the rest on any other
// thread, none of them waiting for the audio thread.
class Level : public Wrappy {
 public:
  static constexpr int CHAIN_CHANNELS = 2;
  // Channels beyond this many are played but not measured.
  static constexpr int MAX_CHANNELS = 32;

  // Any thread; starts the "Level" thread.
  explicit Level(juce::PositionableAudioSource* source);
  ~Level() override;

  // The audio thread.
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;

  // The root mean square of the block's samples in `channel`; 0 for an empty block, a channel
  // that isn't there or a buffer marked clear.
  virtual float getLevel(const juce::AudioSourceChannelInfo& info, int channel) const;

  // Broadcasts zeros, one per channel of the last block (2 before any). It goes out after any
  // list still waiting, so a stopped meter falls to zero. Any thread.
  void clear();

  // Frames over which a stop fades the sound out.
  static constexpr int STOP_FADE = 256;

  // Asks for a stop: the next block is faded out over its first STOP_FADE frames and silent
  // after them, and from then on every block is silent and nothing is read of the chain, until
  // resume(). The transport's own fade-out is not enough: a stop that comes between its two
  // looks at whether it plays ends playback with a whole block that is not faded. A control
  // thread.
  void fadeOut();
  // The number of frames of the block that was faded out; 0 until it has been made.
  int fadedBlock() const;
  // Silent from the next block on, with no block faded out, and nothing read of the chain, until
  // resume(): for a stop while the device plays nothing. A fade-out asked for and not made yet
  // is not made; its block's length when it was. Any thread.
  int silence();
  // Reads the chain again. A control thread.
  void resume();

 private:
  class Sender;

  // Reads the chain through wide_ for an output narrower than the chain.
  void readNarrow(const juce::AudioSourceChannelInfo& info);

  // 0 while playing; FADE_ASKED until the next block; then that block's length; SILENT after a
  // stop with no block faded.
  static constexpr int FADE_ASKED = -1;
  static constexpr int SILENT = -2;
  std::atomic<int> fade_{0};
  std::atomic<int> channels_{CHAIN_CHANNELS};
  juce::AudioBuffer<float> wide_;
  std::unique_ptr<Sender> sender_;
};

}  // namespace source
}  // namespace audio
}  // namespace orv
