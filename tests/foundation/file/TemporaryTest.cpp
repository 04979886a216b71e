// The temporary files of writes that replace a file: one name for every writer, and a sweep that
// removes only what this program provably left, never a file of the user's, of another
// computer's, of a running process or of a write that may still be going on.

#include "orv/util/file/Temporary.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "Harness.h"
#include "orv/util/file/NativeFile.h"

namespace orv {
namespace util {
namespace file {
namespace {

std::string host() {
  char buffer[HOST_NAME_MAX + 1] = {};
  EXPECT_EQ(::gethostname(buffer, sizeof buffer - 1), 0);
  return buffer;
}

// A process that has certainly ended.
pid_t endedProcess() {
  const pid_t ended = ::fork();
  if (ended == 0)
    ::_exit(0);
  EXPECT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  return ended;
}

// Sets the last change of `path` (a link itself, not what it points to) `hours` back.
void age(const std::string& path, int hours) {
  struct timeval times[2];
  ::gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= hours * 3600;
  times[1] = times[0];
  ASSERT_EQ(::lutimes(path.c_str(), times), 0) << path;
}

TEST(TemporaryTest, EveryWriterNamesItsTemporaryTheSameWayAndNoTwoAlike) {
  const juce::File target = test::homeDirectory().getChildFile("dir/song.wav");
  const juce::File first = temporaryFor(target), second = temporaryFor(target);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.getParentDirectory(), target.getParentDirectory());
  const juce::String expected =
      ".song.wav.tmp-" + juce::String(host()) + "-" + juce::String(::getpid()) + "-";
  EXPECT_TRUE(first.getFileName().startsWith(expected)) << first.getFileName();
  EXPECT_TRUE(
      first.getFileName().fromFirstOccurrenceOf(expected, false, false).containsOnly("0123456789"));
}

// Each entry of the table is made in a folder, then the folder is swept: only the abandoned
// temporaries go, whatever else bears a name like theirs; a link's target is never touched.
TEST(TemporaryTest, OnlyAbandonedTemporariesOfThisComputerAreRemoved) {
  const juce::File dir = test::homeDirectory().getChildFile("sweep");
  ASSERT_TRUE(dir.getChildFile("deeper").createDirectory().wasOk());
  const juce::File outside = test::homeDirectory().getChildFile("precious.wav");
  ASSERT_TRUE(outside.replaceWithText("the user's"));

  const std::string ended = std::to_string(endedProcess());
  const std::string own = std::to_string(::getpid()), running = std::to_string(::getppid());
  const std::string here = ".tmp-" + host() + "-";
  enum Kind { FILE, FIFO, LINK, FOLDER };
  const int OLD = ABANDONED_AFTER_HOURS + 1;
  const struct {
    const char* what;
    std::string name;
    Kind kind;
    int hours;  // since its last change
    bool removed;
  } cases[] = {
      {"a killed write's", ".song.wav" + here + ended + "-1", FILE, OLD, true},
      {"a killed record write's, deeper down", "deeper/.orv.audio.Gain" + here + ended + "-2", FILE,
       OLD, true},
      {"a killed write's, changed lately", ".song.wav" + here + ended + "-3", FILE, 1, false},
      {"this process's", ".song.wav" + here + own + "-4", FILE, OLD, false},
      {"a running process's", ".song.wav" + here + running + "-5", FILE, OLD, false},
      {"another computer's", ".song.wav.tmp-elsewhere-" + ended + "-6", FILE, OLD, false},
      {"a pipe of that name", ".pipe" + here + ended + "-7", FIFO, OLD, false},
      {"a link of that name", ".link" + here + ended + "-8", LINK, OLD, false},
      {"a folder of that name", ".folder" + here + ended + "-9", FOLDER, OLD, false},
      {"not hidden", "song.wav" + here + ended + "-10", FILE, OLD, false},
      {"no count", ".song.wav" + here + ended, FILE, OLD, false},
      {"the user's own", ".song.wav.tmp-notes", FILE, OLD, false},
      {"an older program's export", ".dravonel-export-" + ended + "-1-song.wav", FILE, OLD, false},
      {"a record", "orv.audio.Gain", FILE, OLD, false},
      {"a backup", "orv.audio.Gain.bak", FILE, OLD, false},
  };
  for (const auto& c : cases) {
    const std::string path = nativePath(dir) + "/" + c.name;
    switch (c.kind) {
      case FILE: ASSERT_TRUE(juce::File(path).replaceWithText("left")) << c.what; break;
      case FIFO: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << c.what; break;
      case LINK: ASSERT_EQ(::symlink(nativePath(outside).c_str(), path.c_str()), 0); break;
      case FOLDER: ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << c.what; break;
    }
    age(path, c.hours);
  }
  age(nativePath(outside), OLD);

  const auto exists = [](const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
  };
  // Only this folder, then the folders below it too.
  EXPECT_EQ(removeAbandonedTemporaries(dir, false), 1);
  EXPECT_TRUE(exists(nativePath(dir) + "/" + cases[1].name));
  EXPECT_EQ(removeAbandonedTemporaries(dir, true), 1);
  for (const auto& c : cases)
    EXPECT_EQ(exists(nativePath(dir) + "/" + c.name), !c.removed) << c.what;
  EXPECT_EQ(outside.loadFileAsString(), "the user's");
  EXPECT_EQ(removeAbandonedTemporaries(dir, true), 0);
}

// A sweep that is told to stop stops: a thread asked to exit gives up a large folder at once.
TEST(TemporaryTest, ASweepStopsWhenToldTo) {
  const juce::File dir = test::homeDirectory().getChildFile("many");
  ASSERT_TRUE(dir.createDirectory().wasOk());
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(dir.getChildFile("file" + juce::String(i)).create().wasOk());
  int asked = 0;
  EXPECT_EQ(removeAbandonedTemporaries(dir, true, [&asked] { return ++asked < 10; }), 0);
  EXPECT_EQ(asked, 10);
}

}  // namespace
}  // namespace file
}  // namespace util
}  // namespace orv
