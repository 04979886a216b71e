#pragma once

// Opening a track, a file on a disk or a track of an audio CD, as a juce::AudioFormatReader,
// with the two texts that explain to the user why it couldn't be opened; filling the track's
// Metadata record from the file's tags or the CD's album the first time the track opens; and
// the one-line title of a Metadata record.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

#include "orv/base/Trans.h"
#include "orv/music/Metadata.pb.h"
#include "orv/util/file/VirtualFile.pb.h"

namespace orv {
namespace audio {

// The shortest track accepted, in seconds.
constexpr double MINIMUM_FILE_SIZE = 1.0;

}  // namespace audio

namespace music {

// Also shown when an export would be too short; the argument is "open, <file>, " or "save".
extern const Trans t_FILE_TOO_SMALL;
extern const Trans t_FILE_TOO_SMALL_FULL;

// One opening of a track, done by the constructor. A CD track is a virtual file of type CD
// whose volume name is the CD key and whose first path element is the track's number among
// the CD's audio tracks, 1 for the first.
//
// When the track has no Metadata record of its own yet, the file's tags (or, for a CD track,
// the album of the CD) become its record, provided the track opens and is long enough. On the
// message thread a CD's album is only read from its cache: when it isn't cached, the lookup
// runs on a thread of its own and stores the record when the album arrives, unless the track
// has a record by then (see stopAlbumLookups).
class MusicFileReader {
 public:
  explicit MusicFileReader(const util::file::VirtualFile& file);
  ~MusicFileReader();

  MusicFileReader(const MusicFileReader&) = delete;
  MusicFileReader& operator=(const MusicFileReader&) = delete;

  // The opened track, or null. Release it to take it; what is left dies with this object.
  std::unique_ptr<juce::AudioFormatReader>& reader() { return reader_; }

  // The alert title and body explaining a null reader. Don't rely on them being empty when
  // there is a reader.
  const juce::String& errorTitle() const { return errorTitle_; }
  const juce::String& errorDetails() const { return errorDetails_; }

 private:
  std::unique_ptr<juce::AudioFormatReader> reader_;
  juce::String errorTitle_;
  juce::String errorDetails_;
};

// The most characters of one tag that a title shows: a tag is kept whole in the record, but a
// window title or a menu item of a mebibyte helps no one.
constexpr int MAX_SHOWN_TAG_LENGTH = 200;

// `tag` cut to MAX_SHOWN_TAG_LENGTH characters (see boundedText in Text.h).
std::string shownTag(const std::string& tag);

// The display title: the track title in double quotes, " - " and the album title, then the
// artist in parentheses, each cut as shownTag() cuts. Fields count when present, even when
// empty; the artist alone gives an empty title. UTF-8.
std::string getTitle(const Metadata& metadata);

// How long stopAlbumLookups waits for the lookups by default, in milliseconds: every wait of a
// lookup gives way within a tenth of a second, but for connecting.
constexpr int ALBUM_LOOKUP_STOP_MS = 1500;

// Stops the album lookups that openings on the message thread left running and waits for them
// up to `timeoutMs`; once it returns, none of them stores an album or touches the record
// store. One still connecting then ends by itself later. Call it at shutdown before the record
// store is torn down.
void stopAlbumLookups(int timeoutMs = ALBUM_LOOKUP_STOP_MS);

// How many album lookups still run, those left to end by themselves included.
int runningAlbumLookups();

}  // namespace music
}  // namespace orv
