#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>

#include "orv/audio/util/BufferedReader.h"
#include "orv/base/SampleTime.h"
#include "orv/util/file/VirtualFile.pb.h"
#include "orv/util/range/Range.h"

namespace orv {
namespace audio {
namespace util {

// The waveform summary of the current track, and whether its cache file is complete.
struct CachedThumbnail {
  // Frames of the track summed up in one thumbnail sample.
  static constexpr int SOURCE_SAMPLES_PER_THUMBNAIL_SAMPLE = 256;

  CachedThumbnail();

  // The cache file already holds a complete thumbnail of this track, or has been written
  // for it.
  bool complete = false;
  juce::AudioThumbnailCache cache{1};
  juce::AudioThumbnail thumbnail;
  // Held while a block is added or the thumbnail is saved.
  juce::CriticalSection lock;
};

// Owns the current track in memory and its waveform thumbnail, and reads the track from its
// file one block at a time.
//
// The thumbnail of a track is kept in "thumbnail.stream" in the track's data directory, so
// that the whole waveform can be drawn at once when the track is opened again. It is written
// once the whole track has been read, unless a complete one was loaded.
//
// Locks: lock_ is taken first, by setReader and fillOnce. The reader's lock may be taken
// while the thumbnail's is held, never the other way round.
class BufferFiller {
 public:
  using Reader = BufferedReaderImpl<short, 2>;

  static constexpr int CHANNELS = 2;
  static const char* const CACHE_FILE_NAME;

  BufferFiller();
  virtual ~BufferFiller();
  BufferFiller(const BufferFiller&) = delete;
  BufferFiller& operator=(const BufferFiller&) = delete;

  // Makes `reader` the current track, which `file` names; the reader passes to the track in
  // memory, which sizes itself for it with nothing filled. The thumbnail starts from the
  // track's cache file when that matches the track, else empty. Not to be called while the
  // fill thread runs.
  //
  // The track in memory is switched, and the new thumbnail put in place of the old, under the
  // message-manager lock: the message thread sees the old track or the new one whole. The new
  // thumbnail is made and loaded beside the one shown, with that lock free: for an hour-long
  // track that is megabytes of new memory, and a file of them.
  void setReader(const orv::util::file::VirtualFile& file, juce::AudioFormatReader* reader);

  // Called by setReader with the new track's thumbnail as it takes the old one's place, under
  // the message-manager lock. The old one is not used after it.
  using ThumbnailSwap = std::function<void(juce::AudioThumbnail* shown)>;
  void setThumbnailSwap(ThumbnailSwap swap);

  // Reads the next block of the track into memory and adds it to the thumbnail. Returns the
  // range that was read, or an empty range once nothing more can be read: the whole track is
  // in memory, or a block could not be read. At the first empty fill the thumbnail is
  // completed and written to the cache file, unless the cache already holds it.
  //
  // `abandon`, when given, is asked between the steps of that completion, which for an hour-long
  // track takes tens of milliseconds: once it says so, the thumbnail is left as it is and the
  // cache file is not written (nor touched), and the next empty fill completes them.
  orv::util::Range<SampleTime> fillOnce(const std::function<bool()>& abandon = {});

  // The track in memory.
  Reader& reader() { return *reader_; }
  const Reader& reader() const { return *reader_; }

  // The waveform summary of the track; another object after each setReader.
  juce::AudioThumbnail& thumbnail() { return thumbnail_->thumbnail; }

  // The cache file of the current track.
  juce::File cacheFile() const;

  // How a track's file was found to hold less audio than it says.
  enum class Shortfall {
    // Its file turned out shorter than it was when it was opened (cut while it was being
    // read). Nothing more of it is read then: what was not read yet plays as silence.
    WHILE_READ,
    // Its file was short already when it was opened (a FLAC file cut short): the track is as
    // long as what the file holds.
    WHEN_OPENED,
  };

  // Called once per track and shortfall, with the track's name as the user knows it: for
  // WHILE_READ on the filling thread, for WHEN_OPENED by setReader.
  using EndsEarlyReporter = std::function<void(const juce::String& name, Shortfall shortfall)>;
  void setEndsEarlyReporter(EndsEarlyReporter reporter);

 private:
  // Adds frames [begin, end) of the store to the thumbnail, widened to whole thumbnail
  // samples. With the thumbnail's lock held.
  void addToThumbnail(SampleTime begin, SampleTime end);
  // The first empty fill: completes the thumbnail and writes it to the cache file, unless
  // `abandon` (never empty) says so meanwhile.
  void finishThumbnail(const std::function<bool()>& abandon);
  // Loads the cache file into `into` if it holds a thumbnail of a track of `length` frames at
  // `sampleRate`; true when the loaded one is complete.
  bool loadThumbnail(CachedThumbnail* into, SampleTime length, double sampleRate);
  // False when abandoned before the write.
  bool saveThumbnail(const std::function<bool()>& abandon);
  // Whether the track's file is shorter now than when its reader opened it, and not told yet.
  bool endsEarly() const;
  // Tells the reporter, once; no block is read after it.
  void tellEndsEarly();

  juce::CriticalSection lock_;
  // The thumbnail of the current track, and the one the next track's is made in.
  std::unique_ptr<CachedThumbnail> thumbnail_;
  std::unique_ptr<CachedThumbnail> spare_;
  ThumbnailSwap thumbnailSwap_;
  std::unique_ptr<Reader> reader_;
  juce::File cacheFile_;
  // The track's file, for messages.
  juce::String trackName_;
  // The track's file on disk (none for a CD track), and whether it has been found cut short.
  juce::File trackFile_;
  bool toldEndsEarly_ = false;
  // The length of the reader's stream when it was opened, in bytes; -1 when not known.
  juce::int64 openedLength_ = -1;
  EndsEarlyReporter endsEarlyReporter_;
  // The sample rate the thumbnail was made for; 0 when the track's is unusable.
  double sampleRate_ = 0.0;
  juce::AudioBuffer<float> blockBuffer_;
  juce::AudioSourceChannelInfo blockInfo_;
  // Converts the frames of a block to float for the thumbnail.
  std::unique_ptr<juce::PositionableAudioSource> source_;
};

}  // namespace util
}  // namespace audio
}  // namespace orv
