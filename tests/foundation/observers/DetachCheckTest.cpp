// The check is compiled in here whatever the build type; the listener type below is this
// file's own, so no other file sees a different ~Listener for it.
#define ORV_CHECK_DETACH 1

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Harness.h"
#include "orv/util/Broadcaster.h"

namespace orv {
namespace test {
namespace {

struct Tick {
  int n;
};

class Counter : public util::Listener<Tick> {
 public:
  explicit Counter(bool detachFirst) : detachFirst_(detachFirst) {}
  ~Counter() override {
    if (detachFirst_)
      detach();
  }
  void operator()(Tick tick) override { last_ = tick.n; }

 private:
  const bool detachFirst_;
  int last_ = 0;
};

const std::string FORGOTTEN =
    "A listener fed from another thread was destroyed without detaching first";

TEST(DetachCheck, ReportsOnlyAForgottenDetachOfAListenerFedFromAnotherThread) {
  struct Case {
    const char* name;
    bool fromAnotherThread;
    bool detachFirst;
    bool reported;
  };
  const Case cases[] = {
      {"fed from another thread, detach forgotten", true, false, true},
      {"fed from another thread, detached first", true, true, false},
      {"fed on the destroying thread, detach forgotten", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    util::Broadcaster<Tick> broadcaster;
    auto* counter = new Counter(c.detachFirst);
    broadcaster.addListener(counter);
    if (c.fromAnotherThread)
      std::thread([&broadcaster] { broadcaster.broadcast({1}); }).join();
    else
      broadcaster.broadcast({1});
    LogCapture log;
    delete counter;
    EXPECT_EQ(log.contains(google::GLOG_ERROR, FORGOTTEN), c.reported);
  }
}

}  // namespace
}  // namespace test
}  // namespace orv
