// The file types that the desktop entry claims, against the formats the reader opens: for a
// file of each extension the reader accepts, made by sox, the type that GLib (a file manager)
// and the type that `file` (xdg-open without a desktop) give it, with their aliases in the
// shared MIME database, are claimed, and nothing else is; and xdg-mime, without a desktop,
// picks the program for each.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <map>
#include <set>
#include <string>

#include "Harness.h"
#include "orv/audio/format/AudioFormatManager.h"

namespace orv {
namespace audio {
namespace format {
namespace {

const juce::String APP_ID = "com.fenmorrow.Dravonel";

juce::File entryFile() {
  return juce::File(ORV_SOURCE_DIR).getChildFile("resources/desktop/" + APP_ID + ".desktop");
}

// Runs `command`; its standard output, trimmed. A command that fails is a test failure.
juce::String run(const juce::StringArray& command) {
  juce::ChildProcess child;
  if (!child.start(command, juce::ChildProcess::wantStdOut)) {
    ADD_FAILURE() << "couldn't start " << command.joinIntoString(" ");
    return {};
  }
  const juce::String output = child.readAllProcessOutput().trim();
  EXPECT_TRUE(child.waitForProcessToFinish(60000));
  EXPECT_EQ(child.getExitCode(), 0u) << command.joinIntoString(" ") << "\n" << output;
  return output;
}

// The types the entry's MimeType key lists.
std::set<juce::String> claimedTypes() {
  juce::StringArray lines;
  entryFile().readLines(lines);
  std::set<juce::String> types;
  for (const juce::String& line : lines)
    if (line.startsWith("MimeType=")) {
      juce::StringArray items;
      items.addTokens(line.fromFirstOccurrenceOf("=", false, false), ";", "");
      items.removeEmptyStrings();
      for (const juce::String& item : items)
        EXPECT_TRUE(types.insert(item).second) << item << " twice";
    }
  return types;
}

// The type and every alias of it in the shared MIME database.
std::set<juce::String> withAliases(const juce::String& type) {
  juce::StringArray lines;
  juce::File("/usr/share/mime/aliases").readLines(lines);
  std::set<juce::String> names{type};
  for (const juce::String& line : lines)
    if (line.fromFirstOccurrenceOf(" ", false, false).trim() == type)
      names.insert(line.upToFirstOccurrenceOf(" ", false, false).trim());
  return names;
}

// `command` as no desktop runs it, with `data` as the only data folder: no other program's entry
// is seen.
juce::StringArray withoutDesktop(const juce::StringArray& command, const juce::File& data) {
  juce::StringArray full{"env",
                         "-u",
                         "XDG_CURRENT_DESKTOP",
                         "-u",
                         "DESKTOP_SESSION",
                         "-u",
                         "KDE_FULL_SESSION",
                         "-u",
                         "GNOME_DESKTOP_SESSION_ID",
                         "XDG_DATA_HOME=" + data.getFullPathName(),
                         "XDG_DATA_DIRS=" + data.getChildFile("none").getFullPathName(),
                         "XDG_CONFIG_HOME=" + data.getChildFile("config").getFullPathName()};
  full.addArray(command);
  return full;
}

// How sox makes a file of each extension the reader takes; sox writes no MPEG layer 1, and
// the reader takes an MP3 stream under that name.
const std::map<juce::String, juce::String> SOX_TYPES = {
    {".wav", "wav"},   {".wave", "wav"},   {".bwf", "wav"}, {".aiff", "aiff"}, {".aif", "aiff"},
    {".flac", "flac"}, {".ogg", "vorbis"}, {".mp3", "mp3"}, {".mp2", "mp2"},   {".mp1", "mp3"},
};

TEST(DesktopTypes, TheEntryClaimsTheTypesOfEveryFormatTheReaderOpensAndNoOthers) {
  const juce::File data = test::homeDirectory().getChildFile("desktop-types");
  ASSERT_TRUE(data.getChildFile("applications").createDirectory());
  ASSERT_TRUE(entryFile().copyFileTo(data.getChildFile("applications/" + APP_ID + ".desktop")));
  // The desktop's index of which program opens which type, as a package's trigger makes it.
  run({"update-desktop-database", data.getChildFile("applications").getFullPathName()});

  const std::set<juce::String> claimed = claimedTypes();
  std::set<juce::String> expected;
  for (auto* reader : *getReaderAudioFormatManager()) {
    for (const juce::String& extension : reader->getFileExtensions()) {
      SCOPED_TRACE(extension.toStdString());
      ASSERT_EQ(SOX_TYPES.count(extension), 1u) << "no way to make a file of this extension";
      const juce::File file = data.getChildFile("track" + extension);
      run({"sox", "-n", "-r", "44100", "-c", "2", "-t", SOX_TYPES.at(extension),
           file.getFullPathName(), "synth", "0.5", "sine", "440"});
      // The reader opens what it is claimed for.
      EXPECT_NE(std::unique_ptr<juce::AudioFormatReader>(openReader(file)), nullptr);
      const juce::String glib =
          run({"gio", "info", "-a", "standard::content-type", file.getFullPathName()})
              .fromFirstOccurrenceOf("standard::content-type:", false, false)
              .trim();
      const juce::String magic = run({"file", "--brief", "--mime-type", file.getFullPathName()});
      const juce::String xdg =
          run(withoutDesktop({"xdg-mime", "query", "filetype", file.getFullPathName()}, data));
      for (const juce::String& type : {glib, magic, xdg}) {
        SCOPED_TRACE(type.toStdString());
        for (const juce::String& name : withAliases(type)) {
          expected.insert(name);
          EXPECT_EQ(claimed.count(name), 1u) << name;
        }
        // Without a desktop, nor any other program's entry, xdg-mime picks the program.
        EXPECT_EQ(run(withoutDesktop({"xdg-mime", "query", "default", type}, data)),
                  APP_ID + ".desktop");
      }
    }
  }
  for (const juce::String& type : claimed)
    EXPECT_EQ(expected.count(type), 1u)
        << type << " is claimed, but no file the reader opens has it";
}

}  // namespace
}  // namespace format
}  // namespace audio
}  // namespace orv
