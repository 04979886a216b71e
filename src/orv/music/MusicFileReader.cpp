#include "orv/music/MusicFileReader.h"

#include <glog/logging.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "orv/audio/format/AudioFormatManager.h"
#include "orv/audio/format/mpg123/Genre.h"
#include "orv/base/Text.h"
#include "orv/data/Proto.h"
#include "orv/data/proto/FieldOps.h"
#include "orv/util/cd/CD.h"
#include "orv/util/cd/CDDB.h"
#include "orv/util/file/NativeFile.h"
#include "orv/util/file/RegularFile.h"
#include "orv/util/file/VirtualFile.h"

namespace orv {
namespace music {

const Trans t_FILE_TOO_SMALL("Your File Was Too Small.", __FILE__, __LINE__);
const Trans t_FILE_TOO_SMALL_FULL(
    "Sorry, the file you tried to %s has a length of less than one second.", __FILE__, __LINE__);

namespace {

using util::file::VirtualFile;

const Trans t_CANT_CREATE_TRACK("Can't create track for %s.", __FILE__, __LINE__);
const Trans t_COULDNT_OPEN_TRACK("Couldn't Open CD Track.", __FILE__, __LINE__);
const Trans t_COULDNT_OPEN_TRACK_FULL("Couldn't open track on CD - perhaps you ejected it?",
                                      __FILE__, __LINE__);
const Trans t_ERROR_WAS("Error was", __FILE__, __LINE__);
const Trans t_FILE_NOT_EXIST("Can't Find File", __FILE__, __LINE__);
const Trans t_FILE_NOT_EXIST_FULL(
    "Sorry, we couldn't find the file %s.  Perhaps you deleted it, or perhaps it's on a drive "
    "that isn't currently mounted.",
    __FILE__, __LINE__);
const Trans t_THE_FULL_PATH("The full path was: %s", __FILE__, __LINE__);
const Trans t_COULDNT_OPEN_FILE("Couldn't Open Your File.", __FILE__, __LINE__);
const Trans t_COULDNT_OPEN_FILE_FULL("Sorry, the program couldn't open your file %s.", __FILE__,
                                     __LINE__);
const Trans t_WRONG_FORMAT(
    "Either it wasn't in the right format, it's corrupted, or the programmer made a mistake.",
    __FILE__, __LINE__);
const Trans t_NOT_REGULAR_FILE(
    "It is not an ordinary file but a named pipe, a device or a socket, which can't be played.",
    __FILE__, __LINE__);
const Trans t_FOLDER_NOT_FILE("It is not an ordinary file but a folder, which can't be played.",
                              __FILE__, __LINE__);
const Trans t_EMPTY_FILE("Your File Was Empty.", __FILE__, __LINE__);
const Trans t_EMPTY_FILE_FULL("Sorry, the file you tried to open, %s has a length of zero.",
                              __FILE__, __LINE__);
// The verb in t_FILE_TOO_SMALL_FULL.
const Trans t_OPEN("open", __FILE__, __LINE__);

bool isEmpty(const Metadata& metadata) { return data::equals(metadata, Metadata()); }

// Whether the track has a Metadata record of its own: one read from its file when the record
// was made, or one stored since, by an earlier opening or by the user. Only a track without
// one takes its tags, so that tags never overwrite what the user wrote.
bool hasStoredRecord(data::Data* record) {
  if (record->fileReadSuccess())
    return true;
  const data::Reader<Metadata> reader(record);
  return (reader.get() && !isEmpty(*reader)) || record->getFile().existsAsFile();
}

// A CD track's number as written in its path: leading digits, 0 when there are none. Numbers
// far beyond any track are cut, which changes nothing: no disc has such a track.
int trackNumber(const std::string& text) {
  const long n = std::strtol(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp(n, -1L, 1000L));
}

// Where the album keeps CD track `number` (1 for the first audio track): the CD database has an
// entry for every track on the disc, data tracks included. -1 when the disc has no such track.
int albumIndex(const util::cd::CDReader& cd, int number) {
  for (int i = 0, audio = 0; number > 0 && i < cd.getNumTracks(); ++i)
    if (cd.isTrackAudio(i) && ++audio == number)
      return i;
  return -1;
}

// The metadata of the album's track `index`: the album's, with the track's own fields over it
// when the album has that track.
Metadata albumMetadata(const Album& album, int index) {
  Metadata metadata = album.album();
  if (index >= 0 && album.track_size() > index)
    metadata.MergeFrom(album.track(index));
  return metadata;
}

// A genre frame's text cleaned genre by genre, so that every number becomes a name: an ID3v2.4
// frame may hold several genres, which the MP3 reader joins with "; ".
std::string cleanGenres(const std::string& text) {
  const std::string separator = "; ";
  std::string result;
  for (size_t begin = 0;;) {
    const size_t end = text.find(separator, begin);
    result += audio::format::mpg123::cleanGenre(text.substr(begin, end - begin));
    if (end == std::string::npos)
      return result;
    result += separator;
    begin = end + separator.size();
  }
}

void fillFromTags(const juce::StringPairArray& tags, Metadata* metadata) {
  std::string albumArtist;
  const auto& keys = tags.getAllKeys();
  const auto& values = tags.getAllValues();
  for (int i = 0; i < keys.size(); ++i) {
    const juce::String& key = keys[i];
    const std::string value = values[i].toStdString();
    if (key == "TALB")
      metadata->set_album_title(value);
    else if (key == "TCON")
      metadata->set_genre(cleanGenres(value));
    else if (key == "TDRC")
      metadata->set_year(value);
    else if (key == "TIT2")
      metadata->set_track_title(value);
    else if (key == "TPE1")
      metadata->set_artist(value);
    else if (key == "TPE2")
      albumArtist = value;
    else if (key == "TRCK")
      metadata->set_track_number(value);
  }
  if (metadata->artist().empty())
    metadata->set_artist(albumArtist);
}

// Stores `metadata` as the track's record unless it is empty or the track has a record by now.
// The check and the store happen under the record's lock.
void storeIfStillUnset(const VirtualFile& track, const Metadata& metadata) {
  if (isEmpty(metadata))
    return;
  data::Data* record = data::getData<Metadata>(track);
  if (!record)
    return;
  const data::Reader<Metadata> lock(record);
  if (hasStoredRecord(record))
    LOG(INFO) << "Keeping the track's own metadata over its CD's album: " << record->key();
  else
    data::setProto(metadata, record, data::NOT_UNDOABLE);
}

// The album lookups of CD tracks opened on the message thread, one at most per track.
//
// A lookup stores its album through a gate, which stopAll closes: once it has returned, no
// lookup of before touches a record, even one that ends later. Stopping waits a bounded time;
// a lookup that is still connecting then (a connection can't be broken off) is left to end by
// itself, and is counted as still running until it has.
class AlbumLookups {
 public:
  // Never deleted: at exit a lookup left connecting must not be waited for.
  static AlbumLookups& instance() {
    static AlbumLookups* const lookups = new AlbumLookups;
    return *lookups;
  }

  void start(const VirtualFile& track, const std::string& recordKey, int index,
             const juce::Array<int>& trackOffsets) {
    const juce::ScopedLock sl(lock_);
    // Lookups that have finished go; they are not running, so this doesn't wait.
    lookups_.erase(std::remove_if(lookups_.begin(), lookups_.end(),
                                  [](const Entry& e) { return !e.lookup->isThreadRunning(); }),
                   lookups_.end());
    for (const auto& entry : lookups_)
      if (entry.recordKey == recordKey)
        return;

    auto lookup = std::make_unique<util::cd::AlbumLookup>(
        track, trackOffsets, [gate = gate_, track, index](const Album& album) {
          const std::lock_guard<std::mutex> hold(gate->lock);
          if (gate->open)
            storeIfStillUnset(track, albumMetadata(album, index));
        });
    lookup->startThread(juce::Thread::Priority::low);
    lookups_.push_back({recordKey, std::move(lookup)});
  }

  void stopAll(int timeoutMs) {
    std::vector<Entry> stopping;
    std::shared_ptr<Gate> gate;
    {
      const juce::ScopedLock sl(lock_);
      stopping.swap(lookups_);
      gate = std::exchange(gate_, std::make_shared<Gate>());
    }
    for (const auto& entry : stopping)
      entry.lookup->signalThreadShouldExit();
    const juce::uint32 deadline = juce::Time::getMillisecondCounter() + juce::uint32(timeoutMs);
    for (const auto& entry : stopping) {
      const int left = int(deadline - juce::Time::getMillisecondCounter());
      entry.lookup->waitForThreadToExit(std::max(left, 0));
    }
    {
      // Waits for an album being stored just now.
      const std::lock_guard<std::mutex> hold(gate->lock);
      gate->open = false;
    }
    const juce::ScopedLock sl(lock_);
    for (auto& entry : stopping) {
      if (entry.lookup->isThreadRunning()) {
        LOG(WARNING) << "A CD album lookup is still connecting; it ends by itself and stores "
                        "nothing: "
                     << entry.recordKey;
        abandoned_.push_back(std::move(entry.lookup));
      }
    }
    // Those that have ended since go; deleting a lookup that doesn't run doesn't wait.
    abandoned_.erase(std::remove_if(abandoned_.begin(), abandoned_.end(),
                                    [](const auto& lookup) { return !lookup->isThreadRunning(); }),
                     abandoned_.end());
    stopping.clear();
  }

  int running() const {
    const juce::ScopedLock sl(lock_);
    int count = 0;
    for (const auto& entry : lookups_)
      count += entry.lookup->isThreadRunning() ? 1 : 0;
    for (const auto& lookup : abandoned_)
      count += lookup->isThreadRunning() ? 1 : 0;
    return count;
  }

 private:
  struct Entry {
    std::string recordKey;
    std::unique_ptr<util::cd::AlbumLookup> lookup;
  };
  struct Gate {
    std::mutex lock;
    bool open = true;
  };

  juce::CriticalSection lock_;
  std::vector<Entry> lookups_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  // Stopped lookups that were still connecting, kept until they end.
  std::vector<std::unique_ptr<util::cd::AlbumLookup>> abandoned_;
};

}  // namespace

MusicFileReader::MusicFileReader(const VirtualFile& file) {
  if (file.path_size() == 0) {
    errorTitle_ = fillPlaceholders(t_CANT_CREATE_TRACK, {toJuce(file.ShortDebugString())});
    errorDetails_ = errorTitle_;
    LOG(ERROR) << errorTitle_;
    return;
  }

  data::Data* record = data::getData<Metadata>(file);
  const bool wanted = record && !hasStoredRecord(record);
  Metadata gathered;

  // Set when the CD's album has to be looked up off the message thread.
  bool lookUpLater = false;
  int index = -1;
  juce::Array<int> trackOffsets;

  if (file.type() == VirtualFile::CD) {
    const juce::String key = toJuce(file.volume_name());
    const int number = trackNumber(file.path(0));
    juce::String lookupError;
    if (wanted) {
      if (const auto cd = util::cd::getAudioCDReader(key, &lookupError)) {
        trackOffsets = cd->getTrackOffsets();
        // A network lookup would hold up the user interface for as long as the server takes.
        const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        Album album;
        if (!onMessageThread || util::cd::getAlbumCacheFile(file).existsAsFile())
          album = util::cd::getCachedAlbum(file, trackOffsets);
        lookUpLater = onMessageThread && album.ByteSizeLong() == 0;
        index = albumIndex(*cd, number);
        gathered = albumMetadata(album, index);
      }
    }
    reader_ = util::cd::createCDTrackReader(key, number - 1);
    if (!reader_) {
      errorTitle_ = t_COULDNT_OPEN_TRACK;
      errorDetails_ = juce::String(t_COULDNT_OPEN_TRACK_FULL) + "\n" + juce::String(t_ERROR_WAS) +
                      ": " + lookupError;
    }
  } else {
    const juce::File real = util::file::toRealFile(file);
    const juce::String name = util::file::getShownPath(file);
    if (!util::file::existsAtAll(real)) {
      errorTitle_ = t_FILE_NOT_EXIST;
      errorDetails_ = fillPlaceholders(
          juce::String(t_FILE_NOT_EXIST_FULL) + "\n" + juce::String(t_THE_FULL_PATH),
          {shown(toJuce(file.path(file.path_size() - 1))), name});
    } else if (!util::file::isRegularFile(real)) {
      // Something is there, but nothing that plays: it is not opened at all, since a pipe or
      // a device would hold up the open or the reads.
      errorTitle_ = t_COULDNT_OPEN_FILE;
      errorDetails_ =
          fillPlaceholders(t_COULDNT_OPEN_FILE_FULL, {name}) + "\n" +
          juce::String(util::file::isDirectory(real) ? t_FOLDER_NOT_FILE : t_NOT_REGULAR_FILE);
      LOG(ERROR) << "Couldn't open " << real.getFullPathName() << ": "
                 << util::file::notRegularFileReason();
    } else {
      juce::String reason;
      reader_.reset(audio::format::openReader(real, &reason));
      if (wanted && reader_)
        fillFromTags(reader_->metadataValues, &gathered);
      errorTitle_ = t_COULDNT_OPEN_FILE;
      errorDetails_ = fillPlaceholders(t_COULDNT_OPEN_FILE_FULL, {name}) + "\n";
      if (reason == util::file::notRegularFileReason())
        errorDetails_ += juce::String(t_NOT_REGULAR_FILE);
      else if (reason.isNotEmpty())
        errorDetails_ += juce::String(t_ERROR_WAS) + ": " + reason;
      else
        errorDetails_ += juce::String(t_WRONG_FORMAT);
      if (reason.isNotEmpty())
        LOG(ERROR) << "Couldn't open " << real.getFullPathName() << ": " << reason;
    }
  }

  if (reader_) {
    const juce::String name = util::file::getShownPath(file);
    if (reader_->lengthInSamples == 0) {
      errorTitle_ = t_EMPTY_FILE;
      errorDetails_ = fillPlaceholders(t_EMPTY_FILE_FULL, {name});
      reader_.reset();
    } else if (reader_->lengthInSamples <
               static_cast<juce::int64>(audio::MINIMUM_FILE_SIZE * reader_->sampleRate)) {
      errorTitle_ = t_FILE_TOO_SMALL;
      errorDetails_ =
          fillPlaceholders(t_FILE_TOO_SMALL_FULL, {juce::String(t_OPEN) + ", " + name + ", "});
      reader_.reset();
    }
  }

  if (reader_ && wanted) {
    if (!isEmpty(gathered))
      data::setProto(gathered, record, data::NOT_UNDOABLE);
    if (lookUpLater)
      AlbumLookups::instance().start(file, record->key(), index, trackOffsets);
  }
}

MusicFileReader::~MusicFileReader() = default;

std::string shownTag(const std::string& tag) { return boundedText(tag, MAX_SHOWN_TAG_LENGTH); }

std::string getTitle(const Metadata& metadata) {
  std::string title;
  if (metadata.has_track_title())
    title = "\"" + shownTag(metadata.track_title()) + "\"";
  if (metadata.has_album_title()) {
    const std::string album = shownTag(metadata.album_title());
    title = title.empty() ? album : title + " - " + album;
  }
  if (metadata.has_artist() && !title.empty())
    title += " (" + shownTag(metadata.artist()) + ")";
  return title;
}

void stopAlbumLookups(int timeoutMs) { AlbumLookups::instance().stopAll(timeoutMs); }

int runningAlbumLookups() { return AlbumLookups::instance().running(); }

}  // namespace music
}  // namespace orv
