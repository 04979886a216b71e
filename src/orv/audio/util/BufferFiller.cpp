#include "orv/audio/util/BufferFiller.h"

#include <glog/logging.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "orv/audio/format/AudioFormatManager.h"
#include "orv/base/Text.h"
#include "orv/data/Copy.h"
#include "orv/util/file/NativeFile.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/util/thread/MessageLock.h"

namespace orv {
namespace audio {
namespace util {

namespace {

using orv::util::Range;

constexpr SampleTime SAMPLES_PER_VALUE = CachedThumbnail::SOURCE_SAMPLES_PER_THUMBNAIL_SAMPLE;

// The cache file is the JUCE thumbnail's own save format: a header, then for every thumbnail
// sample and channel one minimum and one maximum byte. JUCE leaves the last 16 bytes of the
// header reserved; here they hold the exact length of the track and a checksum of the file,
// so that a cache of another track or a damaged one is never taken for the current track's.
//
//   0 "jatm"   4 samples per thumbnail sample (int32)   8 total samples (int64)
//  16 samples finished (int64)   24 thumbnail samples (int32)   28 channels (int32)
//  32 sample rate (int32)   36 track length (int64)   44 checksum (uint64)
constexpr int HEADER_BYTES = 52;
constexpr int LENGTH_OFFSET = 36;
constexpr int CHECKSUM_OFFSET = 44;
constexpr int BYTES_PER_VALUE = 2;

// A rate outside this has nothing to draw and would not survive the cache's integer field.
constexpr double MAXIMUM_SAMPLE_RATE = 10.0e6;

bool isUsableRate(double rate) {
  return std::isfinite(rate) && rate > 0.0 && rate <= MAXIMUM_SAMPLE_RATE;
}

// The number of thumbnail samples JUCE's thumbnail keeps for a track of `length` frames.
SampleTime thumbnailSamples(SampleTime length) { return 1 + length / SAMPLES_PER_VALUE; }

SampleTime roundUp(SampleTime n) {
  return (n + SAMPLES_PER_VALUE - 1) / SAMPLES_PER_VALUE * SAMPLES_PER_VALUE;
}

int32_t readInt(const char* p) { return static_cast<int32_t>(juce::ByteOrder::littleEndianInt(p)); }
int64_t readInt64(const char* p) {
  return static_cast<int64_t>(juce::ByteOrder::littleEndianInt64(p));
}
void writeInt64(char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i)
    p[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// FNV-1a over the whole file but its checksum field.
uint64_t checksum(const juce::MemoryBlock& data) {
  const auto* bytes = static_cast<const char*>(data.getData());
  if (data.getSize() < CHECKSUM_OFFSET + 8)
    return fnv1a(bytes, data.getSize());
  const uint64_t head = fnv1a(bytes, CHECKSUM_OFFSET);
  return fnv1a(bytes + CHECKSUM_OFFSET + 8, data.getSize() - CHECKSUM_OFFSET - 8, head);
}

// Whether `data` is a whole, undamaged cache of a stereo track of `length` frames at `rate`.
bool isCacheOf(const juce::MemoryBlock& data, SampleTime length, double rate) {
  const SampleTime count = thumbnailSamples(length);
  if (static_cast<SampleTime>(data.getSize()) !=
      HEADER_BYTES + count * BufferFiller::CHANNELS * BYTES_PER_VALUE)
    return false;
  const char* p = static_cast<const char*>(data.getData());
  if (std::string(p, 4) != "jatm" ||
      static_cast<uint64_t>(readInt64(p + CHECKSUM_OFFSET)) != checksum(data))
    return false;
  const int64_t total = readInt64(p + 8);
  const int64_t finished = readInt64(p + 16);
  // Whole thumbnail samples are added, so the thumbnail counts up to the end of the last one.
  return readInt(p + 4) == SAMPLES_PER_VALUE && total >= length && total <= roundUp(length) &&
         finished >= 0 && finished <= total && readInt(p + 24) == count &&
         readInt(p + 28) == BufferFiller::CHANNELS && readInt(p + 32) == static_cast<int>(rate) &&
         readInt64(p + LENGTH_OFFSET) == length;
}

// The thumbnail's save, straight into one block of its size: for an hour-long track that is
// megabytes, which a growing stream copied out at the end holds two to three times over. JUCE
// writes it two bytes at a time, over a million times for an hour, under the thumbnail's lock:
// each write here is a bounds check and two stores.
class ThumbnailBytes final : public juce::OutputStream {
 public:
  explicit ThumbnailBytes(size_t size) : data_(size, false) {}

  juce::MemoryBlock& data() {
    data_.setSize(size_, false);
    return data_;
  }

  bool write(const void* bytes, size_t n) override {
    if (n > data_.getSize() - size_)
      data_.ensureSize(std::max(data_.getSize() * 2, size_ + n), false);
    char* to = static_cast<char*>(data_.getData()) + size_;
    if (n == 2) {
      to[0] = static_cast<const char*>(bytes)[0];
      to[1] = static_cast<const char*>(bytes)[1];
    } else if (n > 0) {
      std::memcpy(to, bytes, n);
    }
    size_ += n;
    return true;
  }
  void flush() override {}
  juce::int64 getPosition() override { return static_cast<juce::int64>(size_); }
  bool setPosition(juce::int64) override { return false; }

 private:
  juce::MemoryBlock data_;
  size_t size_ = 0;
};

}  // namespace

const char* const BufferFiller::CACHE_FILE_NAME = "thumbnail.stream";

CachedThumbnail::CachedThumbnail()
    : thumbnail(SOURCE_SAMPLES_PER_THUMBNAIL_SAMPLE, *format::getReaderAudioFormatManager(),
                cache) {}

BufferFiller::BufferFiller()
    : thumbnail_(std::make_unique<CachedThumbnail>()),
      spare_(std::make_unique<CachedThumbnail>()),
      reader_(std::make_unique<Reader>()),
      blockBuffer_(CHANNELS, 1024),
      blockInfo_(&blockBuffer_, 0, 0),
      source_(reader_->makeSource()) {}

BufferFiller::~BufferFiller() = default;

juce::File BufferFiller::cacheFile() const {
  const juce::ScopedLock sl(lock_);
  return cacheFile_;
}

void BufferFiller::setReader(const orv::util::file::VirtualFile& file,
                             juce::AudioFormatReader* reader) {
  const juce::ScopedLock sl(lock_);
  cacheFile_ = orv::util::file::getShadowDirectory(file).getChildFile(CACHE_FILE_NAME);
  trackName_ = orv::util::file::getShownPath(file);
  trackFile_ = file.type() == orv::util::file::VirtualFile::CD || file.path_size() == 0
                   ? juce::File()
                   : orv::util::file::toRealFile(file);
  toldEndsEarly_ = false;
  openedLength_ = reader && reader->input ? reader->input->getTotalLength() : -1;
  const bool openedShort =
      reader && audio::format::claimedLength(*reader) > reader->lengthInSamples;

  // The store is sized first: it refuses lengths it cannot hold, and the thumbnail is made
  // only as long as the store, whatever the file claims.
  const double rate = reader ? reader->sampleRate : 0.0;
  {
    const orv::util::thread::MessageLock lock;
    reader_->setReader(reader);
  }
  const SampleTime length = reader_->length();

  // Nothing paints the spare thumbnail, nor adds to it.
  sampleRate_ = isUsableRate(rate) ? rate : 0.0;
  spare_->thumbnail.reset(CHANNELS, sampleRate_, length);
  spare_->complete = length > 0 && sampleRate_ > 0.0 && loadThumbnail(spare_.get(), length, rate);

  {
    const orv::util::thread::MessageLock lock;
    std::swap(thumbnail_, spare_);
    if (thumbnailSwap_)
      thumbnailSwap_(&thumbnail_->thumbnail);
  }
  // The old track's summary is not kept until the next switch.
  spare_->thumbnail.clear();
  spare_->complete = false;

  if (openedShort) {
    LOG(ERROR) << "The file of " << trackName_ << " holds less audio than it says";
    if (endsEarlyReporter_)
      endsEarlyReporter_(trackName_, Shortfall::WHEN_OPENED);
  }
}

void BufferFiller::setThumbnailSwap(ThumbnailSwap swap) {
  const juce::ScopedLock sl(lock_);
  thumbnailSwap_ = std::move(swap);
}

bool BufferFiller::loadThumbnail(CachedThumbnail* into, SampleTime length, double rate) {
  if (!cacheFile_.exists())
    return false;

  // Only a file of exactly the size of this track's thumbnail is read at all.
  const SampleTime size = HEADER_BYTES + thumbnailSamples(length) * CHANNELS * BYTES_PER_VALUE;
  juce::MemoryBlock data;
  bool usable = false;
  if (cacheFile_.existsAsFile() && cacheFile_.getSize() == size) {
    juce::FileInputStream in(cacheFile_);
    usable = in.openedOk() && in.readIntoMemoryBlock(data, size) == static_cast<size_t>(size) &&
             isCacheOf(data, length, rate);
  }
  juce::MemoryInputStream stream(data, false);
  if (!usable || !into->thumbnail.loadFrom(stream)) {
    LOG(ERROR) << "Couldn't load from " << cacheFile_.getFullPathName();
    into->thumbnail.reset(CHANNELS, rate, length);
    return false;
  }
  return into->thumbnail.isFullyLoaded();
}

void BufferFiller::setEndsEarlyReporter(EndsEarlyReporter reporter) {
  const juce::ScopedLock sl(lock_);
  endsEarlyReporter_ = std::move(reporter);
}

bool BufferFiller::endsEarly() const {
  if (toldEndsEarly_ || trackFile_ == juce::File())
    return false;
  struct stat status;
  return openedLength_ > 0 &&
         ::stat(orv::util::file::nativePath(trackFile_).c_str(), &status) == 0 &&
         juce::int64(status.st_size) < openedLength_;
}

void BufferFiller::tellEndsEarly() {
  toldEndsEarly_ = true;
  LOG(ERROR) << "The file of " << trackName_ << " was cut short while it was being read";
  if (endsEarlyReporter_)
    endsEarlyReporter_(trackName_, Shortfall::WHILE_READ);
}

orv::util::Range<SampleTime> BufferFiller::fillOnce(const std::function<bool()>& abandon) {
  const juce::ScopedLock sl(lock_);
  // Nothing is read past a cut: it would be silence, and JUCE's FLAC reader never comes back
  // from a read past the end of the stream.
  if (endsEarly())
    tellEndsEarly();
  SampleTime begin = 0;
  const SampleTime n = toldEndsEarly_ ? 0 : reader_->fillNextBlock(&begin);
  if (n > 0 && endsEarly())
    tellEndsEarly();
  if (n > 0) {
    const juce::ScopedLock tl(thumbnail_->lock);
    addToThumbnail(begin, begin + n);
    return {begin, begin + n};
  }
  finishThumbnail(abandon ? abandon : [] { return false; });
  const SampleTime position = reader_->position();
  return {position, position};
}

void BufferFiller::addToThumbnail(SampleTime begin, SampleTime end) {
  // A thumbnail sample is made from the frames of one whole stretch of SAMPLES_PER_VALUE, so
  // a block that begins or ends inside one brings in the rest of it too (frames not read yet
  // count as silence). Its value is then the same whatever order the blocks came in.
  begin = begin / SAMPLES_PER_VALUE * SAMPLES_PER_VALUE;
  end = std::min(roundUp(end), reader_->length());
  if (end <= begin)
    return;
  const int n = static_cast<int>(end - begin);
  blockBuffer_.setSize(CHANNELS, n, false, false, true);
  blockInfo_.startSample = 0;
  blockInfo_.numSamples = n;
  source_->setNextReadPosition(begin);
  source_->getNextAudioBlock(blockInfo_);
  thumbnail_->thumbnail.addBlock(begin, blockBuffer_, 0, n);
}

void BufferFiller::finishThumbnail(const std::function<bool()>& abandon) {
  const juce::ScopedLock tl(thumbnail_->lock);
  if (thumbnail_->complete)
    return;

  const SampleTime length = reader_->length();
  if (reader_->isFull()) {
    // The thumbnail counts itself finished only up to the first block that was added before
    // the blocks ahead of it, as happens when a jump or the selection is read first. Going
    // over the rest once more in order makes it complete, so that its cache loads as such.
    // What was added again stays: it changes no value of the thumbnail.
    for (SampleTime at = thumbnail_->thumbnail.getNumSamplesFinished(); at < length;
         at += Reader::BLOCK_SIZE) {
      if (abandon())
        return;
      addToThumbnail(at, std::min(length, at + Reader::BLOCK_SIZE));
    }
  } else {
    SampleTime filled = 0;
    for (const Range<SampleTime>& r : reader_->filled())
      filled += r.size();
    LOG(ERROR) << "Couldn't read " << length - filled << " of " << length << " samples of "
               << trackName_;
  }

  if (sampleRate_ > 0.0 && length > 0 && !saveThumbnail(abandon))
    return;
  thumbnail_->complete = true;
}

bool BufferFiller::saveThumbnail(const std::function<bool()>& abandon) {
  if (abandon())
    return false;
  // JUCE's thumbnail is saved under its own lock, which its painting takes too.
  ThumbnailBytes out(static_cast<size_t>(HEADER_BYTES + thumbnailSamples(reader_->length()) *
                                                            CHANNELS * BYTES_PER_VALUE));
  thumbnail_->thumbnail.saveTo(out);
  juce::MemoryBlock& data = out.data();
  if (abandon())
    return false;
  bool written = false;
  if (data.getSize() >= HEADER_BYTES) {
    char* p = static_cast<char*>(data.getData());
    writeInt64(p + LENGTH_OFFSET, static_cast<uint64_t>(reader_->length()));
    writeInt64(p + CHECKSUM_OFFSET, checksum(data));
    if (abandon())
      return false;
    // Written as the records are: to a temporary file, every write checked, that then
    // replaces the cache in one step, so that a full disk never leaves a cut-off cache. But
    // not synced to the disk: the fill thread ends after this, and a switch to another track
    // waits for that end. A cache lost or cut short in a system crash fails its size and
    // checksum at the next opening and is made again.
    written =
        copy::replaceFile(data.getData(), data.getSize(), cacheFile_, nullptr, copy::Sync::NONE);
  }
  if (!written)
    LOG(ERROR) << "Unable to write file " << cacheFile_.getFullPathName();
  return true;
}

}  // namespace util
}  // namespace audio
}  // namespace orv
