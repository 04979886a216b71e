// A process that dies in the middle of writing records leaves every record file complete.
//
// The test program starts itself again as a writer (the test CopyCrashWriter.WritesUntilKilled,
// which does nothing in an ordinary run), lets it write records of very different lengths in a
// loop and kills it with SIGKILL at a random moment, many times over. After each kill every
// record file must parse and hold exactly one of the values written.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "KillableChild.h"
#include "NumberedValue.h"
#include "orv/data/Copy.h"
#include "orv/data/proto/TestData.pb.h"

namespace {

using orv::proto::test::TestData1;

const char* const DIRECTORY_VARIABLE = "ORV_COPY_CRASH_DIRECTORY";
const int RECORD_FILES = 3;
const int ROUNDS = 40;

TestData1 valueFor(unsigned i) { return orv::test::numberedValue(i, 400000); }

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

TEST(CopyCrashSafety, AKilledWriterLeavesCompleteRecords) {
  const orv::test::CrashDirectory crashDirectory("dravonel-copy-crash", orv::test::homeDirectory());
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
    orv::test::KillableChild writer(
        "CopyCrashWriter.WritesUntilKilled",
        {std::string(DIRECTORY_VARIABLE) + "=" + dir.getFullPathName().toStdString(),
         "ORV_COPY_CRASH_START=" + std::to_string(static_cast<unsigned>(round) * 1000000u)},
        dir.getChildFile("homes"));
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
