#include "orv/audio/util/BufferedReader.h"

#include <glog/logging.h>

#include <algorithm>

#include "orv/audio/source/FrameSource.h"

namespace orv {
namespace audio {
namespace util {

BufferedReader::~BufferedReader() = default;

void BufferedReader::setReader(juce::AudioFormatReader* reader) {
  const juce::ScopedLock sl(lock_);
  const juce::ScopedLock rl(readerLock_);
  reset();
  reader_.reset(reader);
  if (reader_ && !setLength(reader_->lengthInSamples))
    reader_.reset();
  if (!reader_)
    setLength(0);
}

bool BufferedReader::hasReader() const {
  const juce::ScopedLock rl(readerLock_);
  return reader_ != nullptr;
}

template <typename Sample, int Channels>
BufferedReaderImpl<Sample, Channels>::BufferedReaderImpl()
    : intBuffer_(Channels * BLOCK_SIZE), floatBuffer_(Channels * BLOCK_SIZE) {
  // A fill that starts at a seek fills the whole unit of marks there, so that the frames from
  // the seek on are marked as soon as they are read.
  alignment_ = Frames<Frame>::UNIT;
  for (int c = 0; c < Channels; ++c) {
    intChannels_[c] = intBuffer_.data() + c * BLOCK_SIZE;
    floatChannels_[c] = floatBuffer_.data() + c * BLOCK_SIZE;
  }
}

template <typename Sample, int Channels>
juce::PositionableAudioSource* BufferedReaderImpl<Sample, Channels>::makeSource() const {
  return new source::FrameSource<Sample, Channels>(&frames_);
}

template <typename Sample, int Channels>
bool BufferedReaderImpl<Sample, Channels>::setLength(SampleTime n) {
  const juce::ScopedLock sl(lock_);
  const juce::ScopedLock rl(readerLock_);
  // Whatever the storage holds belongs to an earlier track: storage grown for this one needs
  // none of it copied.
  if (n > frames_.allocated())
    frames_.setLength(0);
  const bool ok = frames_.setLength(n);
  frames_.clearFilled();
  length_ = ok ? n : 0;
  return ok;
}

template <typename Sample, int Channels>
SampleTime BufferedReaderImpl<Sample, Channels>::doFillNextBlock(
    const orv::util::Range<SampleTime>& range) {
  const juce::ScopedLock rl(readerLock_);
  if (!reader_) {
    LOG(ERROR) << "No reader!";
    return 0;
  }

  // The range was chosen against the store's length; it is cut to the store all the same,
  // since a new track may have been set since.
  const SampleTime begin = range.begin;
  const SampleTime n = std::min({range.size(), BLOCK_SIZE, frames_.length() - begin});
  const int fileChannels = static_cast<int>(reader_->numChannels);
  if (n <= 0 || begin < 0 || fileChannels <= 0)
    return 0;

  const bool isFloat = reader_->usesFloatingPointData;
  const int readChannels = std::min(fileChannels, Channels);
  const bool read =
      isFloat ? reader_->read(floatChannels_, readChannels, begin, static_cast<int>(n))
              : reader_->read(intChannels_, readChannels, begin, static_cast<int>(n), false);
  if (!read) {
    LOG(ERROR) << "Reader failed to read!";
    return 0;
  }

  // A mono file fills every channel with its one channel; a file with more channels gives
  // its first ones.
  Frame* out = frames_.frames() + begin;
  auto store = [&](const auto* in, auto convert) {
    for (int c = 0; c < Channels; ++c) {
      const auto* channel = in + (c % fileChannels) * BLOCK_SIZE;
      for (SampleTime i = 0; i < n; ++i)
        out[i].sample[c] = convert(channel[i]);
    }
  };
  if (isFloat)
    store(floatBuffer_.data(), shortFromFloat);
  else
    store(intBuffer_.data(), shortFromInt);
  frames_.markFilled(begin, begin + n);
  return n;
}

template <typename Sample, int Channels>
void BufferedReaderImpl<Sample, Channels>::onFilled() {
  const juce::ScopedLock rl(readerLock_);
  reader_.reset();
}

template class BufferedReaderImpl<short, 2>;

}  // namespace util
}  // namespace audio
}  // namespace orv
