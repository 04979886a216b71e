// The state broadcaster: one channel per value type, however the type is spelled, and the
// error line of a broadcast that nobody has a channel for.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "Harness.h"
#include "orv/base/SampleTime.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/StateListener.h"

namespace orv {
namespace statetest {

// Value types of these tests only, so that no other test shares their channels.
struct Levels {
  std::vector<float> values;
};
enum class Transport { STOPPED, PLAYING };
struct Unheard {};
struct Opened {};
struct Cleared {};

bool operator==(const Levels& a, const Levels& b) { return a.values == b.values; }

}  // namespace statetest

namespace util {
namespace {

using statetest::Levels;
using statetest::Transport;

template <typename T>
class Collector : public StateListener<T> {
 public:
  explicit Collector(bool listen = true) : StateListener<T>(listen) {}
  void operator()(T value) override { received.push_back(value); }
  std::vector<std::remove_cv_t<std::remove_reference_t<T>>> received;
};

// For one value type V: listeners by value and by const reference, and a listener of another
// type, receive what is broadcast as V and as const V&.
template <typename V, typename Other>
void checkChannel(const V& first, const V& second) {
  Collector<V> byValue;
  Collector<const V&> byReference;
  Collector<Other> other;
  Collector<V> unsubscribed(false);

  StateBroadcaster::instance().broadcast<V>(first);
  StateBroadcaster::instance().broadcast<const V&>(second);

  const std::vector<V> both = {first, second};
  EXPECT_EQ(byValue.received, both);
  EXPECT_EQ(byReference.received, both);
  EXPECT_TRUE(other.received.empty());
  EXPECT_TRUE(unsubscribed.received.empty());
}

TEST(StateBroadcaster, BroadcastByValueTypeReachesTheListenersOfThatType) {
  {
    SCOPED_TRACE("SampleTime");
    checkChannel<SampleTime, Transport>(44100, -1);
  }
  {
    SCOPED_TRACE("an enumeration");
    checkChannel<Transport, SampleTime>(Transport::PLAYING, Transport::STOPPED);
  }
  {
    SCOPED_TRACE("a class type passed by const reference");
    checkChannel<Levels, Transport>(Levels{{0.5f, 0.25f}}, Levels{{}});
  }
  {
    SCOPED_TRACE("a type deduced from the argument");
    Collector<const Levels&> listener;
    const Levels levels{{1.0f}};
    StateBroadcaster::instance().broadcast(levels);
    EXPECT_EQ(listener.received, std::vector<Levels>{levels});
  }
}

TEST(StateBroadcaster, ABroadcastWithNoChannelLogsTheTypeAndDeliversNothing) {
  test::LogCapture log;
  StateBroadcaster::instance().broadcast<statetest::Unheard>(statetest::Unheard{});
  StateBroadcaster::instance().broadcast<const statetest::Unheard&>(statetest::Unheard{});
  EXPECT_EQ(log.messages(google::GLOG_ERROR),
            std::vector<std::string>(2, "Couldn't broadcast to orv::statetest::Unheard"));

  log.clear();
  Collector<statetest::Unheard> late;
  StateBroadcaster::instance().broadcast(statetest::Unheard{});
  EXPECT_EQ(late.received.size(), 1u);
  EXPECT_TRUE(log.messages(google::GLOG_ERROR).empty());
}

TEST(StateBroadcaster, AnOpenedChannelTakesBroadcastsBeforeAnyoneListens) {
  StateBroadcaster::instance().open<statetest::Opened>();
  test::LogCapture log;
  StateBroadcaster::instance().broadcast(statetest::Opened{});
  EXPECT_TRUE(log.messages(google::GLOG_ERROR).empty());

  Collector<const statetest::Opened&> late;
  StateBroadcaster::instance().broadcast(statetest::Opened{});
  EXPECT_EQ(late.received.size(), 1u);
}

// Emptying the registry (shutdown) detaches the listeners: they hear nothing more, a broadcast
// logs again, and they can still be destroyed afterwards.
TEST(StateBroadcaster, ClearDetachesEveryListener) {
  auto listener = std::make_unique<Collector<statetest::Cleared>>();
  auto byReference = std::make_unique<Collector<const statetest::Cleared&>>();
  StateBroadcaster::instance().broadcast(statetest::Cleared{});
  ASSERT_EQ(listener->received.size(), 1u);

  StateBroadcaster::instance().clear();
  test::LogCapture log;
  StateBroadcaster::instance().broadcast(statetest::Cleared{});
  EXPECT_EQ(listener->received.size(), 1u);
  EXPECT_EQ(byReference->received.size(), 1u);
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "Couldn't broadcast to orv::statetest::Cleared"));
  listener.reset();
  byReference.reset();

  Collector<statetest::Cleared> fresh;
  StateBroadcaster::instance().broadcast(statetest::Cleared{});
  EXPECT_EQ(fresh.received.size(), 1u);
}

}  // namespace
}  // namespace util
}  // namespace orv
