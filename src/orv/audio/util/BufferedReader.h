#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

#include "orv/audio/Frames.h"
#include "orv/base/SampleTime.h"
#include "orv/util/range/Fillable.h"

namespace orv {
namespace audio {
namespace util {

// The whole current track held in memory, filled block by block from its file reader.
//
// Locks: the Fillable's lock_ is taken before readerLock_, never after it. readerLock_ guards
// the file reader and the writing of the store, so that a new track never replaces them while
// a block is being read.
class BufferedReader : public orv::util::Fillable {
 public:
  ~BufferedReader() override;

  // Takes ownership of `reader` (which may be null) and sizes the store for it. Everything
  // filled before is forgotten. A reader whose length cannot be held is deleted, and the
  // store then has length 0.
  void setReader(juce::AudioFormatReader* reader);

  // A new source that plays the store from position 0; the caller owns it. The source must
  // not be used while setReader runs.
  virtual juce::PositionableAudioSource* makeSource() const = 0;

  // Sizes the store for a new track of n frames, none of them filled. False when the store
  // cannot be that long; the Fillable's length is then 0.
  virtual bool setLength(SampleTime n) = 0;

  // Whether a file reader is still held: it is dropped once the whole track is in memory.
  bool hasReader() const;

 protected:
  juce::CriticalSection readerLock_;
  std::unique_ptr<juce::AudioFormatReader> reader_;
};

// A BufferedReader that stores the track as frames of Channels samples of type Sample.
template <typename Sample, int Channels>
class BufferedReaderImpl : public BufferedReader {
 public:
  using Frame = InterleavedFrame<Sample, Channels>;

  // The most frames read from the file at once: whole units of marks.
  static constexpr SampleTime BLOCK_SIZE = 10240;
  static_assert(BLOCK_SIZE % Frames<Frame>::UNIT == 0, "blocks from a unit's start end at one");

  BufferedReaderImpl();

  juce::PositionableAudioSource* makeSource() const override;
  bool setLength(SampleTime n) override;

  // The track in memory. Only frames marked filled hold the track's samples; a frame is marked
  // once its whole unit is read.
  const Frames<Frame>& frames() const { return frames_; }

 protected:
  SampleTime doFillNextBlock(const orv::util::Range<SampleTime>& range) override;
  // The file is no longer needed once the track is in memory.
  void onFilled() override;

 private:
  Frames<Frame> frames_;
  // Where the file reader writes one block, channel after channel; integer readers write
  // into intBuffer_, floating-point readers into floatBuffer_.
  std::vector<int> intBuffer_;
  std::vector<float> floatBuffer_;
  int* intChannels_[Channels];
  float* floatChannels_[Channels];
};

extern template class BufferedReaderImpl<short, 2>;

}  // namespace util
}  // namespace audio
}  // namespace orv
