// Real files, virtual files and data directories: the conversions both ways, the data
// directory of every kind of virtual file, its length rule and its containment.

#include <gmock/gmock.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Harness.h"
#include "orv/app/Directories.h"
#include "orv/data/Global.h"
#include "orv/util/file/VirtualFile.h"
#include "support/TextRecord.h"

namespace orv {
namespace util {
namespace file {
namespace {

using File = juce::File;

std::string special(File::SpecialLocationType type) {
  return File::getSpecialLocation(type).getFullPathName().toStdString();
}

// Replaces in place and resumes the search behind the inserted text, so a replacement that itself
// contains the searched text is not expanded again and the loop ends. The searched text must not
// be empty, because find would then match at every position and the loop would never stop.
void replaceAll(std::string* s, const std::string& from, const std::string& to) {
  for (size_t at = s->find(from); at != std::string::npos; at = s->find(from, at + to.size()))
    s->replace(at, from.size(), to);
}

// The home directory as text-format path elements, outermost first.
std::string homeElements() {
  std::string result;
  juce::StringArray parts;
  // The path starts with a separator, so "/home/ann" splits into an empty token, home and ann; the
  // loop skips the empty one. The empty last argument turns quote handling off, so a quotation
  // mark in a directory name cannot hide a separator.
  parts.addTokens(special(File::userHomeDirectory), "/", "");
  for (const auto& part : parts)
    if (part.isNotEmpty())
      result += " path: \"" + part.toStdString() + "\"";
  return result;
}

// Replaces the placeholders of the tables by this machine's directories.
std::string expand(std::string s) {
  // The closing brace keeps {HOME} from matching inside {HOME_ELEMENTS}, so the order of these two
  // does not matter. A placeholder that is not listed here stays in the text as it is.
  replaceAll(&s, "{HOME_ELEMENTS}", homeElements());
  replaceAll(&s, "{MUSIC}", special(File::userMusicDirectory));
  replaceAll(&s, "{MOVIES}", special(File::userMoviesDirectory));
  replaceAll(&s, "{DOCUMENTS}", special(File::userDocumentsDirectory));
  replaceAll(&s, "{DESKTOP}", special(File::userDesktopDirectory));
  replaceAll(&s, "{HOME}", special(File::userHomeDirectory));
  replaceAll(&s, "{USER}", juce::SystemStats::getLogonName().toStdString());
  return s;
}

// Expands before it parses, so a placeholder can stand inside a quoted string or, as
// {HOME_ELEMENTS}, for whole fields.
VirtualFile parse(const std::string& text) {
  return orv::test::textRecord<VirtualFile>(expand(text));
}

// The function shares its name with a namespace. In front of :: only namespaces and types are
// looked up, so app::getAppDirectory still finds the namespace.
std::string app() { return app::getAppDirectory().getFullPathName().toStdString(); }

std::string shadowOf(const VirtualFile& file) {
  return getShadowDirectory(file).getFullPathName().toStdString();
}

// One conversion, checked in both directions. The strings pass through expand, so a row need not
// name a particular user or home directory.
struct Mapping {
  const char* real;
  // With false, a file below the music directory is described from the root as VOLUME instead of
  // MUSIC; the two rows for Album/01.mp3 show the difference.
  bool useSpecialLocations;
  const char* virtualFile;
  const char* dataDirectory;  // below the application directory
  const char* realAgain;      // toRealFile of the virtual file, when not `real` itself
};

// A special location covers what lies below it, not the directory itself: {MUSIC} comes out as
// USER with the path Music, and {HOME} as VOLUME spelled from the root. In the same way /mnt and
// /media/{USER} themselves are plain paths without a volume name. The rows that spell out Music
// hold where the music directory is Music directly below the home directory. {HOME} brings its own
// leading slash, so volume{HOME} becomes volume/home/ann.
const Mapping MAPPINGS[] = {
    {"/Applications/demo.aif", true, "type: VOLUME path: 'Applications' path: 'demo.aif'",
     "volume/Applications/demo.aif", nullptr},
    {"/", true, "type: VOLUME", "volume", nullptr},
    {"/media/{USER}/OrvBackup/Songs/take1.wav", true,
     "type: VOLUME volume_name: 'OrvBackup' path: 'Songs' path: 'take1.wav'",
     "volume/OrvBackup/Songs/take1.wav", nullptr},
    {"/media/{USER}/OrvBackup", true, "type: VOLUME volume_name: 'OrvBackup'", "volume/OrvBackup",
     nullptr},
    {"/media/{USER}", true, "type: VOLUME path: 'media' path: '{USER}'", "volume/media/{USER}",
     nullptr},
    {"/media/not-{USER}/OrvBackup/a.wav", true,
     "type: VOLUME path: 'media' path: 'not-{USER}' path: 'OrvBackup' path: 'a.wav'",
     "volume/media/not-{USER}/OrvBackup/a.wav", nullptr},
    // A volume keeps its identity wherever it is mounted; it is looked for where it is
    // mounted now, and is not mounted anywhere here.
    {"/run/media/{USER}/OrvStick/a.flac", true,
     "type: VOLUME volume_name: 'OrvStick' path: 'a.flac'", "volume/OrvStick/a.flac",
     "/media/{USER}/OrvStick/a.flac"},
    {"/mnt/OrvDisk/x.wav", true, "type: VOLUME volume_name: 'OrvDisk' path: 'x.wav'",
     "volume/OrvDisk/x.wav", "/media/{USER}/OrvDisk/x.wav"},
    {"/mnt", true, "type: VOLUME path: 'mnt'", "volume/mnt", nullptr},
    {"/Volumes/Backup", true, "type: VOLUME path: 'Volumes' path: 'Backup'",
     "volume/Volumes/Backup", nullptr},
    {"{MUSIC}/Album/01.mp3", true, "type: MUSIC path: 'Album' path: '01.mp3'", "music/Album/01.mp3",
     nullptr},
    {"{MUSIC}/Album/01.mp3", false,
     "type: VOLUME {HOME_ELEMENTS} path: 'Music' path: 'Album' path: '01.mp3'",
     "volume{HOME}/Music/Album/01.mp3", nullptr},
    {"{MOVIES}/clip.ogg", true, "type: MOVIES path: 'clip.ogg'", "movies/clip.ogg", nullptr},
    {"{DOCUMENTS}/a/b.aif", true, "type: DOCUMENTS path: 'a' path: 'b.aif'", "documents/a/b.aif",
     nullptr},
    {"{DESKTOP}/take.wav", true, "type: DESKTOP path: 'take.wav'", "desktop/take.wav", nullptr},
    {"{HOME}/notes.wav", true, "type: USER path: 'notes.wav'", "user/notes.wav", nullptr},
    {"{MUSIC}", true, "type: USER path: 'Music'", "user/Music", nullptr},
    {"{HOME}", true, "type: VOLUME {HOME_ELEMENTS}", "volume{HOME}", nullptr},
    {"{MUSIC}/Björk/Jóga – 1997.flac", true, "type: MUSIC path: 'Björk' path: 'Jóga – 1997.flac'",
     "music/Björk/Jóga – 1997.flac", nullptr},
    {"{MUSIC}/東京/歌.mp3", true, "type: MUSIC path: '東京' path: '歌.mp3'", "music/東京/歌.mp3",
     nullptr},
    // Names that a path would misread stay names.
    {"{HOME}/~notes.wav", true, "type: USER path: '~notes.wav'", "user/%7Enotes.wav", nullptr},
    {"{HOME}/100% live.wav", true, "type: USER path: '100% live.wav'", "user/100%25 live.wav",
     nullptr},
};

TEST(VirtualFileTest, RealFileVirtualFileAndDataDirectory) {
  for (const auto& row : MAPPINGS) {
    SCOPED_TRACE(expand(row.real) + (row.useSpecialLocations ? "" : " (no special locations)"));
    const File real(expand(row.real));
    const VirtualFile file = toVirtualFile(real, row.useSpecialLocations);
    EXPECT_TRUE(file.has_type());
    // Protobuf prints both sides, so the quotes and spacing used in the table do not matter, while
    // a field set beyond those of the row makes the texts differ.
    EXPECT_EQ(parse(row.virtualFile).ShortDebugString(), file.ShortDebugString());
    EXPECT_EQ(app() + "/" + expand(row.dataDirectory), shadowOf(file));
    // A null realAgain asks for an exact round trip. /run/media/{USER}/OrvStick/a.flac instead
    // returns as /media/{USER}/OrvStick/a.flac, because the virtual file holds the name of the
    // volume and not its mount point.
    EXPECT_EQ(row.realAgain ? expand(row.realAgain) : real.getFullPathName().toStdString(),
              toRealFile(file).getFullPathName().toStdString());
  }
}

struct Shadow {
  const char* virtualFile;
  // Below the application directory and used as written: unlike virtualFile it does not pass
  // through expand, so it cannot hold placeholders.
  const char* dataDirectory;
};

// An empty record has the type NONE and goes to none. For a CD the volume name and the path
// decide: the row with cd_name and status shares the directory of the row without them. A type
// without path elements gets the directory of the type itself.
TEST(VirtualFileTest, DataDirectoriesOfFilesWithoutARealFile) {
  const Shadow rows[] = {
      {"type: GLOBAL", "global"},
      {"", "none"},
      {"type: CD volume_name: '2A0B3C04-1F2E' path: '3'", "cd/2A0B3C04-1F2E/3"},
      {"type: CD volume_name: '2A0B3C04-1F2E' path: '3' cd_name: 'Audio CD' status: OFFLINE",
       "cd/2A0B3C04-1F2E/3"},
      {"type: CD volume_name: '2A0B3C04-1F2E'", "cd/2A0B3C04-1F2E"},
      {"type: LAST path: 'clip.ogg'", "movies/clip.ogg"},
      {"type: MUSIC", "music"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.virtualFile);
    const VirtualFile file = parse(row.virtualFile);
    EXPECT_EQ(app() + "/" + row.dataDirectory, shadowOf(file));
    // Files of these three types have no place on disk and yield a default File. MUSIC is checked
    // against the real music directory after the loop.
    if (file.type() == VirtualFile::NONE || file.type() == VirtualFile::CD ||
        file.type() == VirtualFile::GLOBAL) {
      EXPECT_EQ(File(), toRealFile(file));
    }
  }
  // The ready-made records must land in the same directories as the ones spelled out in the table.
  EXPECT_EQ(app() + "/global", shadowOf(data::global()));
  EXPECT_EQ(app() + "/none", shadowOf(data::noData()));
  EXPECT_EQ(app() + "/global/KeyboardBinding", keyboardFile().getFullPathName().toStdString());
  // Not the inverse of the mapping above: MUSIC without a path names the music directory, while
  // converting that directory gives USER with the path Music.
  EXPECT_EQ(special(File::userMusicDirectory),
            toRealFile(parse("type: MUSIC")).getFullPathName().toStdString());
}

// Each path element and each volume name has to become exactly one directory name. Slashes and NUL
// bytes are escaped inside a name too, dots only when the whole name is one or two of them, so
// "..a", "..." and ".ssh" stay. An empty element becomes a lone %, which a literal % cannot
// collide with, since that turns into %25. The same rule keeps a name that looks like the %h
// marker of a shortened path from passing for one.
TEST(VirtualFileTest, PathElementsNeverLeaveTheDataDirectory) {
  // The doubled backslash leaves an octal escape for the text-format parser, so that element is
  // three bytes long: a, NUL and b.
  const Shadow rows[] = {
      {"type: VOLUME path: '..'", "volume/%2E%2E"},
      {"type: VOLUME path: '..' path: '..' path: '..'", "volume/%2E%2E/%2E%2E/%2E%2E"},
      {"type: VOLUME path: '.' path: 'a'", "volume/%2E/a"},
      {"type: VOLUME path: '' path: 'a'", "volume/%/a"},
      {"type: VOLUME path: '~'", "volume/%7E"},
      {"type: VOLUME path: '~root' path: '.ssh'", "volume/%7Eroot/.ssh"},
      {"type: VOLUME path: '/etc'", "volume/%2Fetc"},
      {"type: VOLUME path: 'a/../../../b'", "volume/a%2F..%2F..%2F..%2Fb"},
      {"type: VOLUME path: 'a\\000b'", "volume/a%00b"},
      {"type: VOLUME path: '..a' path: '...'", "volume/..a/..."},
      {"type: VOLUME volume_name: '..' path: '..'", "volume/%2E%2E/%2E%2E"},
      {"type: VOLUME volume_name: '/'", "volume/%2F"},
      {"type: CD volume_name: '~'", "cd/%7E"},
      // Escaping is one to one: these differ from the escaped forms above.
      {"type: VOLUME path: '%2E%2E'", "volume/%252E%252E"},
      {"type: VOLUME path: '%'", "volume/%25"},
      {"type: VOLUME path: '%h0123456789abcdef' path: 'x'", "volume/%25h0123456789abcdef/x"},
  };
  const File appDirectory = app::getAppDirectory();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.virtualFile);
    const File shadow = getShadowDirectory(parse(row.virtualFile));
    EXPECT_EQ(app() + "/" + row.dataDirectory, shadow.getFullPathName().toStdString());
    // Containment is checked apart from the expected text, and strictly: the application directory
    // itself would not pass as its own child.
    EXPECT_TRUE(shadow.isAChildOf(appDirectory));
  }
}

// The length rule, around its boundary: the data directory path counts in characters, each
// path element in bytes plus one for its separator.
class ShadowLengthTest : public ::testing::Test {
 protected:
  // Characters of APP/<type>[/<volume>].
  static int baseLength(const std::string& type, const std::string& volume = "") {
    // The length is in characters, so a volume of twenty Ü adds 20 and its slash. The slash before
    // the first path element is left out, as it is counted with that element. The volume goes in
    // unescaped, so the result holds only for names that need no escaping.
    juce::String base = app::getAppDirectory().getFullPathName() + "/" + type;
    if (!volume.empty())
      base += "/" + juce::String(volume);
    return base.length();
  }

  static VirtualFile volumeFile(const std::vector<std::string>& path,
                                const std::string& volume = "") {
    VirtualFile file;
    file.set_type(VirtualFile::VOLUME);
    if (!volume.empty())
      file.set_volume_name(volume);
    for (const auto& element : path)
      file.add_path(element);
    return file;
  }

  // Repeats the whole string, so 77 times é is 77 characters in 154 bytes. A count of zero or less
  // gives an empty string.
  static std::string repeat(const std::string& s, int times) {
    std::string result;
    for (int i = 0; i < times; ++i)
      result += s;
    return result;
  }

  // The elements of the data directory below APP/volume[/<volume>].
  static std::vector<std::string> elementsBelow(const File& shadow, const std::string& volume) {
    juce::String relative =
        shadow.getRelativePathFrom(app::getAppDirectory().getChildFile("volume"));
    // With a volume, the relative path starts with its name, so Backup/Songs/a.wav is cut to
    // Songs/a.wav. The name itself is not compared.
    if (!volume.empty())
      relative = relative.fromFirstOccurrenceOf("/", false, false);
    std::vector<std::string> result;
    juce::StringArray parts;
    parts.addTokens(relative, "/", "");
    for (const auto& part : parts)
      result.push_back(part.toStdString());
    return result;
  }

  // The expression has to match the whole element, so a longer name that merely begins like a
  // marker does not count.
  static bool isMarker(const std::string& element) {
    return ::testing::Matches(::testing::MatchesRegex("%h[0-9a-f]{16}"))(element);
  }
};

TEST_F(ShadowLengthTest, TwoHundredCharactersKeepTheWholePath) {
  struct Row {
    const char* name;
    std::string volume;
    std::vector<std::string> path;  // the first element is padded so that L comes out at `total`
    int total;
    bool shortened;
  };
  const int base = baseLength("volume");
  const int room = 200 - base;  // what the elements may take with their separators
  const std::string e2 = "é";   // two bytes, one character

  // An ASCII path at exactly 200 and at 201.
  const std::string last = "b.wav";
  // With a base of 40, room is 160 and this is 153 letters: 40 + (153 + 1) + (5 + 1) = 200.
  const std::string at200 = repeat("a", room - 1 - static_cast<int>(last.size()) - 1);
  // The same in two-byte characters: fewer than 200 characters, but 201 bytes.
  const int pairs = (room - 6) / 2;
  const std::string wide = repeat(e2, pairs);
  // With a base of 40, wide is 77 characters in 154 bytes and this is 5 letters: 40 + 155 + 6 =
  // 201, though the path has only 124 characters. Rounding in pairs makes it 5 or 6 letters long,
  // so the row that drops one never gets an empty name.
  const std::string wideLast201 = repeat("c", room + 1 - (2 * pairs + 1) - 1);
  // The volume name counts in characters: 20 two-byte characters are 20, not 40.
  const std::string volume = repeat("Ü", 20);
  const int volumeRoom = 200 - baseLength("volume", volume);
  // With a base of 40, the volume brings it to 61 and leaves 139, so this is 131 letters: 61 + 132
  // + 7 = 200.
  const std::string volumeFill = repeat("v", volumeRoom - 1 - 6 - 1);

  // The row of three elements takes 9 letters away and adds a name of 9 with its separator, which
  // is one more than 200.
  const Row rows[] = {
      {"ascii, 200", "", {at200, last}, 200, false},
      {"ascii, 201", "", {at200 + "a", last}, 201, true},
      {"ascii, 201, three elements", "", {at200.substr(9), "123456789", last}, 201, true},
      {"two-byte name, 201 bytes", "", {wide, wideLast201}, 201, true},
      {"two-byte name, 200 bytes", "", {wide, wideLast201.substr(1)}, 200, false},
      {"two-byte volume name, 200", volume, {volumeFill, "x1.wav"}, 200, false},
      {"two-byte volume name, 201", volume, {volumeFill + "v", "x1.wav"}, 201, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int total = baseLength("volume", row.volume);
    for (const auto& element : row.path)
      total += static_cast<int>(element.size()) + 1;
    // Stops the test if the padding above no longer gives the length that the row claims, so that
    // a row cannot pass on the wrong side of the boundary.
    ASSERT_EQ(row.total, total);

    const File shadow = getShadowDirectory(volumeFile(row.path, row.volume));
    const auto elements = elementsBelow(shadow, row.volume);
    if (!row.shortened) {
      EXPECT_EQ(row.path, elements);
      continue;
    }
    // The outermost elements give way to one marker; what is left is the inner end of the
    // path, at most 200 characters in all.
    ASSERT_GE(elements.size(), 2u);
    EXPECT_TRUE(isMarker(elements[0])) << elements[0];
    const std::vector<std::string> kept(elements.begin() + 1, elements.end());
    // For the row at 201 with two ASCII elements, the padded one is replaced and kept is just
    // b.wav.
    const std::vector<std::string> innerEnd(row.path.end() - kept.size(), row.path.end());
    EXPECT_EQ(innerEnd, kept);
    EXPECT_LE(shadow.getFullPathName().length(), 200);
  }
}

// The paths must exceed the limit to be shortened: the elements take 151 + 6 + 10 = 167, so
// APP/volume needs at least 34 characters.
TEST_F(ShadowLengthTest, ShortenedPathsStayApart) {
  const std::string deepA = repeat("a", 150);
  const std::string deepB = repeat("b", 150);
  const File a = getShadowDirectory(volumeFile({deepA, "Songs", "take1.wav"}));
  const File b = getShadowDirectory(volumeFile({deepB, "Songs", "take1.wav"}));
  const File a2 = getShadowDirectory(volumeFile({deepA, "Songs", "take1.wav"}));
  // The slash is part of one element here, not a separator, and this name too must lead to a
  // marker of its own.
  const File c = getShadowDirectory(volumeFile({deepA + "/x", "Songs", "take1.wav"}));

  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a, a2);
  for (const File& f : {a, b, c}) {
    const auto elements = elementsBelow(f, "");
    EXPECT_EQ((std::vector<std::string>{"Songs", "take1.wav"}),
              std::vector<std::string>(elements.begin() + 1, elements.end()));
    EXPECT_TRUE(isMarker(elements[0])) << elements[0];
  }
  // The unshortened path that ends the same way has a directory of its own.
  EXPECT_NE(a, getShadowDirectory(volumeFile({"Songs", "take1.wav"})));
}

TEST_F(ShadowLengthTest, InnermostElementAndVolumeAreNeverDropped) {
  // A file in a very deep directory keeps its innermost directories and its own name.
  std::vector<std::string> deep;
  for (int i = 0; i < 40; ++i)
    deep.push_back("level" + std::to_string(i));
  deep.push_back("take.wav");
  const File deepShadow = getShadowDirectory(volumeFile(deep, "Backup"));
  const auto kept = elementsBelow(deepShadow, "Backup");
  ASSERT_GE(kept.size(), 3u);
  EXPECT_TRUE(isMarker(kept[0]));
  // How many elements survive depends on the length of the application directory, so the count is
  // taken from the result and only their identity is checked.
  EXPECT_EQ(std::vector<std::string>(deep.end() - (kept.size() - 1), deep.end()),
            std::vector<std::string>(kept.begin() + 1, kept.end()));
  EXPECT_LE(deepShadow.getFullPathName().length(), 200);
  // The two-digit levels cost 8 characters each with their separator, so dropping as few as
  // possible leaves at most 7 of the 200 unused.
  EXPECT_GT(deepShadow.getFullPathName().length(), 180);  // it drops no more than it must

  // One name longer than the limit stays whole, without a marker.
  const std::string longName = repeat("n", 230) + ".wav";
  EXPECT_EQ(app() + "/volume/Backup/" + longName,
            getShadowDirectory(volumeFile({longName}, "Backup")).getFullPathName().toStdString());
  // Two elements: the outer one goes, the long inner one stays.
  const auto two =
      elementsBelow(getShadowDirectory(volumeFile({"Songs", longName}, "Backup")), "Backup");
  // The result is still longer than 200 characters: the limit gives way to the innermost name.
  ASSERT_EQ(2u, two.size());
  EXPECT_TRUE(isMarker(two[0]));
  EXPECT_EQ(longName, two[1]);

  // Without a path nothing is ever lost.
  const std::string longVolume = repeat("V", 220);
  EXPECT_EQ(app() + "/volume/" + longVolume,
            getShadowDirectory(volumeFile({}, longVolume)).getFullPathName().toStdString());
}

TEST(VirtualFileTest, OrderOfVirtualFiles) {
  struct Row {
    const char* a;
    const char* b;
    bool aFirst;
    bool bFirst;
  };
  // The type decides first, then the volume name, then the path element by element. Names compare
  // without folding case, so B comes before a, and é comes after z. A path that is the beginning
  // of another comes first, but the first differing element outweighs the number of elements. A
  // cd_name does not count.
  const Row rows[] = {
      {"type: VOLUME path: 'z'", "type: CD", true, false},
      {"", "type: VOLUME", true, false},
      {"type: VOLUME", "type: VOLUME volume_name: 'A'", true, false},
      {"type: VOLUME volume_name: 'B'", "type: VOLUME volume_name: 'a'", true, false},
      {"type: VOLUME volume_name: 'z'", "type: VOLUME volume_name: 'é'", true, false},
      {"type: VOLUME volume_name: 'A' path: 'z'", "type: VOLUME volume_name: 'B' path: 'a'", true,
       false},
      {"type: MUSIC path: 'Songs'", "type: MUSIC path: 'Songs' path: 'a.wav'", true, false},
      {"type: MUSIC path: 'Songs' path: 'b'", "type: MUSIC path: 'Songs' path: 'a' path: 'z'",
       false, true},
      {"type: MUSIC path: 'Song'", "type: MUSIC path: 'Songs'", true, false},
      {"type: MUSIC path: 'a'", "type: MUSIC path: 'a'", false, false},
      {"type: CD volume_name: 'K' path: '1' cd_name: 'x'", "type: CD volume_name: 'K' path: '1'",
       false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " / " + row.b);
    // Asked both ways round, so that equal files, where neither comes first, are told apart from a
    // wrong order.
    EXPECT_EQ(row.aFirst, lessThan(parse(row.a), parse(row.b)));
    EXPECT_EQ(row.bFirst, lessThan(parse(row.b), parse(row.a)));
  }
}

TEST(VirtualFileTest, DroppedPathsBecomeAList) {
  juce::StringArray paths;
  paths.add(expand("{MUSIC}/a.wav"));
  paths.add("/srv/x.flac");
  paths.add(expand("{MUSIC}/a.wav"));
  // The list keeps the order of the paths and repeats a path that was dropped twice. Special
  // locations are in use, as the first path comes out as MUSIC.
  const VirtualFileList list = toVirtualFileList(paths);
  ASSERT_EQ(3, list.file_size());
  EXPECT_EQ("type: MUSIC path: \"a.wav\"", list.file(0).ShortDebugString());
  EXPECT_EQ("type: VOLUME path: \"srv\" path: \"x.flac\"", list.file(1).ShortDebugString());
  EXPECT_EQ(list.file(0).ShortDebugString(), list.file(2).ShortDebugString());
}

}  // namespace
}  // namespace file
}  // namespace util
}  // namespace orv
