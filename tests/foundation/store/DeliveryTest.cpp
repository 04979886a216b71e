// Change delivery: changed records wait for the delivery thread, which delivers each once with
// its latest value, and then for the write thread, which writes them to their files and tries
// again when a write fails.

#include <atomic>
#include <thread>

#include "support/store/StoreTest.h"

namespace orv {
namespace test {
namespace store {
namespace {

using DeliveryTest = StoreTest;

TEST_F(DeliveryTest, NothingWaitingMeansNothingToDo) {
  EXPECT_FALSE(updater()->update());
  EXPECT_FALSE(updater()->write());
  EXPECT_FALSE(updater()->hasUpdates());
}

// The message thread stops pumping, so the delivery thread, woken by the first change, waits
// for the message-manager lock while the changes pile up.
TEST_F(DeliveryTest, ChangesBeforeTheDeliveryThreadWakesAreDeliveredAndWrittenOnce) {
  const auto file = track("coalesce");
  data::Data* record = data::getData<TestData1>(file);
  Recorder recorder(record);

  // A change made before the delivery thread has ever run is not yet known to be waiting.
  data::setProto(value(0), record, data::NOT_UNDOABLE);
  EXPECT_FALSE(updater()->hasUpdates());
  startUpdateThread();
  ASSERT_TRUE(pumpUntil([&] { return recorder.count() == 1; }));
  EXPECT_TRUE(recorder.lastIs(value(0)));
  EXPECT_TRUE(updater()->write());

  for (unsigned i = 1; i <= 10; ++i)
    data::setProto(value(i), record, data::UNDOABLE);
  EXPECT_TRUE(updater()->hasUpdates());
  std::vector<std::thread> changers;
  for (unsigned t = 0; t < 8; ++t)
    changers.emplace_back([record, t] {
      for (unsigned i = 0; i < 50; ++i)
        data::setProto(value(1000 * (t + 1) + i), record, data::UNDOABLE);
    });
  for (auto& changer : changers)
    changer.join();
  const TestData1 last = data::getProto<TestData1>(record);
  EXPECT_EQ(recorder.count(), 1u);

  ASSERT_TRUE(pumpUntil([&] { return recorder.count() == 2; }));
  pumpMessages(200);
  EXPECT_EQ(recorder.count(), 2u);
  EXPECT_TRUE(recorder.lastIs(last));
  EXPECT_FALSE(updater()->hasUpdates());

  EXPECT_TRUE(updater()->write());
  EXPECT_FALSE(updater()->write());
  const auto written = readFile<TestData1>(recordFile(last, file));
  ASSERT_NE(written, nullptr);
  EXPECT_TRUE(equal(*written, last));
}

// The data directory cannot be made while a plain file stands in its place.
TEST_F(DeliveryTest, AFailedWriteIsTriedAgainWithoutAnotherChange) {
  const auto file = track("blocked");
  const juce::File directory = util::file::getShadowDirectory(file);
  ASSERT_TRUE(directory.create().wasOk());
  data::setProto(value(3, "kept"), file, data::NOT_UNDOABLE);
  ASSERT_TRUE(updater()->update());

  LogCapture log;
  EXPECT_TRUE(updater()->write());
  const juce::File path = recordFile(TestData1::default_instance(), file);
  EXPECT_TRUE(log.contains(
      google::GLOG_ERROR, "Couldn't create directory for " + path.getFullPathName().toStdString()));
  EXPECT_TRUE(updater()->write());

  ASSERT_TRUE(directory.deleteFile());
  EXPECT_TRUE(updater()->write());
  const auto written = readFile<TestData1>(path);
  ASSERT_NE(written, nullptr);
  EXPECT_TRUE(equal(*written, value(3, "kept")));
  EXPECT_FALSE(updater()->write());
}

// A delivery thread that has been stopped is no longer woken; the next one takes its place.
TEST_F(DeliveryTest, AStoppedDeliveryThreadIsReplacedByTheNextOne) {
  data::Data* record = data::getData<TestData1>(track("handover"));
  Recorder recorder(record);
  startUpdateThread();
  data::setProto(value(1), record, data::NOT_UNDOABLE);
  ASSERT_TRUE(pumpUntil([&] { return recorder.count() == 1; }));
  stopThreads();

  data::setProto(value(2), record, data::NOT_UNDOABLE);
  EXPECT_FALSE(updater()->hasUpdates());
  startUpdateThread();
  ASSERT_TRUE(pumpUntil([&] { return recorder.count() == 2; }));
  data::setProto(value(3), record, data::NOT_UNDOABLE);
  ASSERT_TRUE(pumpUntil([&] { return recorder.count() == 3; }));
  EXPECT_TRUE(recorder.lastIs(value(3)));
}

// Eight threads change records while both record threads run: records of their own, changed
// once or in a rising sequence, and one record that all of them change.
TEST_F(DeliveryTest, ManyThreadsChangeRecordsWhileDeliveryAndWritingRun) {
  const unsigned THREADS = 8, SINGLES = 20, SEQUENCE = 100, SHARED = 50;
  struct Watched {
    util::file::VirtualFile file;
    std::unique_ptr<Recorder> recorder;
  };
  auto watch = [](const std::string& name) {
    const auto file = track(name);
    return Watched{file, std::make_unique<Recorder>(data::getData<TestData1>(file))};
  };
  std::vector<std::vector<Watched>> singles(THREADS);
  std::vector<Watched> sequences;
  for (unsigned t = 0; t < THREADS; ++t) {
    for (unsigned j = 0; j < SINGLES; ++j)
      singles[t].push_back(watch("single-" + std::to_string(t) + "-" + std::to_string(j)));
    sequences.push_back(watch("sequence-" + std::to_string(t)));
  }
  const Watched shared = watch("shared");

  startThreads(5);
  std::atomic<unsigned> finished{0};
  std::vector<std::thread> changers;
  for (unsigned t = 0; t < THREADS; ++t)
    changers.emplace_back([&, t] {
      for (unsigned i = 0; i < SEQUENCE; ++i) {
        data::setProto(value(i), sequences[t].file, data::UNDOABLE);
        if (i < SINGLES)
          data::setProto(value(t, "single"), singles[t][i].file, data::NOT_UNDOABLE);
        if (i < SHARED)
          data::setProto(value(1000 * t + i), shared.file, data::UNDOABLE);
      }
      ++finished;
    });
  ASSERT_TRUE(pumpUntil([&] { return finished == THREADS; }, 20000));
  for (auto& changer : changers)
    changer.join();

  std::vector<const Watched*> all = {&shared};
  for (unsigned t = 0; t < THREADS; ++t) {
    all.push_back(&sequences[t]);
    for (const auto& single : singles[t])
      all.push_back(&single);
  }
  auto settled = [&] {
    for (const Watched* w : all) {
      const TestData1 final = data::getProto<TestData1>(w->file);
      const auto written = readFile<TestData1>(recordFile(final, w->file));
      if (!w->recorder->lastIs(final) || !written || !equal(*written, final))
        return false;
    }
    return true;
  };
  ASSERT_TRUE(pumpUntil(settled, 20000)) << "the last values were not all delivered and written";

  for (unsigned t = 0; t < THREADS; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    for (const auto& single : singles[t]) {
      EXPECT_EQ(single.recorder->count(), 1u);
      EXPECT_TRUE(single.recorder->lastIs(value(t, "single")));
    }
    // Deliveries never go back to an older value.
    const auto delivered = sequences[t].recorder->values();
    for (size_t i = 1; i < delivered.size(); ++i)
      EXPECT_LE(delivered[i - 1].test(0), delivered[i].test(0));
    EXPECT_TRUE(sequences[t].recorder->lastIs(value(SEQUENCE - 1)));
  }
  EXPECT_LE(shared.recorder->count(), THREADS * SHARED);
}

}  // namespace
}  // namespace store
}  // namespace test
}  // namespace orv
