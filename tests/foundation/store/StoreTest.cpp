// The record store: the registry of types, one record per type and data directory read from its
// file once, reading and writing through readers and openers, and the way back from the files
// into a new store.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "orv/data/DataMap.h"
#include "support/store/StoreTest.h"

namespace orv {
namespace test {
namespace store {
namespace {

using util::file::VirtualFile;

const std::string TYPE1 = "orv.proto.test.TestData1";

VirtualFile emptyFileOfType(VirtualFile::Type type) {
  VirtualFile file;
  file.set_type(type);
  return file;
}

TEST_F(StoreTest, RegistryKeepsTheFirstRegistrationAndKnowsNoOtherTypes) {
  LogCapture log;
  auto* registrar = data::getDC()->registrar();
  // The second registration asks for another scope than the first, so the lookup below can tell
  // which of the two was kept: FILE_SCOPE is the first one's.
  registrar->registerInstance(TestData1::default_instance(), true,
                              data::AddressProto::GLOBAL_SCOPE);
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "Tried to register the same type twice: " + TYPE1));
  EXPECT_EQ(registrar->getScope(TYPE1), data::AddressProto::FILE_SCOPE);
  EXPECT_EQ(registrar->getScope("orv.proto.test.TestData2"), data::AddressProto::GLOBAL_SCOPE);

  const auto made = registrar->makeMessage(TYPE1);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetTypeName(), TYPE1);

  log.clear();
  EXPECT_EQ(registrar->makeMessage("orv.proto.test.TestData3"), nullptr);
  EXPECT_EQ(registrar->getScope("orv.proto.test.TestData3"), data::AddressProto::FILE_SCOPE);
  // Both lookups log the same line, one from makeMessage() and one from getScope(), which still
  // answers with FILE_SCOPE. Clearing the log first keeps the earlier duplicate-registration error
  // out of this exact comparison.
  EXPECT_EQ(log.messages(google::GLOG_ERROR),
            std::vector<std::string>(2, "Couldn't find data type orv.proto.test.TestData3"));

  log.clear();
  EXPECT_EQ(data::getDC()->map()->getData("orv.proto.test.TestData3", track("a")), nullptr);
  EXPECT_EQ(log.messages(google::GLOG_ERROR),
            (std::vector<std::string>{"Couldn't find data type orv.proto.test.TestData3",
                                      "Unable to make messages for orv.proto.test.TestData3"}));
  // Unknown types read as their default and cannot be stored.
  proto::test::TestData3 unknown;
  unknown.set_test_double(2.5);
  data::setProto(unknown, track("a"), data::NOT_UNDOABLE);
  EXPECT_FALSE(data::getProto<proto::test::TestData3>(track("a")).has_test_double());
  EXPECT_FALSE(updater()->update());
}

// Change, deliver, write; a new store reads the same record back from the file.
TEST_F(StoreTest, RecordsGoThroughTheirFilesIntoANewStore) {
  // Holds the record by reference, so the messages named in the table must outlive it; both are
  // locals declared ahead of it.
  struct Case {
    const char* what;
    const google::protobuf::Message& record;
    VirtualFile file;
  };
  TestData2 programWide;
  programWide.set_test_uint(77);
  programWide.add_test1()->CopyFrom(value(5, "inner"));
  // Quotes and a line break must survive the text form that record files use.
  const TestData1 perTrack = value(42, "a \"quoted\"\nline");
  const Case cases[] = {
      {"per track", perTrack, track("song.wav")},
      {"program-wide", programWide, data::global()},
  };

  startThreads(10);
  std::vector<std::unique_ptr<Recorder>> recorders;
  for (const auto& c : cases) {
    data::Data* record = data::getDC()->map()->getData(c.record.GetTypeName(), c.file);
    ASSERT_NE(record, nullptr) << c.what;
    recorders.push_back(std::make_unique<Recorder>(record));
    EXPECT_FALSE(record->fileReadSuccess()) << c.what;
    EXPECT_EQ(record->getFile(), recordFile(c.record, c.file)) << c.what;
    EXPECT_EQ(record->key(), record->getFile().getFullPathName().toStdString()) << c.what;
    data::setProto(c.record, c.file, data::UNDOABLE);
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(pumpUntil([&] { return recorders[i]->lastIs(c.record); }));
    const juce::File file = recordFile(c.record, c.file);
    // Delivery comes before writing, so the file may be absent or hold something else for a while.
    // Each attempt parses into a new empty message, so a failed one leaves nothing behind for the
    // next.
    ASSERT_TRUE(pumpUntil([&] {
      std::unique_ptr<google::protobuf::Message> read(c.record.New());
      return file.existsAsFile() && copy::copy(file.loadFileAsString().toStdString(), read.get()) &&
             equal(*read, c.record);
    }));
    EXPECT_FALSE(juce::File(file.getFullPathName() + ".bak").exists());
  }
  // The order matters: threads stop first so that the counts are final, recorders go while the
  // records they listen to still exist, and the store goes last.
  stopThreads();
  for (const auto& recorder : recorders)
    EXPECT_EQ(recorder->count(), 1u);
  recorders.clear();

  // The registry goes with the store, so the types have to be registered again before the lookups;
  // the values can then come from nowhere but the files.
  data::deleteDC();
  registerTypes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    data::Data* record = data::getDC()->map()->getData(c.record.GetTypeName(), c.file);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->fileReadSuccess());
    EXPECT_TRUE(equal(*record->clone(), c.record));
    EXPECT_EQ(record->toString(), c.record.GetTypeName() + ": " + c.record.ShortDebugString());
  }
  EXPECT_TRUE(equal(data::getProto<TestData1>(track("song.wav")), perTrack));
  EXPECT_TRUE(equal(data::getProto<TestData2>(data::global()), programWide));
}

TEST_F(StoreTest, ARecordIsReadOnceAndSharedByFilesWithTheSameDirectory) {
  const VirtualFile file = track("once");
  ASSERT_TRUE(recordFile(TestData1::default_instance(), file).create().wasOk());
  ASSERT_TRUE(recordFile(TestData1::default_instance(), file).replaceWithText("test: 1"));
  data::Data* record = data::getData<TestData1>(file);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->fileReadSuccess());

  // The file now says 2 while the record holds 1. A lookup that went back to the disk would return
  // value(2), and one that told files apart by status or CD name would return another record.
  ASSERT_TRUE(recordFile(TestData1::default_instance(), file).replaceWithText("test: 2"));
  VirtualFile sameDirectory = file;
  sameDirectory.set_status(VirtualFile::OFFLINE);
  sameDirectory.set_cd_name("ignored");
  EXPECT_EQ(data::getData<TestData1>(sameDirectory), record);
  EXPECT_EQ(data::getData<TestData1>(file), record);
  EXPECT_TRUE(equal(data::getProto<TestData1>(file), value(1)));
  EXPECT_NE(data::getData<TestData1>(track("other")), record);
}

TEST_F(StoreTest, AnUnparsableFileLeavesTheDefaultUntilTheNextChangeIsWritten) {
  const VirtualFile file = track("broken");
  const juce::File path = recordFile(TestData1::default_instance(), file);
  ASSERT_TRUE(path.getParentDirectory().createDirectory().wasOk());
  ASSERT_TRUE(path.replaceWithText("test: {{{"));

  data::Data* record = data::getData<TestData1>(file);
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->fileReadSuccess());
  EXPECT_TRUE(equal(data::getProto<TestData1>(record), TestData1()));

  // The failed read does not block later changes: the unreadable text is replaced once the change
  // has been delivered and then written.
  data::setProto(value(9), record, data::NOT_UNDOABLE);
  EXPECT_TRUE(updater()->update());
  EXPECT_TRUE(updater()->write());
  const auto written = readFile<TestData1>(path);
  ASSERT_NE(written, nullptr);
  EXPECT_TRUE(equal(*written, value(9)));
}

// The empty virtual file stands for "no file": its records live in memory only.
TEST_F(StoreTest, RecordsOfTheEmptyFileAreNeitherReadNorReportedNorWritten) {
  // A file is planted where this record would be stored. If it were read, the record would hold 3;
  // if the record were written, the text would no longer be "test: 3".
  const juce::File path = recordFile(TestData1::default_instance(), data::noData());
  ASSERT_TRUE(path.getParentDirectory().createDirectory().wasOk());
  ASSERT_TRUE(path.replaceWithText("test: 3"));

  data::Data* record = data::getData<TestData1>(data::noData());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(data::getData<TestData1>(emptyFileOfType(VirtualFile::NONE)), record);
  EXPECT_TRUE(record->isEmpty());
  EXPECT_FALSE(record->fileReadSuccess());
  EXPECT_TRUE(equal(data::getProto<TestData1>(record), TestData1()));

  LogCapture log;
  Recorder recorder(record);
  data::setProto(value(4), data::noData(), data::UNDOABLE);
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "Opening empty data " + TYPE1));
  // The error is a report, not a refusal: the value is kept in memory and reads back, but it is
  // not queued, so the recorder sees nothing.
  EXPECT_TRUE(equal(data::getProto<TestData1>(record), value(4)));
  EXPECT_FALSE(updater()->update());
  EXPECT_EQ(recorder.count(), 0u);

  EXPECT_FALSE(record->writeToFile());
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "Tried to write an empty value."));
  EXPECT_EQ(path.loadFileAsString(), "test: 3");
}

TEST_F(StoreTest, EveryStoreIsReportedAndDeliveredEvenWithoutADifference) {
  data::Data* record = data::getData<TestData1>(track("same"));
  Recorder recorder(record);
  for (int i = 0; i < 2; ++i) {
    data::setProto(value(6), record, data::UNDOABLE);
    // Delivering between the two stores keeps them apart; without it they would be merged into one
    // delivery and the count would say nothing about equal values.
    EXPECT_TRUE(updater()->update());
  }
  EXPECT_EQ(recorder.values().size(), 2u);
  EXPECT_TRUE(recorder.lastIs(value(6)));

  // A record of another type is refused without a report.
  LogCapture log;
  data::setProto(TestData2(), record, data::NOT_UNDOABLE);
  EXPECT_TRUE(
      log.contains(google::GLOG_ERROR,
                   "Tried to store a orv.proto.test.TestData2 in a record of type " + TYPE1));
  EXPECT_FALSE(updater()->update());
}

TEST_F(StoreTest, ATornDownStoreIsFollowedByAnEmptyOne) {
  data::setProto(value(1), track("gone"), data::NOT_UNDOABLE);
  data::deleteDC();
  EXPECT_EQ(data::findDC(), nullptr);
  LogCapture log;
  // The lookup itself creates the new store, which is why findDC() goes from null to non-null. The
  // store starts with an empty registry, so the type is unknown and no record comes back.
  EXPECT_EQ(data::getData<TestData1>(track("gone")), nullptr);
  EXPECT_NE(data::findDC(), nullptr);
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "Couldn't find data type " + TYPE1));
  // The change made before the teardown was still waiting and went with the old store.
  EXPECT_FALSE(updater()->update());
}

// A named pipe where a record file belongs would keep its reader waiting for as long as nobody
// writes to it: it is not read at all, so that its lookups return at once, without a value
// from the file, while other records are found as ever. The next write replaces the pipe.
TEST_F(StoreTest, APipeWhereARecordFileBelongsIsNotRead) {
  const VirtualFile slow = track("slow");
  const juce::File pipe = recordFile(TestData1::default_instance(), slow);
  ASSERT_TRUE(pipe.getParentDirectory().createDirectory().wasOk());
  ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);

  LogCapture log;
  auto first = std::async(std::launch::async, [&] { return data::getData<TestData1>(slow); });
  auto other = std::async(std::launch::async, [] { return data::getData<TestData1>(track("b")); });
  // A lookup that blocked would never end: the test would be stopped by its time limit.
  data::Data* record = first.get();
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->fileReadSuccess());
  EXPECT_NE(other.get(), nullptr);
  EXPECT_TRUE(
      log.contains(google::GLOG_ERROR, "Couldn't read " + pipe.getFullPathName().toStdString()));

  data::setProto(value(7), record, data::NOT_UNDOABLE);
  ASSERT_TRUE(updater()->update());
  // Opening a pipe for writing waits for a reader, so the write must put a regular file in the
  // pipe's place; the value read back shows that it did.
  EXPECT_TRUE(updater()->write());
  const auto written = readFile<TestData1>(pipe);
  ASSERT_NE(written, nullptr);
  EXPECT_TRUE(equal(*written, value(7)));
}

// A listener that looks up another record on another thread while it is being delivered to.
class LookingUpListener : public util::Listener<const google::protobuf::Message&> {
 public:
  explicit LookingUpListener(data::Data* data) { data->addListener(this); }
  ~LookingUpListener() override { detach(); }

  void operator()(const google::protobuf::Message&) override {
    // The future is kept because the destructor of one from std::async waits for its task. A local
    // future would wait right here, and if the delivery held the map, neither side could go on.
    // With the limit of five seconds the delivery returns, the map comes free and the test fails
    // instead of hanging.
    lookups_.push_back(std::async(std::launch::async,
                                  [] { return data::getData<TestData1>(track("looked up")); }));
    foundInTime_ = lookups_.back().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  }

  // Stays false until a delivery has found its record in time, so a listener that is not called at
  // all fails the test too.
  bool foundInTime_ = false;

 private:
  std::vector<std::future<data::Data*>> lookups_;
};

TEST_F(StoreTest, DeliveringEveryRecordLeavesTheMapFreeForLookups) {
  data::Data* record = data::getData<TestData1>(track("all"));
  LookingUpListener listener(record);
  // Nothing was changed, yet updateAll() delivers to the record's listener; the lookup it triggers
  // asks for a track the map has not seen, so the map has to take in a new record meanwhile.
  data::getDC()->map()->updateAll();
  EXPECT_TRUE(listener.foundInTime_);
}

}  // namespace
}  // namespace store
}  // namespace test
}  // namespace orv
