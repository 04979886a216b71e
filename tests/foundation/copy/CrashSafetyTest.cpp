// A process that dies in the middle of writing records leaves every record file complete.
//
// The test program starts itself again as a writer (the test CopyCrashWriter.WritesUntilKilled,
// which does nothing in an ordinary run), lets it write records of very different lengths in a
// loop and kills it with SIGKILL at a random moment, many times over. After each kill every
// record file must parse and hold exactly one of the values written.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "orv/data/Copy.h"
#include "orv/data/proto/TestData.pb.h"

extern char** environ;

namespace {

using orv::proto::test::TestData1;

const char* const DIRECTORY_VARIABLE = "ORV_COPY_CRASH_DIRECTORY";
const int RECORD_FILES = 3;
const int ROUNDS = 40;

// The value of write number `i`: long and short values alternate for each file, and the
// value names its own number, so a file holding anything else is found out.
TestData1 valueFor(unsigned i) {
  const auto length = i % 2 == 0 ? 400000 + i % 1000 : 3 + i % 50;
  TestData1 value;
  value.add_test(i);
  value.add_test(length);
  value.set_test_string(std::string(length, static_cast<char>('a' + i % 26)));
  return value;
}

juce::File recordFile(const juce::File& dir, int k) {
  return dir.getChildFile("orv.proto.test.TestData1-" + juce::String(k));
}

juce::File readyMarker(const juce::File& dir) { return dir.getChildFile("ready"); }

// Checks that `text` is one complete value of the writer.
void expectWrittenValue(const std::string& text, const std::string& what) {
  SCOPED_TRACE(what);
  TestData1 read;
  ASSERT_TRUE(orv::copy::copy(text, &read)) << text.substr(0, 200);
  ASSERT_EQ(read.test_size(), 2) << text.substr(0, 200);
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(read, valueFor(read.test(0))))
      << "not the value it names: " << read.ShortDebugString().substr(0, 200);
}

TEST(CopyCrashWriter, WritesUntilKilled) {
  const char* directory = std::getenv(DIRECTORY_VARIABLE);
  if (!directory)
    GTEST_SKIP() << "only runs as the writer started by CopyCrashSafety";

  const juce::File dir(directory);
  const unsigned start = static_cast<unsigned>(std::atoi(std::getenv("ORV_COPY_CRASH_START")));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (unsigned i = start; std::chrono::steady_clock::now() < deadline; ++i) {
    ASSERT_TRUE(orv::copy::copy(valueFor(i), recordFile(dir, i % RECORD_FILES)));
    if (i == start + RECORD_FILES) {
      ASSERT_TRUE(readyMarker(dir).create().wasOk());
    }
  }
  FAIL() << "was not killed";
}

// One run of the writer, killed when it goes out of scope at the latest.
class Writer {
 public:
  Writer(const juce::File& dir, unsigned start) {
    const std::string program =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::vector<std::string> arguments = {program, "--gtest_filter=CopyCrashWriter.WritesUntilKilled"};

    // The writer's test main makes its own temporary home under TMPDIR; a killed writer
    // cannot remove it, so it goes inside this test's directory.
    std::vector<std::string> environment = {
        std::string(DIRECTORY_VARIABLE) + "=" + dir.getFullPathName().toStdString(),
        "ORV_COPY_CRASH_START=" + std::to_string(start),
        "TMPDIR=" + dir.getChildFile("homes").getFullPathName().toStdString(),
    };
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TMPDIR=", 7) != 0)
        environment.push_back(*e);

    std::vector<char*> argv, envp;
    for (auto& a : arguments)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment)
      envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
      pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~Writer() {
    if (pid_ > 0)
      kill();
  }

  bool started() const { return pid_ > 0; }

  // Whether the writer is still running (it has not failed or ended on its own). A writer
  // that has ended is reaped here, so its id is never signalled afterwards.
  bool running() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) != 0)
      pid_ = 0;
    return pid_ > 0;
  }

  // Kills the writer; true if SIGKILL is what ended it.
  bool kill() {
    if (pid_ <= 0)
      return false;
    ::kill(pid_, SIGKILL);
    int status = 0;
    const bool reaped = waitpid(pid_, &status, 0) == pid_;
    pid_ = 0;
    return reaped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = 0;
};

// The directory of the records. The writes of large records spend most of their time in
// syncing to the disk, when the record is already complete; in memory (/dev/shm, when the
// machine has it) they spend it copying the record, which is the moment a kill must not harm,
// and the test runs faster.
class CrashDirectory {
 public:
  CrashDirectory() {
    const juce::File shared("/dev/shm");
    dir_ = (shared.isDirectory() && shared.hasWriteAccess() ? shared : orv::test::homeDirectory())
               .getNonexistentChildFile("dravonel-copy-crash", "", false);
  }
  ~CrashDirectory() { dir_.deleteRecursively(); }
  const juce::File& get() const { return dir_; }

 private:
  juce::File dir_;
};

TEST(CopyCrashSafety, AKilledWriterLeavesCompleteRecords) {
  const CrashDirectory crashDirectory;
  const auto& dir = crashDirectory.get();
  ASSERT_TRUE(dir.getChildFile("homes").createDirectory().wasOk());

  const auto seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayMicroseconds(0, 10000);

  int killedWhileWriting = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    readyMarker(dir).deleteFile();
    Writer writer(dir, static_cast<unsigned>(round) * 1000000u);
    ASSERT_TRUE(writer.started());
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!readyMarker(dir).exists()) {
      ASSERT_TRUE(writer.running()) << "the writer ended before it was killed";
      ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the writer did not start writing";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
    ASSERT_TRUE(writer.kill()) << "the writer did not die of SIGKILL";

    const auto leftovers = dir.findChildFiles(juce::File::findFiles, false, ".*.tmp-*");
    if (!leftovers.isEmpty())
      ++killedWhileWriting;
    for (const auto& leftover : leftovers)
      leftover.deleteFile();
    for (int k = 0; k < RECORD_FILES; ++k) {
      const auto f = recordFile(dir, k);
      ASSERT_TRUE(f.existsAsFile()) << f.getFullPathName();
      expectWrittenValue(f.loadFileAsString().toStdString(), "record file");
      const juce::File backup(f.getFullPathName() + ".bak");
      if (backup.existsAsFile())
        expectWrittenValue(backup.loadFileAsString().toStdString(), "backup");
    }
  }
  // Not a condition of the test (it depends on the machine), but shows that the kills reach
  // writes in progress.
  std::cout << killedWhileWriting << " of " << ROUNDS
            << " kills left a temporary file of a write in progress\n";
}

}  // namespace
