// A process that dies while it changes records through the store leaves every record file
// whole.
//
// The test program starts itself again as a changer (the test StoreCrashChanger.ChangesUntilKilled,
// which does nothing in an ordinary run): it reads back what the last changer left, then keeps
// changing records of very different lengths with both record threads running, and is killed
// with SIGKILL at a random moment, many times over. After each kill every record file must
// parse and hold exactly one of the values stored.

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "KillableChild.h"
#include "NumberedValue.h"
#include "support/store/StoreTest.h"

namespace orv {
namespace test {
namespace store {
namespace {

const char* const DIRECTORY_VARIABLE = "ORV_STORE_CRASH_DIRECTORY";
const char* const START_VARIABLE = "ORV_STORE_CRASH_START";
const int RECORDS = 3;
const int ROUNDS = 20;

TestData1 valueFor(unsigned i) { return numberedValue(i, 1000000); }

bool isAValueStored(const TestData1& v) {
  return v.test_size() == 2 && equal(v, valueFor(v.test(0)));
}

util::file::VirtualFile crashTrack(int k) { return track("crash-" + std::to_string(k)); }

juce::File readyMarker(const juce::File& dir) { return dir.getChildFile("ready"); }

TEST(StoreCrashChanger, ChangesUntilKilled) {
  const char* directory = std::getenv(DIRECTORY_VARIABLE);
  if (!directory)
    GTEST_SKIP() << "only runs as the changer started by StoreCrashSafety";

  // Every changer works in the same home, so each one starts from what the last one left.
  const juce::File dir(directory);
  setenv("HOME", dir.getChildFile("home").getFullPathName().toRawUTF8(), 1);
  data::deleteDC();
  data::getDC()->registrar()->registerInstance(TestData1::default_instance(), false,
                                               data::AddressProto::FILE_SCOPE);
  for (int k = 0; k < RECORDS; ++k) {
    data::Data* record = data::getData<TestData1>(crashTrack(k));
    ASSERT_NE(record, nullptr);
    if (record->getFile().exists()) {
      ASSERT_TRUE(record->fileReadSuccess()) << record->getFile().getFullPathName();
      ASSERT_TRUE(isAValueStored(data::getProto<TestData1>(record)));
    }
  }

  RecordThread updateThread("updateData", &drav::updateData, 51);
  RecordThread writeThread("writeData", &drav::writeData, 0);
  updateThread.startThread();
  writeThread.startThread();

  const unsigned start = static_cast<unsigned>(std::atoi(std::getenv(START_VARIABLE)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool ready = false;
  for (unsigned i = start; std::chrono::steady_clock::now() < deadline; ++i) {
    data::setProto(valueFor(i), crashTrack(i % RECORDS), data::NOT_UNDOABLE);
    pumpMessages(1);
    if (!ready && i > start + RECORDS) {
      ready = true;
      for (int k = 0; k < RECORDS; ++k)
        ready = ready && recordFile(TestData1::default_instance(), crashTrack(k)).existsAsFile();
      if (ready) {
        ASSERT_TRUE(readyMarker(dir).create().wasOk());
      }
    }
  }
  FAIL() << "was not killed";
}

void expectAValueStored(const juce::File& file) {
  SCOPED_TRACE(file.getFullPathName().toStdString());
  TestData1 read;
  const std::string text = file.loadFileAsString().toStdString();
  ASSERT_TRUE(copy::copy(text, &read)) << text.substr(0, 200);
  EXPECT_TRUE(isAValueStored(read)) << read.ShortDebugString().substr(0, 200);
}

TEST(StoreCrashSafety, AKilledChangerLeavesWholeRecordFiles) {
  const CrashDirectory crashDirectory("dravonel-store-crash", homeDirectory());
  const auto& dir = crashDirectory.get();
  ASSERT_TRUE(dir.getChildFile("homes").createDirectory().wasOk());
  const juce::File home = dir.getChildFile("home");

  const auto seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayMicroseconds(0, 20000);

  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    readyMarker(dir).deleteFile();
    KillableChild changer(
        "StoreCrashChanger.ChangesUntilKilled",
        {std::string(DIRECTORY_VARIABLE) + "=" + dir.getFullPathName().toStdString(),
         std::string(START_VARIABLE) + "=" +
             std::to_string(static_cast<unsigned>(round) * 1000000u)},
        dir.getChildFile("homes"));
    ASSERT_TRUE(changer.started());
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!readyMarker(dir).exists()) {
      ASSERT_TRUE(changer.running()) << "the changer ended before it was killed";
      ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the changer wrote nothing";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
    ASSERT_TRUE(changer.kill()) << "the changer did not die of SIGKILL";

    for (const auto& leftover : home.findChildFiles(juce::File::findFiles, true, ".*.tmp-*"))
      leftover.deleteFile();
    EXPECT_TRUE(home.findChildFiles(juce::File::findFiles, true, "*.corrupt-*").isEmpty())
        << "a record file did not parse";
    for (int k = 0; k < RECORDS; ++k) {
      util::file::VirtualFile file = crashTrack(k);
      // The changer's data directories, seen from this process's home.
      const juce::File ours = recordFile(TestData1::default_instance(), file);
      const juce::File path = home.getChildFile(
          ours.getRelativePathFrom(juce::File::getSpecialLocation(juce::File::userHomeDirectory)));
      ASSERT_TRUE(path.existsAsFile()) << path.getFullPathName();
      expectAValueStored(path);
      const juce::File backup(path.getFullPathName() + ".bak");
      if (backup.existsAsFile())
        expectAValueStored(backup);
    }
    if (testing::Test::HasFailure())
      return;
  }
}

}  // namespace
}  // namespace store
}  // namespace test
}  // namespace orv
