#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "orv/data/DataListener.h"
#include "support/store/StoreTest.h"

namespace orv {
namespace test {
namespace store {
namespace {

// Keeps every value delivered to it.
template <typename T>
class Keeper : public data::DataListener<T> {
 public:
  ~Keeper() override { this->detach(); }
  void operator()(const T& value) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(value);
  }
  std::vector<T> values() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<T> values_;
};

TestData2 globalValue(unsigned n) {
  TestData2 v;
  v.set_test_uint(n);
  return v;
}

// Stores `v` as the record file of `file`, as an earlier run of the program left it.
void storeOnDisk(const google::protobuf::Message& v, const util::file::VirtualFile& file) {
  const juce::File f = recordFile(v, file);
  ASSERT_TRUE(f.getParentDirectory().createDirectory());
  ASSERT_TRUE(copy::copy(v, f));
}

class ListenerTest : public StoreTest {};

TEST_F(ListenerTest, FileChangesRebindPerTrackListenersOnly) {
  storeOnDisk(value(7, "a"), track("a"));
  storeOnDisk(globalValue(9), data::global());
  Keeper<TestData1> perTrack;
  Keeper<TestData2> programWide;
  EXPECT_TRUE(perTrack.values().empty());  // nothing before the first file change

  const struct {
    const char* name;
    util::file::VirtualFile file;
    std::vector<TestData1> delivered;  // to the per-track listener by this change
  } changes[] = {
      {"a track with a stored record", track("a"), {value(7, "a")}},
      {"the same track again", track("a"), {}},
      {"a track never stored", track("b"), {TestData1()}},
      {"back to the first track", track("a"), {value(7, "a")}},
      {"no file", data::noData(), {TestData1()}},
  };
  size_t seen = 0;
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    data::fileBroadcaster().broadcast(change.file);
    const auto values = perTrack.values();
    ASSERT_EQ(values.size(), seen + change.delivered.size());
    for (size_t i = 0; i < change.delivered.size(); ++i)
      EXPECT_TRUE(equal(values[seen + i], change.delivered[i]));
    seen = values.size();

    ASSERT_EQ(programWide.values().size(), 1u);
    EXPECT_TRUE(equal(programWide.values()[0], globalValue(9)));
    EXPECT_EQ(programWide.untyped().data(), data::getData<TestData2>(data::global()));
  }

  // Bound to the empty record: changes stay in memory.
  LogCapture log;
  perTrack.setProto(value(3), data::UNDOABLE);
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "Opening empty data orv.proto.test.TestData1"));
  EXPECT_TRUE(equal(perTrack.getDataValue(), value(3)));
  EXPECT_FALSE(updater()->update());
}

TEST_F(ListenerTest, DeliveredChangesReachTheBoundListener) {
  Keeper<TestData1> perTrack;
  data::fileBroadcaster().broadcast(track("a"));
  perTrack.setProto(value(4), data::NOT_UNDOABLE);
  data::setProto(value(5), track("b"), data::NOT_UNDOABLE);  // another track's record
  EXPECT_TRUE(updater()->update());

  const auto values = perTrack.values();
  ASSERT_EQ(values.size(), 2u);
  EXPECT_TRUE(equal(values[0], TestData1()));
  EXPECT_TRUE(equal(values[1], value(4)));
  EXPECT_TRUE(equal(perTrack.getDataValue(), value(4)));
}

TEST_F(ListenerTest, LateListenersBindToTheCurrentTrack) {
  storeOnDisk(value(7), track("a"));
  {
    Keeper<TestData1> early;
    data::fileBroadcaster().broadcast(track("a"));
  }
  // A program-wide listener binding late must not leave the program-wide file behind for the
  // per-track listener that binds after it.
  Keeper<TestData2> programWide;
  programWide.initialiseLate();
  ASSERT_EQ(programWide.values().size(), 1u);

  Keeper<TestData1> late;
  EXPECT_TRUE(late.values().empty());
  LogCapture log;
  late.setProto(value(1), data::NOT_UNDOABLE);
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "No data"));
  EXPECT_TRUE(equal(late.getDataValue(), TestData1()));

  late.initialiseLate();
  EXPECT_EQ(late.untyped().data(), data::getData<TestData1>(track("a")));
  ASSERT_EQ(late.values().size(), 1u);
  EXPECT_TRUE(equal(late.values()[0], value(7)));

  // Once bound, initialising again delivers the bound value again and rebinds nothing.
  late.initialiseLate();
  ASSERT_EQ(late.values().size(), 2u);
  EXPECT_TRUE(equal(late.values()[1], value(7)));
}

// A listener rebinding on one thread while the changes of its records are delivered on another,
// neither thread holding the message-manager lock: with the broadcaster's lock and the
// listener's taken in two orders the two threads soon deadlock.
TEST_F(ListenerTest, RebindingWhileChangesAreDeliveredNeedsNoOuterLock) {
  Keeper<TestData1> perTrack;
  data::fileBroadcaster().broadcast(track("a"));
  std::atomic<bool> rebound{false};
  auto delivering = std::async(std::launch::async, [&] {
    for (unsigned n = 1; !rebound; ++n) {
      data::setProto(value(n), track(n % 2 ? "a" : "b"), data::NOT_UNDOABLE);
      updater()->update();
    }
  });
  const int rebindings = 4000;
  auto rebinding = std::async(std::launch::async, [&] {
    for (int i = 0; i < rebindings; ++i)
      data::fileBroadcaster().broadcast(track(i % 2 ? "a" : "b"));
    rebound = true;
  });
  if (rebinding.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // The deadlocked threads cannot be joined.
    std::fprintf(stderr, "Rebinding and delivery deadlocked\n");
    std::abort();
  }
  delivering.get();
  EXPECT_EQ(perTrack.untyped().data(), data::getData<TestData1>(track("a")));
  EXPECT_GT(perTrack.values().size(), size_t(rebindings));
}

// A listener of a type the registry does not know.
class Unknown : public data::UntypedDataListener {
 public:
  Unknown() : UntypedDataListener("orv.proto.test.NoSuchType") {}
  ~Unknown() override { detach(); }
  void operator()(const google::protobuf::Message&) override { ++deliveries; }
  using UntypedDataListener::operator();
  int deliveries = 0;
};

TEST_F(ListenerTest, AListenerOfAnUnknownTypeStaysUnbound) {
  Unknown unknown;
  EXPECT_EQ(unknown.scope(), data::AddressProto::FILE_SCOPE);
  data::fileBroadcaster().broadcast(track("a"));
  EXPECT_EQ(unknown.data(), nullptr);
  EXPECT_EQ(unknown.deliveries, 0);
}

}  // namespace
}  // namespace store
}  // namespace test
}  // namespace orv
