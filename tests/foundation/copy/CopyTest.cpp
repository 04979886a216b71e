// Records to text and to files and back: the written file holds exactly the record's text, a
// missing or unreadable file falls back to its backup, an unparsable file is kept aside,
// failed writes leave the previous record in place, and the temporary files of writes that
// never ended are removed.

#include "orv/data/Copy.h"

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "orv/audio/util/Gain.pb.h"
#include "orv/data/proto/TestData.pb.h"
#include "support/FileSizeLimit.h"
#include "support/TextRecord.h"

namespace {

namespace pb = google::protobuf;
using orv::audio::Gain;
using orv::proto::test::TestData1;
using orv::proto::test::TestData3;
using orv::test::FileSizeLimit;
using orv::test::LogCapture;

using orv::test::textOf;

// JUCE gives an empty string for a file that does not exist, so an empty result does not prove
// that the file is there. Tests that care also list the directory.
std::string contentOf(const juce::File& f) { return f.loadFileAsString().toStdString(); }

// The null line ending leaves newlines as they are, and no byte order mark is written, so the file
// holds just the text as UTF-8.
void writeText(const juce::File& f, const std::string& text) {
  ASSERT_TRUE(f.getParentDirectory().createDirectory().wasOk());
  ASSERT_TRUE(f.replaceWithText(text, false, false, nullptr));
}

// The suffix is added to the full name: orv.audio.Gain becomes orv.audio.Gain.bak. Replacing the
// extension would lose the "Gain".
juce::File backupOf(const juce::File& f) { return juce::File(f.getFullPathName() + ".bak"); }

Gain gainOf(double level, bool mute) {
  Gain gain;
  gain.set_level(level);
  gain.set_mute(mute);
  return gain;
}

// The string is set even when it is empty, so the field counts as present and prints as an empty
// test_string.
TestData1 dataOf(const std::string& text, std::vector<unsigned> numbers) {
  TestData1 data;
  data.set_test_string(text);
  for (auto n : numbers)
    data.add_test(n);
  return data;
}

// Gives each test a directory named after it, so that files left by one test can't change the
// listings in another.
class CopyFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = orv::test::homeDirectory().getChildFile("copy").getChildFile(
        testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(dir_.createDirectory().wasOk());
  }

  // Every name in `dir`, hidden ones included, sorted.
  static std::vector<std::string> namesIn(const juce::File& dir) {
    std::vector<std::string> names;
    for (const auto& f : dir.findChildFiles(juce::File::findFilesAndDirectories, false, "*",
                                            juce::File::FollowSymlinks::no))
      names.push_back(f.getFileName().toStdString());
    // The file system returns names in no fixed order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  juce::File dir_;
};

// The written file must hold the record's text exactly, and reading it back must give an equal
// record, down to quotes, control characters and bytes outside ASCII.
TEST_F(CopyFiles, RoundTripsRecordsThroughFiles) {
  TestData3 nested;
  nested.set_test_double(-2.5e-7);
  nested.mutable_test2()->set_test_uint(4000000000u);
  *nested.mutable_test2()->add_test1() = dataOf("quote \" backslash \\ newline \n tab \t", {1, 2});
  *nested.mutable_test2()->add_test1() = dataOf(
      "Gr\xc3\xbc\xc3\x9f"
      "e \xe2\x99\xab",
      {});

  // A record with nothing set prints as an empty text, so an empty file is a valid record and not
  // a broken one.
  const Gain unset;
  const Gain gain = gainOf(0.125, true);
  Gain defaults;  // set fields whose values equal the schema defaults still print
  defaults.set_level(1);
  defaults.set_dim_level(0.2);

  const struct {
    const char* name;
    const pb::Message& record;
  } cases[] = {
      {"record with only default values, written as an empty file", unset},
      {"fields set to their defaults", defaults},
      {"gain", gain},
      {"nested records, escapes and UTF-8", nested},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name serves as a directory, which keeps the cases apart.
    const auto dir = dir_.getChildFile(c.name);
    // The directory chain does not exist yet.
    const auto f = dir.getChildFile("a").getChildFile("b").getChildFile(c.record.GetTypeName());

    ASSERT_TRUE(orv::copy::copy(c.record, f));
    EXPECT_EQ(contentOf(f), textOf(c.record));
    EXPECT_EQ(namesIn(f.getParentDirectory()),
              std::vector<std::string>{c.record.GetTypeName()});  // no backup, no temporary

    // Reads into a new, empty record of the same type, so nothing in it can come from the
    // original.
    std::unique_ptr<pb::Message> read(c.record.New());
    ASSERT_TRUE(orv::copy::copy(f, read.get()));
    EXPECT_TRUE(pb::util::MessageDifferencer::Equals(*read, c.record)) << read->DebugString();
  }
}

// The same file is written again and again with lengths that jump between 100000 characters and
// none. A tail of a longer text left behind a shorter one would show in the comparison.
TEST_F(CopyFiles, EachWriteLeavesExactlyTheNewText) {
  const auto f = dir_.getChildFile("orv.proto.test.TestData1");
  const TestData1 values[] = {
      dataOf(std::string(100000, 'x'), {1, 2, 3, 4, 5, 6, 7, 8}),
      dataOf("short", {9}),
      TestData1(),
      dataOf(std::string(5000, 'y'), {}),
      dataOf("", {10}),
  };
  for (const auto& value : values) {
    // Cut to 40 characters, or a failure would print the string of 100000.
    SCOPED_TRACE(value.ShortDebugString().substr(0, 40));
    ASSERT_TRUE(orv::copy::copy(value, f));
    EXPECT_EQ(contentOf(f), textOf(value));
    TestData1 read;
    ASSERT_TRUE(orv::copy::copy(f, &read));
    EXPECT_TRUE(pb::util::MessageDifferencer::Equals(read, value));
  }
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"orv.proto.test.TestData1"});
}

TEST_F(CopyFiles, ReadsTheBackupWhenTheRecordFileIsMissingOrUnreadable) {
  const struct {
    const char* name;
    // A directory under the record's name can't be read as a file, whatever rights the test runs
    // with. Taking away read permission would not stop root.
    bool mainIsDirectory;
  } cases[] = {
      {"record file missing", false},
      {"record file unreadable", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = dir_.getChildFile(c.name).getChildFile("orv.audio.Gain");
    const auto backup = backupOf(f);
    const auto previous = gainOf(0.75, true);
    writeText(backup, textOf(previous));
    // The file and its backup are separate names, so the backup can be in place before the
    // directory is made.
    if (c.mainIsDirectory) {
      ASSERT_TRUE(f.createDirectory().wasOk());
    }

    LogCapture log;
    Gain read;
    ASSERT_TRUE(orv::copy::copy(f, &read));
    EXPECT_TRUE(pb::util::MessageDifferencer::Equals(read, previous)) << read.DebugString();
    EXPECT_TRUE(log.contains(google::GLOG_WARNING,
                             "Reading the backup " + backup.getFullPathName().toStdString()));
    // Being unreadable is an error of its own, logged besides the warning about the backup.
    if (c.mainIsDirectory) {
      EXPECT_TRUE(
          log.contains(google::GLOG_ERROR, "Couldn't read " + f.getFullPathName().toStdString()));
    }
  }
}

// A record that was never written is the normal first start, so nothing is logged, and the
// caller's record keeps the values it had before the call.
TEST_F(CopyFiles, AMissingFileWithoutBackupFailsSilently) {
  LogCapture log;
  Gain read = gainOf(0.5, false);
  EXPECT_FALSE(orv::copy::copy(dir_.getChildFile("orv.audio.Gain"), &read));
  EXPECT_TRUE(pb::util::MessageDifferencer::Equals(read, gainOf(0.5, false)));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(CopyFiles, MovesAnUnparsableFileAsideAndLogsIt) {
  const auto f = dir_.getChildFile("orv.audio.Gain");
  // The first text has a bad value. The second has good fields and then a stray brace, so it must
  // fail although both of its fields can be read.
  const std::string broken[] = {"level: 0.5\nmute: maybe\n", "level: 0.25\nmute: true\n}\n"};
  // Files set aside so far, in the order of the rounds.
  std::vector<juce::File> asides;
  for (const auto& text : broken) {
    SCOPED_TRACE(text);
    writeText(f, text);
    // Made anew in each round, so the message found below belongs to this round.
    LogCapture log;
    Gain read;
    EXPECT_FALSE(orv::copy::copy(f, &read));
    EXPECT_FALSE(f.exists());

    // Two files broken within the same second are both kept, under different names.
    const auto found =
        dir_.findChildFiles(juce::File::findFiles, false, "orv.audio.Gain.corrupt-*");
    // One more than before: one file after the first round and two after the second. Had the
    // second move overwritten the first file, the count would stay at one.
    ASSERT_EQ(found.size(), static_cast<int>(asides.size() + 1));
    for (const auto& aside : found)
      if (std::find(asides.begin(), asides.end(), aside) == asides.end())
        asides.push_back(aside);
    // Just one file can have been new to the list, so the last entry is this round's.
    const auto aside = asides.back();
    EXPECT_EQ(contentOf(aside), text);
    EXPECT_TRUE(log.contains(google::GLOG_ERROR,
                             "Couldn't parse " + f.getFullPathName().toStdString() +
                                 ", moved it to " + aside.getFullPathName().toStdString()));
  }
  // The name tells when: "<name>.corrupt-YYYYMMDD-HHMMSS".
  const auto time =
      juce::String::repeatedString("?", 8) + "-" + juce::String::repeatedString("?", 6);
  // Checks the first name alone. The second may need something more in its name if both fell
  // within the same second.
  EXPECT_TRUE(asides[0].getFileName().matchesWildcard("orv.audio.Gain.corrupt-" + time, false))
      << asides[0].getFileName();

  // The next write makes a new record file and leaves the broken ones alone.
  ASSERT_TRUE(orv::copy::copy(gainOf(0.5, true), f));
  // Both broken texts must still be there unchanged after a successful write under the original
  // name.
  EXPECT_EQ(contentOf(asides[0]), broken[0]);
  EXPECT_EQ(contentOf(asides[1]), broken[1]);
}

// The read succeeds with the backup's values, and the broken file is set aside all the same, so
// its text is not lost.
TEST_F(CopyFiles, AnUnparsableFileFallsBackToItsBackup) {
  const auto f = dir_.getChildFile("orv.audio.Gain");
  const auto previous = gainOf(0.3, false);
  writeText(f, "level: {\n");
  writeText(backupOf(f), textOf(previous));

  Gain read;
  ASSERT_TRUE(orv::copy::copy(f, &read));
  EXPECT_TRUE(pb::util::MessageDifferencer::Equals(read, previous));
  EXPECT_EQ(dir_.findChildFiles(juce::File::findFiles, false, "orv.audio.Gain.corrupt-*").size(),
            1);
}

// A backup older than the record just written would bring back outdated values if the record file
// were ever lost. After a good write, the record file must therefore be the only name left.
TEST_F(CopyFiles, ASuccessfulWriteRemovesEveryBackup) {
  const struct {
    const char* name;
    bool withRecordFile;
  } cases[] = {
      {"backup left beside the record file", true},
      {"backup left without a record file", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = dir_.getChildFile(c.name);
    const auto f = dir.getChildFile("orv.audio.Gain");
    writeText(backupOf(f), textOf(gainOf(0.1, false)));
    // Without this file there is nothing to rename to a backup, so the old backup has to be
    // removed in its own right.
    if (c.withRecordFile)
      writeText(f, textOf(gainOf(0.2, false)));

    const auto value = gainOf(0.9, true);
    ASSERT_TRUE(orv::copy::copy(value, f));
    EXPECT_EQ(contentOf(f), textOf(value));
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"orv.audio.Gain"});
  }
}

TEST_F(CopyFiles, WritesThatCannotBeDoneFailWithTheirReason) {
  // A plain file where a directory is needed, so the parent can't be made.
  const auto blocker = dir_.getChildFile("plain file");
  writeText(blocker, "not a directory");
  // A directory where the record file belongs, so the parent is fine and the write itself fails.
  const auto inDirectory = dir_.getChildFile("orv.audio.Gain");
  ASSERT_TRUE(inDirectory.createDirectory().wasOk());

  const struct {
    const char* name;
    juce::File target;
    std::string message;
  } cases[] = {
      {"parent is a file", blocker.getChildFile("orv.audio.Gain"),
       "Couldn't create directory for "},
      {"target is a directory", inDirectory, "Couldn't write file "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_FALSE(orv::copy::copy(gainOf(0.5, true), c.target));
    // The whole list is compared: one error, with its reason and the full path, and no second
    // message following from the first.
    EXPECT_EQ(log.messages(google::GLOG_ERROR),
              std::vector<std::string>{c.message + c.target.getFullPathName().toStdString()});
  }
  // What stood in the way is left as it was, and the listing shows no temporary file.
  EXPECT_EQ(contentOf(blocker), "not a directory");
  EXPECT_TRUE(inDirectory.isDirectory());
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"orv.audio.Gain", "plain file"}));
}

TEST_F(CopyFiles, ABackupInTheWayIsReportedButTheRecordIsWritten) {
  const auto f = dir_.getChildFile("orv.audio.Gain");
  writeText(f, textOf(gainOf(0.1, false)));
  const auto backup = backupOf(f);
  // A file inside makes the backup's name a directory that is not empty, which can be neither
  // replaced by a rename nor removed by a plain delete.
  writeText(backup.getChildFile("keeps the backup name busy"), "x");

  LogCapture log;
  const auto value = gainOf(0.6, true);
  // False does not mean here that the record was lost: the new text is in place, as checked below,
  // and the result reports the trouble with the backup.
  EXPECT_FALSE(orv::copy::copy(value, f));
  EXPECT_EQ(log.messages(google::GLOG_ERROR),
            (std::vector<std::string>{
                "Couldn't rename to backup file: " + backup.getFullPathName().toStdString(),
                "Couldn't delete backup " + f.getFullPathName().toStdString()}));
  EXPECT_EQ(contentOf(f), textOf(value));
  EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"orv.audio.Gain", "orv.audio.Gain.bak"}));
}

// Records of one track are written from more than one thread: the first writes into a folder
// not made yet race to make it, and each must find it made, not fail with "File exists".
TEST_F(CopyFiles, WritersMakingOneNewFolderAtOnceAllWrite) {
  constexpr int WRITERS = 8;
  for (int round = 0; round < 20; ++round) {
    // A new chain of folders in each round, as the race exists only while the folders are missing.
    const auto folder = dir_.getChildFile(std::to_string(round) + "/a/b/c/track.wav");
    std::atomic<int> ready{0};
    // Holds int and not bool, because std::vector<bool> packs its elements into shared words, and
    // threads writing neighbouring ones would disturb each other.
    std::vector<int> written(WRITERS, 0);
    std::vector<std::thread> writers;
    for (int i = 0; i < WRITERS; ++i)
      writers.emplace_back([&, i] {
        // Each thread reports in and then spins until all eight have, so that they reach the
        // folder at nearly the same time. Without this, the first could be done before the last
        // has started.
        ++ready;
        while (ready.load() < WRITERS) {
        }
        // Each writer has its own file, so the folders are all they compete for.
        const auto f = folder.getChildFile("orv.proto.test.TestData1." + std::to_string(i));
        written[i] = orv::copy::copy(dataOf("record", {unsigned(i)}), f);
      });
    // The results are read after all the threads have ended.
    for (auto& writer : writers)
      writer.join();
    for (int i = 0; i < WRITERS; ++i)
      EXPECT_TRUE(written[i]) << "round " << round << ", writer " << i;
  }
}

TEST_F(CopyFiles, AFailedWriteKeepsThePreviousRecord) {
  const auto f = dir_.getChildFile("orv.proto.test.TestData1");
  const auto previous = dataOf("previous", {1});
  ASSERT_TRUE(orv::copy::copy(previous, f));

  // One value fits in the stream's buffer and fails as it is flushed, the other fails while
  // it is written.
  for (const std::size_t length : {3000, 100000}) {
    SCOPED_TRACE(length);
    LogCapture log;
    // Declared outside the block, so that the limit is lifted again before the log and the files
    // are checked.
    bool written;
    {
      // Both lengths are beyond 1000 bytes, so both writes fail, while the small previous record
      // was written without a limit.
      FileSizeLimit limit(1000);
      written = orv::copy::copy(dataOf(std::string(length, 'z'), {2}), f);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(log.messages(google::GLOG_ERROR),
              std::vector<std::string>{"Couldn't write file " + f.getFullPathName().toStdString()});
    EXPECT_EQ(contentOf(f), textOf(previous));
    // After a failed write the previous record is there twice, as the record file and as its
    // backup. In the second round the backup from the first is already present.
    EXPECT_EQ(contentOf(backupOf(f)), textOf(previous));
    EXPECT_EQ(namesIn(dir_), (std::vector<std::string>{"orv.proto.test.TestData1",
                                                       "orv.proto.test.TestData1.bak"}));
  }

  const auto next = dataOf("next", {3});
  ASSERT_TRUE(orv::copy::copy(next, f));
  EXPECT_EQ(contentOf(f), textOf(next));
  // The next good write removes the backup that the failures left.
  EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"orv.proto.test.TestData1"});
}

// The writer refuses what the reader would refuse, so that a record once read is never
// replaced by one that is set aside at the next start; what stays within the limits, to the
// last entry and byte, is written and read back.
TEST_F(CopyFiles, WhatTheReaderRefusesIsNeverWritten) {
  const auto f = dir_.getChildFile("orv.proto.test.TestData1");
  const auto previous = dataOf("previous", {1});
  const std::string overhead = textOf(dataOf("", {}));  // the text of an empty test_string
  // The empty field prints as 16 bytes, with name, quotes and newline, and each "z" adds one more.
  // With a limit of 16777216 bytes that leaves 16777200 characters for a file of exactly the
  // largest size.
  const auto fullText = static_cast<std::size_t>(orv::copy::MAX_FILE_BYTES) - overhead.size();
  // The list rows stay far below the size limit, at 8 bytes for each entry, or about 800000 in
  // all, so the number of entries alone decides there.
  const struct {
    const char* name;
    std::size_t stringLength;
    int entries;
    bool written;
    std::string error;  // after the path
  } cases[] = {
      {"a list at the limit", 0, orv::copy::MAX_LIST_SIZE, true, ""},
      {"a list one over", 0, orv::copy::MAX_LIST_SIZE + 1, false,
       ": orv.proto.test.TestData1.test has 100001 entries, more than 100000"},
      {"a text of the largest file", fullText, 0, true, ""},
      {"a text one byte over", fullText + 1, 0, false,
       ": 16777217 bytes, more than a record may hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew in each row, so that a refused write has a known record to leave in place.
    ASSERT_TRUE(orv::copy::copy(previous, f));
    TestData1 value;
    value.set_test_string(std::string(c.stringLength, 'z'));
    for (int i = 0; i < c.entries; ++i)
      value.add_test(1);
    orv::copy::WriteFailure failure;
    EXPECT_EQ(orv::copy::write(value, f, &failure), c.written);
    if (!c.written) {
      // The message gives the path and the measured figure, and it comes back through the failure
      // object.
      EXPECT_EQ(failure.errors, std::vector<std::string>{
                                    "Won't write " + f.getFullPathName().toStdString() + c.error});
      EXPECT_EQ(failure.reason, orv::copy::TOO_LARGE_REASON);
    }
    // Starts after the write, so that it holds what the read logs and nothing else.
    LogCapture log;
    TestData1 read;
    ASSERT_TRUE(orv::copy::copy(f, &read));
    // One check for both outcomes: the new value if it was accepted, otherwise the record from
    // before.
    EXPECT_TRUE(pb::util::MessageDifferencer::Equals(read, c.written ? value : previous));
    EXPECT_TRUE(log.messages(google::GLOG_ERROR).empty());
    // A refused write leaves no backup, unlike one that fails while writing: the record file was
    // not touched.
    EXPECT_EQ(namesIn(dir_), std::vector<std::string>{"orv.proto.test.TestData1"});
  }
}

// Pins down the exact layout of record files, with two spaces for each level, so that a change of
// format does not go unnoticed. The record sets test_uint before test1, yet test1 prints first:
// the order comes from the schema and not from the calls.
TEST(CopyText, UsesProtobufsDefaultTextFormat) {
  TestData3 record;
  record.set_test_double(0.5);
  record.mutable_test2()->set_test_uint(3);
  record.mutable_test2()->add_test1()->add_test(7);
  const std::string text =
      "test_double: 0.5\n"
      "test2 {\n"
      "  test1 {\n"
      "    test: 7\n"
      "  }\n"
      "  test_uint: 3\n"
      "}\n";

  std::string printed;
  ASSERT_TRUE(orv::copy::copy(record, &printed));
  EXPECT_EQ(printed, text);

  TestData3 parsed;
  ASSERT_TRUE(orv::copy::copy(text, &parsed));
  EXPECT_TRUE(pb::util::MessageDifferencer::Equals(parsed, record));
}

// Each text would pass a lenient reader in part. Reading must fail as a whole, so that a damaged
// record is not taken for a smaller one.
TEST(CopyText, RejectsTextThatIsNotTheRecord) {
  const char* const texts[] = {
      "test_double: 1\ntest_double: 2\n",  // a single field twice
      "test2 {\n  test_uint: 3\n",         // unclosed
      "test_uint: 3\n",                    // a field of another record
      "test_double: high\n",
  };
  for (const auto* text : texts) {
    SCOPED_TRACE(text);
    LogCapture log;
    TestData3 parsed;
    EXPECT_FALSE(orv::copy::copy(std::string(text), &parsed));
    EXPECT_FALSE(log.messages(google::GLOG_ERROR).empty());  // protobuf's own report
  }
}

}  // namespace
