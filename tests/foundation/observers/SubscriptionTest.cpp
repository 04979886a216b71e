// A listener whose subscription is its last member, destroyed on one thread while another
// thread is delivering to it through one of its parts.

// The check is compiled in here whatever the build type; the listener types below are this
// file's own, so no other file sees a different ~Listener for them.
#define ORV_CHECK_DETACH 1

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <string>
#include <thread>

#include "Harness.h"
#include "orv/util/Broadcaster.h"
#include "orv/util/Subscription.h"

namespace orv {
namespace test {
namespace {

struct Note {
  int n;
};

struct Level {
  float value;
};

// What the listener and the thread feeding it saw; outlives the listener.
struct Seen {
  juce::WaitableEvent delivering;
  juce::WaitableEvent destroying;
  std::atomic<bool> membersGone{false};
  std::atomic<bool> deliveredAfterMembersWent{false};
  std::atomic<int> deliveries{0};
  std::atomic<int> broadcasts{0};
};

// A member that says when the listener's members go.
class Witness {
 public:
  explicit Witness(Seen* seen) : seen_(seen) {}
  ~Witness() { seen_->membersGone = true; }

 private:
  Seen* const seen_;
};

// Holds its first delivery until its own destructor has begun.
class Meter : public util::Listener<Note>, public util::Listener<Level> {
 public:
  explicit Meter(Seen* seen) : seen_(seen), witness_(seen) {}
  ~Meter() override { seen_->destroying.signal(); }

  void operator()(Note) override { deliver(); }
  void operator()(Level) override { deliver(); }

 private:
  void deliver() {
    if (seen_->deliveries++ == 0) {
      seen_->delivering.signal();
      seen_->destroying.wait(10000);
    }
    if (seen_->membersGone)
      seen_->deliveredAfterMembersWent = true;
  }

  Seen* const seen_;
  Witness witness_;
  util::Subscription<util::Listener<Note>, util::Listener<Level>> subscription_{this};
};

const std::string FORGOTTEN =
    "A listener fed from another thread was destroyed without detaching first";

TEST(Subscription, DetachesEveryPartBeforeTheMembersGoWhileAnotherThreadDelivers) {
  struct Case {
    const char* name;
    bool throughNotes;  // else through the levels, the second part named
  };
  const Case cases[] = {
      {"fed through the first part", true},
      {"fed through the second part", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    util::Broadcaster<Note> notes;
    util::Broadcaster<Level> levels;
    Seen seen;
    auto* meter = new Meter(&seen);
    notes.addListener(meter);
    levels.addListener(meter);

    std::atomic<bool> stop{false};
    std::thread feeder([&] {
      while (!stop) {
        if (c.throughNotes)
          notes.broadcast({1});
        else
          levels.broadcast({0.5f});
        ++seen.broadcasts;
      }
    });
    ASSERT_TRUE(seen.delivering.wait(10000));

    LogCapture log;
    delete meter;  // waits for the delivery held above
    const int deliveries = seen.deliveries;
    const int broadcasts = seen.broadcasts;
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (seen.broadcasts < broadcasts + 3 && juce::Time::getMillisecondCounter() < deadline)
      std::this_thread::yield();
    stop = true;
    feeder.join();

    EXPECT_TRUE(seen.membersGone);
    EXPECT_FALSE(seen.deliveredAfterMembersWent);
    EXPECT_GE(seen.broadcasts, broadcasts + 3);
    EXPECT_EQ(seen.deliveries, deliveries) << "a broadcast reached the destroyed listener";
    EXPECT_FALSE(log.contains(google::GLOG_ERROR, FORGOTTEN));
  }
}

}  // namespace
}  // namespace test
}  // namespace orv
