#pragma once

// Virtual files: the identity of a track, directory, volume, CD or the program itself, their
// conversion from and to real files, their order, and the data directory that holds every
// stored record of a virtual file.

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <map>
#include <utility>

#include "orv/util/file/VirtualFile.pb.h"

namespace orv {
namespace util {
namespace file {

// The extensions of the audio files the program opens, lower case, without the dot.
inline constexpr std::array<const char*, 7> AUDIO_EXTENSIONS = {"aif", "aiff", "flac", "m4a",
                                                                "mp3", "ogg",  "wav"};

// The user's folders by type, most specific first (MOVIES, DOCUMENTS, MUSIC, DESKTOP, USER):
// each with its directory and its display name ("<Music>" ...).
using TypeMap =
    std::map<VirtualFile_Type, std::pair<juce::File, juce::String>, std::greater<VirtualFile_Type>>;

// Built once, on first use.
const TypeMap& getTypeMap();

// The data directory of `file` inside the application directory: the lower-cased type name,
// the volume name if there is one, then one directory per path element. Elements that would
// leave their directory (".", "..", empty, a leading "~", a "/" or NUL inside) are escaped,
// as is "%" itself, so that every virtual file stays inside. When the path would be longer
// than 200 characters, its outermost elements are replaced by one marker named by a hash of
// them; the innermost element is always kept. Nothing is created.
juce::File getShadowDirectory(const VirtualFile& file);

// "KeyboardBinding" in the data directory of the program-wide virtual file.
juce::File keyboardFile();

// The virtual file of a real file: inside one of the user's folders (if useSpecialLocations)
// relative to that folder; on a mounted volume (/media/<user>/<name>, /run/media/<user>/<name>
// or /mnt/<name>) relative to the volume, named by `volume_name`; else relative to "/".
VirtualFile toVirtualFile(const juce::File& file, bool useSpecialLocations);

// The real file of a virtual file; the empty file for types that have none (NONE, CD,
// GLOBAL). A volume is looked up where it is mounted now, /media/<user>/<name> if nowhere.
juce::File toRealFile(const VirtualFile& file);

// toVirtualFile of each absolute path, with the user's folders.
VirtualFileList toVirtualFileList(const juce::StringArray& paths);

// Order by type, then volume name, then path element by element (bytes); a path that is a
// prefix of another comes first.
bool lessThan(const VirtualFile& a, const VirtualFile& b);

// Removes a volume's mount prefix ("/media/<user>/", "/run/media/<user>/" or "/mnt/") from
// the start of *path; with diskToo the volume name goes too, leaving the path inside the
// volume (unchanged if there is nothing after the name). Other paths stay as they are.
void eraseVolumePrefix(juce::String* path, bool diskToo);

// The short name of `file` as the navigator shows it: its last path element; for a volume or
// CD with no path "/" and the volume name (the CD key), or "<Root>" when there is no name; for
// a user folder itself its name in the type map ("<Music>" ...); "<Unknown>" for the rest.
juce::String getDisplayName(const VirtualFile& file);

// getDisplayName(file), ":", then every path element followed by "/":
// "take1.wav:Songs/take1.wav/".
juce::String getFullDisplayName(const VirtualFile& file);

// The file as messages and logs name it: the full path of its real file, as the user chose it;
// the full display name for a file that has none (a CD track).
juce::String getShownPath(const VirtualFile& file);

// Whether the file's extension, lower-cased, is one of AUDIO_EXTENSIONS.
bool isAudio(const juce::File& file);

// "*.aif;*.aiff;..." for file choosers.
const juce::String& audioFilePatterns();

// The navigator's filter: no names starting with ".", no system directories (also at the
// root of a mounted volume); directories and audio files.
bool isAudioOrDirectory(const juce::File& file);

// The same for a file already known to be a directory or not, as a directory listing tells:
// the disc is not asked again.
bool isAudioOrDirectory(const juce::File& file, bool isDirectory);

// Appends the direct children of `dir` that pass `filter` (all if it is null) to *children
// and sorts the appended ones with compareFiles. Returns false, without sorting, as soon as
// the calling thread is asked to exit.
bool sortedChildren(const juce::File& dir, juce::Array<juce::File>* children,
                    bool (*filter)(const juce::File&));

// Moves the files of the older on-disk layout into the current one; run at every start,
// after the record types are registered and before any record is read. Failures are logged.
void moveOldDataFiles();

}  // namespace file
}  // namespace util
}  // namespace orv
