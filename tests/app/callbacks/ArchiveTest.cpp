// Settings archives taken in: unsafe or oversized archives are refused whole and change
// nothing; a good one is staged beside the data directory and swapped in by the next start's
// initialisation, which keeps the old data directory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Harness.h"
#include "orv/app/Directories.h"
#include "orv/drav/Hooks.h"
#include "orv/drav/callbacks/SettingsArchive.h"

namespace orv {
namespace drav {
namespace callbacks {
namespace {

using File = juce::File;

// Takes settings archives through two steps that depend on their order: staging unpacks the
// program's folder into a directory of its own, and installing later puts that in the place of the
// data directory and keeps the old one aside. The archives come from a generated Python script,
// which can also write links and false sizes. All state is on disk, in directories that the
// fixture clears before each test, and the text "old" or "new" in one small file tells which
// settings are in place.
File work() { return test::homeDirectory().getChildFile("archives"); }
File data() { return app::getAppDirectory(); }
File staged() { return stagedSettingsDirectory(); }

// Python code for one archive: `entries` is an expression for a list of (name, content)
// pairs, content bytes or ("link", target); `patch` may then rewrite the archive's bytes `b`.
struct Archive {
  // Serves as the trace label of a failing case; the file on disk is named by its index instead.
  std::string name;
  std::string entries;
  // Has to be a single line of Python, because it is pasted with one indentation into a function
  // body. Empty leaves the archive as zipfile wrote it.
  std::string patch;
};

// Writes the archives with Python's zipfile, in one run; returns them in order.
juce::Array<File> makeArchives(const std::vector<Archive>& archives) {
  // For a link, the creating system 3 (Unix) makes the upper 16 bits of external_attr a Unix file
  // mode, and S_IFLNK in it marks the entry as a symbolic link whose content is the target. The
  // patch runs on the finished bytes, after the archive has been closed and its central directory
  // written.
  std::string script =
      "import sys, zipfile, stat\n"
      "def make(path, entries, patch):\n"
      "    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "        for name, content in entries:\n"
      "            if isinstance(content, tuple):\n"
      "                info = zipfile.ZipInfo(name)\n"
      "                info.create_system = 3\n"
      "                info.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
      "                z.writestr(info, content[1])\n"
      "            else:\n"
      "                z.writestr(name, content)\n"
      "    b = bytearray(open(path, 'rb').read())\n"
      "    patch(b)\n"
      "    open(path, 'wb').write(b)\n";
  juce::Array<File> files;
  for (size_t i = 0; i < archives.size(); ++i) {
    const File file = work().getChildFile("archive" + juce::String(static_cast<int>(i)) + ".zip");
    files.add(file);
    // The leading "pass" keeps the function body valid when there is no patch. JSON quoting turns
    // the path into a literal that Python reads as well, whatever quotes or backslashes it holds.
    script += "def patch" + std::to_string(i) + "(b):\n    pass\n" +
              (archives[i].patch.empty() ? "" : "    " + archives[i].patch + "\n") + "make(" +
              juce::JSON::toString(file.getFullPathName()).toStdString() + ", " +
              archives[i].entries + ", patch" + std::to_string(i) + ")\n";
  }
  juce::ChildProcess python;
  EXPECT_TRUE(python.start(juce::StringArray("python3", "-c", script)));
  // Reading to the end of the output comes before asking for the exit code, so that Python has
  // finished and a full pipe can't block it. A traceback is part of this output and shows up in
  // the failure message.
  const juce::String output = python.readAllProcessOutput();
  EXPECT_EQ(python.getExitCode(), 0u) << output;
  return files;
}

// Sets the uncompressed size of the first central-directory entry.
std::string declaredSize(const std::string& size) {
  // The size is the four little-endian bytes at offset 24 from the signature PK 1 2. Only this
  // declaration changes: the stored data stays a few bytes long, so a test needs no huge file. The
  // value must fit in 32 bits, or to_bytes raises an error and the run fails.
  return "i = b.find(b'PK\\x01\\x02'); b[i + 24:i + 28] = (" + size + ").to_bytes(4, 'little')";
}

// A file that can't be read gives an empty string, so a comparison with "old" or "new" also fails
// when the file is missing.
std::string contentOf(const File& file) { return file.loadFileAsString().toStdString(); }

class ArchiveTest : public testing::Test {
 protected:
  void SetUp() override {
    // The tests share one home directory, so whatever an earlier one staged, installed or left
    // behind after a failure has to go first.
    for (const File& dir : {work(), data(), staged(), replacedSettingsDirectory()})
      dir.deleteRecursively();
    ASSERT_TRUE(work().createDirectory().wasOk());
    ASSERT_TRUE(data().getChildFile("global").createDirectory().wasOk());
    ASSERT_TRUE(data().getChildFile("global/orv.util.Mode").replaceWithText("old"));
  }

  void expectNothingChanged() {
    EXPECT_FALSE(staged().exists());
    // A refused archive may not leave a directory under this name either.
    EXPECT_FALSE(staged().getSiblingFile(staged().getFileName() + ".partial").exists());
    EXPECT_EQ(contentOf(data().getChildFile("global/orv.util.Mode")), "old");
    // Comes after the checks of the staged directory, since installing could change it. With
    // nothing staged it must report false, and the data is read once more to show that the attempt
    // altered nothing.
    EXPECT_FALSE(installStagedSettings());
    EXPECT_EQ(contentOf(data().getChildFile("global/orv.util.Mode")), "old");
  }
};

TEST_F(ArchiveTest, UnsafeOrOversizedArchivesAreRefusedWhole) {
  // This valid entry comes first in many of the cases, so unpacking entry by entry until the bad
  // one appears would already have left a file behind.
  const std::string good = "('Dravonel/global/orv.util.Mode', b'new'), ";
  // "parent inside" starts with the right folder name but resolves to x outside it, so a check of
  // the prefix alone would let it pass. The backslashes are escaped for C++ and again for Python,
  // which leaves single ones in the entry name. 70000 entries are more than the 65535 that the
  // classic zip entry count can hold.
  const std::vector<Archive> cases = {
      {"parent", "[" + good + "('../x', b'x')]", ""},
      {"parent inside", "[" + good + "('Dravonel/a/../../x', b'x')]", ""},
      {"absolute", "[" + good + "('/tmp/x', b'x')]", ""},
      {"backslashes", "[" + good + "('Dravonel\\\\..\\\\..\\\\x', b'x')]", ""},
      {"link", "[" + good + "('Dravonel/global/l', ('link', '/etc'))]", ""},
      {"70000 entries", "[('Dravonel/f%d' % i, b'') for i in range(70000)]", ""},
      {"10001 entries", "[('Dravonel/f%d' % i, b'') for i in range(10001)]", ""},
      {"4 GiB entry", "[" + good + "]", declaredSize("0xFFFFFFF0")},
      {"300 MiB entry", "[" + good + "]", declaredSize("300 << 20")},
      {"nothing of the program's", "[('Other/orv.util.Mode', b'x')]", ""},
  };
  const auto archives = makeArchives(cases);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_FALSE(
        stageSettingsArchive(archives[static_cast<int>(i)], data().getFileName(), staged()));
    expectNothingChanged();
  }
  // A path without a file and a file that is no zip must be refused in the same way as a bad
  // archive.
  EXPECT_FALSE(stageSettingsArchive(work().getChildFile("missing.zip"), "Dravonel", staged()));
  ASSERT_TRUE(work().getChildFile("garbage.zip").replaceWithText("not an archive"));
  EXPECT_FALSE(stageSettingsArchive(work().getChildFile("garbage.zip"), "Dravonel", staged()));
  expectNothingChanged();
}

TEST_F(ArchiveTest, AGoodArchiveReplacesTheDataDirectoryAtTheNextStartOnly) {
  // Only entries under the program's folder are to be staged, and without that folder's name:
  // Dravonel/global/orv.util.Mode becomes global/orv.util.Mode.
  const File archive =
      makeArchives({{"good",
                     "[('orv.util.SystemStats', b'stats'), ('Dravonel/', b''), "
                     "('Dravonel/global/orv.util.Mode', b'new'), "
                     "('Dravonel/file/music/a.wav/orv.audio.Gain', b'gain'), ('Other/x', b'x')]",
                     ""}})[0];
  ASSERT_TRUE(stageSettingsArchive(archive, data().getFileName(), staged()));
  // Staged only: the running program's files are as they were.
  EXPECT_EQ(contentOf(data().getChildFile("global/orv.util.Mode")), "old");
  EXPECT_EQ(contentOf(staged().getChildFile("global/orv.util.Mode")), "new");
  EXPECT_FALSE(staged().getChildFile("orv.util.SystemStats").exists());
  EXPECT_FALSE(staged().getChildFile("Other").exists());

  // Staging again replaces what was staged.
  ASSERT_TRUE(stageSettingsArchive(archive, data().getFileName(), staged()));

  ASSERT_TRUE(installStagedSettings());
  EXPECT_FALSE(staged().exists());
  EXPECT_EQ(contentOf(data().getChildFile("global/orv.util.Mode")), "new");
  // The old data directory had no such file, so this one can only have come from the archive.
  EXPECT_EQ(contentOf(data().getChildFile("file/music/a.wav/orv.audio.Gain")), "gain");
  EXPECT_EQ(contentOf(replacedSettingsDirectory().getChildFile("global/orv.util.Mode")), "old");
  EXPECT_FALSE(installStagedSettings());  // once
}

TEST_F(ArchiveTest, AStagedLinkIsNotSwappedIn) {
  const File elsewhere = work().getChildFile("elsewhere");
  // The link's target looks like a settings directory, so that the refusal is due to the link and
  // not to missing content.
  ASSERT_TRUE(elsewhere.getChildFile("global").createDirectory().wasOk());
  ASSERT_TRUE(elsewhere.createSymbolicLink(staged(), true));
  EXPECT_FALSE(installStagedSettings());
  EXPECT_EQ(contentOf(data().getChildFile("global/orv.util.Mode")), "old");
  // Removes the link itself and leaves its target alone.
  staged().deleteFile();
}

}  // namespace
}  // namespace callbacks
}  // namespace drav
}  // namespace orv
