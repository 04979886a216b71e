/*
 * Converts real files to type, volume name and path elements and back, and derives from those
 * parts where a file's records are stored. toVirtualFile takes a user folder or mount point off
 * the path, and toRealFile puts it back. getShadowDirectory turns the same parts into escaped,
 * shortened directory names, so escapeElement and markerFor decide where stored records are found
 * again. moveOldDataFiles relies on both conversions to move the contents of the older layout.
 */
#include "orv/util/file/VirtualFile.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "orv/app/Directories.h"
#include "orv/base/Text.h"
#include "orv/base/Trans.h"
#include "orv/data/Global.h"
#include "orv/util/CompareFiles.h"
#include "orv/util/file/NativeFile.h"

namespace orv {
namespace util {
namespace file {
namespace {

// The longest data directory path, in characters, before outer path elements are dropped.
const size_t MAXIMUM_SHADOW_LENGTH = 200;

// "%h" and 16 hexadecimal digits: the element that stands for the dropped outer elements.
// Escaping never produces it, since "%" is otherwise always followed by two upper-case
// hexadecimal digits.
const size_t MARKER_LENGTH = 18;

const char HEX_DIGITS[] = "0123456789ABCDEF";

void appendEscaped(std::string* out, unsigned char c) {
  *out += '%';
  *out += HEX_DIGITS[c >> 4];
  *out += HEX_DIGITS[c & 15];
}

// `element` as the name of one directory directly inside its parent: "%", "/", NUL and every
// byte that is not part of well-formed UTF-8 are written as %XX, and names that a path would
// read as "here", "up" or "home" are escaped.
std::string escapeElement(const std::string& element) {
  // An empty name would add no level at all. A lone "%" can't stand for another name, since a real
  // "%" becomes "%25".
  if (element.empty())
    return "%";
  std::string out;
  out.reserve(element.size());
  const char* const end = element.data() + element.size();
  for (const char* p = element.data(); p < end;) {
    const auto c = static_cast<unsigned char>(*p);
    const int length = utf8SequenceLength(p, end);
    if (c == '%' || c == '/' || c == 0 || length == 0) {
      appendEscaped(&out, c);
      ++p;
    } else {
      out.append(p, static_cast<size_t>(length));
      p += length;
    }
  }
  // These tests see the escaped text, but ".", ".." and a leading "~" pass the loop unchanged.
  // `out` isn't empty here, as each round adds at least one character.
  if (out == ".")
    return "%2E";
  if (out == "..")
    return "%2E%2E";
  if (out[0] == '~')
    out.replace(0, 1, "%7E");
  return out;
}

// FNV-1a over the escaped elements, each closed by "/", which no escaped element contains.
std::string markerFor(const std::vector<std::string>& elements, size_t count) {
  // Directories are named by this hash, so any change to it would leave the records of long paths
  // behind under their old names.
  uint64_t hash = FNV_OFFSET_BASIS;
  for (size_t i = 0; i < count; ++i) {
    hash = fnv1a(elements[i].data(), elements[i].size(), hash);
    // Without the closing "/", {"ab", "c"} and {"a", "bc"} would hash the same bytes.
    hash = fnv1a("/", 1, hash);
  }
  std::string marker = "%h";
  // From shift 60 down to 0 in steps of 4: sixteen digits, highest first and leading zeros kept,
  // so the marker has MARKER_LENGTH characters.
  for (int shift = 60; shift >= 0; shift -= 4)
    marker += "0123456789abcdef"[(hash >> shift) & 15];
  return marker;
}

juce::File getShadow(VirtualFile_Type type) {
  VirtualFile file;
  file.set_type(type);
  return getShadowDirectory(file);
}

// The real child `name` of `dir`, taken literally (a leading "~" is part of the name).
juce::File literalChild(const juce::File& dir, const std::string& name) {
  // getChildFile would take a name starting with "~" for an absolute path. Behind the parent's
  // path the "~" is no longer in front.
  return juce::File(juce::File::addTrailingSeparator(dir.getFullPathName()) + toJuce(name));
}

const juce::String& userName() {
  static const juce::String name = juce::SystemStats::getLogonName();
  return name;
}

// The directories that volumes are mounted in, each with a trailing "/".
const juce::StringArray& volumePrefixes() {
  static const juce::StringArray prefixes = [] {
    juce::StringArray p;
    // With no login name only "/mnt/" remains, which then is also prefixes[0], the fallback of
    // volumeRoot.
    if (userName().isNotEmpty()) {
      p.add("/media/" + userName() + "/");
      p.add("/run/media/" + userName() + "/");
    }
    p.add("/mnt/");
    return p;
  }();
  return prefixes;
}

// Where the volume `name` is mounted now; /media/<user>/<name> when it is mounted nowhere.
juce::File volumeRoot(const std::string& name) {
  const auto& prefixes = volumePrefixes();
  for (const auto& prefix : prefixes) {
    const juce::File root = literalChild(juce::File(prefix), name);
    if (root.isDirectory())
      return root;
  }
  return literalChild(juce::File(prefixes[0]), name);
}

// The element names of a path collected from the inside out: if they start below a mount
// point, the volume's name goes into *file and the elements of the mount point are removed.
void takeVolumeName(std::vector<std::string>* collected, VirtualFile* file) {
  // The last entry is the outermost: "/mnt/USB/a.wav" arrives as a.wav, USB, mnt. With n = 3, two
  // are dropped, c[1] = "USB" becomes the volume name and a.wav stays. The tests on n ask for a
  // name below the mount point, so "/mnt" alone remains an ordinary path. The mount points here
  // must match volumePrefixes, or toRealFile would not find the way back.
  const auto n = collected->size();
  const auto& c = *collected;
  const std::string user = userName().toStdString();
  size_t dropped = 0;
  if (n >= 2 && c[n - 1] == "mnt")
    dropped = 2;
  else if (n >= 3 && c[n - 1] == "media" && c[n - 2] == user)
    dropped = 3;
  else if (n >= 4 && c[n - 1] == "run" && c[n - 2] == "media" && c[n - 3] == user)
    dropped = 4;
  if (dropped) {
    file->set_volume_name(c[n - dropped]);
    collected->resize(n - dropped);
  }
}

const std::set<juce::String>& hiddenPaths() {
  static const std::set<juce::String> paths = {
      // Found at the root of a disk formatted by another system.
      "/Library", "/OpenFolderListDF\r", "/Network", "/System", "/System Folder",
      "/TheVolumeSettingsFolder", "/Volumes", "/cores", "/private",
      // The system's own directories.
      "/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/lost+found", "/net",
      "/opt", "/proc", "/sbin", "/sys", "/usr", "/var"};
  return paths;
}

// The name shown for a volume or CD that has none, the one display name that is translated.
const Trans t_ROOT("<Root>", __FILE__, __LINE__);

juce::String rootDisplayName() { return t_ROOT; }

bool insideAppDirectory(const juce::File& file) { return file.isAChildOf(app::getAppDirectory()); }

void moveFile(const juce::File& from, const juce::File& to) {
  // Nothing to move is the normal case once an earlier start has done the work, so it isn't
  // logged.
  if (!from.exists())
    return;
  if (!insideAppDirectory(to))
    LOG(ERROR) << "Tried to move a file outside the data directory: " << to.getFullPathName();
  else if (!from.moveFileTo(to))
    LOG(ERROR) << "Couldn't move file" << from.getFullPathName() << " to " << to.getFullPathName();
  LOG(INFO) << "Move " << from.getFullPathName() << " to " << to.getFullPathName();
}

}  // namespace

const TypeMap& getTypeMap() {
  static const TypeMap map = [] {
    using File = juce::File;
    TypeMap m;
    m[VirtualFile::MOVIES] = {File::getSpecialLocation(File::userMoviesDirectory), "<Movies>"};
    m[VirtualFile::DOCUMENTS] = {File::getSpecialLocation(File::userDocumentsDirectory),
                                 "<Documents>"};
    m[VirtualFile::MUSIC] = {File::getSpecialLocation(File::userMusicDirectory), "<Music>"};
    m[VirtualFile::DESKTOP] = {File::getSpecialLocation(File::userDesktopDirectory), "<Desktop>"};
    m[VirtualFile::USER] = {File::getSpecialLocation(File::userHomeDirectory), "<Home>"};
    return m;
  }();
  return map;
}

juce::File getShadowDirectory(const VirtualFile& file) {
  const std::string typeName =
      juce::String(VirtualFile_Type_Name(file.type())).toLowerCase().toStdString();
  // Escaped names never start with "~" or "/" and are never "..", so each getChildFile goes
  // exactly one level down.
  juce::File dir = app::getAppDirectory().getChildFile(toJuce(escapeElement(typeName)));
  if (!file.volume_name().empty())
    dir = dir.getChildFile(toJuce(escapeElement(file.volume_name())));

  std::vector<std::string> elements;
  elements.reserve(file.path_size());
  size_t length = static_cast<size_t>(dir.getFullPathName().length());
  for (const auto& element : file.path()) {
    elements.push_back(escapeElement(element));
    length += elements.back().size() + 1;
  }

  size_t first = 0;
  // Room for the marker is added first, then outer elements are dropped until the rest fits. A
  // directory of 40 with elements of 100, 60 and 20 gives 40 + 101 + 61 + 21 = 223; with the
  // marker 242, and without the first element 141. The length has just grown further past the
  // limit, so at least one element goes and the marker never stands for nothing.
  if (length > MAXIMUM_SHADOW_LENGTH && elements.size() > 1) {
    length += MARKER_LENGTH + 1;
    while (length > MAXIMUM_SHADOW_LENGTH && first + 1 < elements.size())
      length -= elements[first++].size() + 1;
    // Not passed through escapeElement, which would turn its "%" into "%25".
    dir = dir.getChildFile(markerFor(elements, first));
  }
  for (size_t i = first; i < elements.size(); ++i)
    dir = dir.getChildFile(toJuce(elements[i]));
  return dir;
}

juce::File keyboardFile() {
  return getShadowDirectory(data::global()).getChildFile("KeyboardBinding");
}

VirtualFile toVirtualFile(const juce::File& file, bool useSpecialLocations) {
  VirtualFile result;
  result.set_type(VirtualFile::VOLUME);
  juce::String root;
  bool onVolume = true;
  if (useSpecialLocations) {
    // Not isAChildOf: it walks up one parent at a time, and never ends on the relative paths
    // that JUCE makes of some names ("~nobody/x").
    const juce::String& path = file.getFullPathName();
    // The first match wins, so the map's order matters: a file in a music folder inside the home
    // folder matches both, and MUSIC comes before USER.
    for (const auto& [type, entry] : getTypeMap()) {
      const juce::String& rootPath = entry.first.getFullPathName();
      // The trailing "/" keeps "Music2" from matching "Music"; it also means that a user folder
      // itself isn't matched by its own entry. An empty root would become "/" and match every
      // absolute path.
      if (rootPath.isNotEmpty() && path.startsWith(juce::File::addTrailingSeparator(rootPath))) {
        result.set_type(type);
        root = rootPath;
        onVolume = false;
        break;
      }
    }
  }

  std::vector<std::string> collected;
  juce::String current = file.getFullPathName();
  // Cuts one element off the end per round. With a user folder it stops at `root`; otherwise
  // "/a/b" yields "b", then "a", then reaches "/", whose parent is itself. A relative path stops
  // when no "/" is left.
  while (!current.equalsIgnoreCase(root)) {
    const int slash = current.lastIndexOfChar('/');
    if (slash < 0)
      break;
    const juce::String parent = slash == 0 ? juce::String("/") : current.substring(0, slash);
    if (parent.equalsIgnoreCase(current))
      break;
    collected.push_back(toBytes(current.substring(slash + 1)));
    current = parent;
  }

  if (onVolume)
    takeVolumeName(&collected, &result);
  for (auto i = collected.rbegin(); i != collected.rend(); ++i)
    result.add_path(*i);
  return result;
}

juce::File toRealFile(const VirtualFile& file) {
  juce::File result;
  if (file.type() == VirtualFile::VOLUME) {
    result = file.volume_name().empty() ? juce::File("/") : volumeRoot(file.volume_name());
  } else {
    const auto& map = getTypeMap();
    const auto entry = map.find(file.type());
    if (entry == map.end())
      return {};
    result = entry->second.first;
  }
  // literalChild, since path elements are stored unescaped and may start with "~".
  for (const auto& element : file.path())
    result = literalChild(result, element);
  return result;
}

VirtualFileList toVirtualFileList(const juce::StringArray& paths) {
  VirtualFileList list;
  for (const auto& path : paths)
    *list.add_file() = toVirtualFile(juce::File(path), true);
  return list;
}

bool lessThan(const VirtualFile& a, const VirtualFile& b) {
  if (a.type() != b.type())
    return a.type() < b.type();
  if (const int order = a.volume_name().compare(b.volume_name()))
    return order < 0;
  return std::lexicographical_compare(a.path().begin(), a.path().end(), b.path().begin(),
                                      b.path().end());
}

void eraseVolumePrefix(juce::String* path, bool diskToo) {
  for (const auto& prefix : volumePrefixes()) {
    if (!path->startsWith(prefix))
      continue;
    if (!diskToo) {
      *path = path->substring(prefix.length());
    } else {
      // The search starts behind the prefix: in "/mnt/USB/System" the slash at 8 is found and
      // "/System" remains, the form hiddenPaths lists.
      const int slash = path->indexOfChar(prefix.length(), '/');
      if (slash >= 0)
        *path = path->substring(slash);
    }
    return;
  }
}

juce::String getDisplayName(const VirtualFile& file) {
  if (file.path_size() > 0)
    return shown(toJuce(file.path(file.path_size() - 1)));
  if (file.type() == VirtualFile::VOLUME || file.type() == VirtualFile::CD) {
    juce::String name = shown(toJuce(file.volume_name()));
    eraseVolumePrefix(&name, false);
    return name.isEmpty() ? rootDisplayName() : "/" + name;
  }
  const auto& map = getTypeMap();
  const auto entry = map.find(file.type());
  return entry == map.end() ? juce::String("<Unknown>") : entry->second.second;
}

juce::String getFullDisplayName(const VirtualFile& file) {
  juce::String name = getDisplayName(file) + ":";
  for (const auto& element : file.path())
    name += shown(toJuce(element)) + "/";
  return name;
}

juce::String getShownPath(const VirtualFile& file) {
  const juce::File real = toRealFile(file);
  return real == juce::File() ? getFullDisplayName(file) : shown(real.getFullPathName());
}

bool isAudio(const juce::File& file) {
  const juce::String extension = file.getFileExtension().substring(1).toLowerCase();
  return std::any_of(AUDIO_EXTENSIONS.begin(), AUDIO_EXTENSIONS.end(),
                     [&extension](const char* e) { return extension == e; });
}

const juce::String& audioFilePatterns() {
  static const juce::String patterns = [] {
    juce::StringArray p;
    for (const char* extension : AUDIO_EXTENSIONS)
      p.add(juce::String("*.") + extension);
    return p.joinIntoString(";");
  }();
  return patterns;
}

bool isAudioOrDirectory(const juce::File& file) {
  return isAudioOrDirectory(file, isDirectory(file));
}

bool isAudioOrDirectory(const juce::File& file, bool isDirectory) {
  if (file.getFileName().startsWithChar('.'))
    return false;
  juce::String path = file.getFullPathName();
  // Makes the system directories at the root of a mounted volume look like those at "/", so one
  // table serves both.
  eraseVolumePrefix(&path, true);
  if (hiddenPaths().count(path))
    return false;
  return isDirectory || isAudio(file);
}

bool sortedChildren(const juce::File& dir, juce::Array<juce::File>* children,
                    bool (*filter)(const juce::File&)) {
  // Entries already in the list keep their places: only those from here on are sorted.
  const int start = children->size();
  bool stopped = false;
  listDirectory(dir, [&](const juce::File& child, bool) {
    stopped = juce::Thread::currentThreadShouldExit();
    if (!stopped && (!filter || filter(child)))
      children->add(child);
    return !stopped;
  });
  // Children added before the stop remain in the list, unsorted.
  if (stopped)
    return false;
  std::sort(children->begin() + start, children->end(), compareFiles);
  return true;
}

void moveOldDataFiles() {
  // Most specific first: the records of a music folder must leave the home folder's old place
  // before that is moved as a whole, or they would go along with it.
  for (const auto& [type, entry] : getTypeMap()) {
    // Without the special locations a user folder is a plain path on a volume, stored under
    // "volume/home/..." for example; that is the old place looked for here.
    const VirtualFile old = toVirtualFile(entry.first, false);
    // A folder that is itself a volume's root has no path, and its old place would hold the whole
    // volume's records.
    if (old.path_size() > 0)
      moveFile(getShadowDirectory(old), getShadow(type));
  }

  const juce::File global = getShadow(VirtualFile::GLOBAL);
  if (!global.isDirectory() && global.createDirectory().failed())
    LOG(ERROR) << "Can't create directory " << global.getFullPathName();

  if (insideAppDirectory(global)) {
    for (const auto& log : global.findChildFiles(juce::File::findFiles, false, "*.log.*"))
      if (!log.deleteFile())
        LOG(ERROR) << "Couldn't remove " << log.getFullPathName();
  }

  // Takes only files directly in the application directory; names with ".log." are left there.
  for (const auto& file : app::getAppDirectory().findChildFiles(juce::File::findFiles, false, "*"))
    if (!file.getFileName().contains(".log."))
      moveFile(file, literalChild(global, file.getFileName().toStdString()));

  moveFile(getShadow(VirtualFile::VOLUME).getChildFile("KeyPresses"), keyboardFile());
}

}  // namespace file
}  // namespace util
}  // namespace orv
