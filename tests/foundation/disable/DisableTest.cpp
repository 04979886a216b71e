// Components enabled and disabled by named model properties: several properties per
// component, several components per property, registration while a property is already
// set, changes from other threads, and components or maps destroyed in either order
// without a dangling entry.

#include "orv/util/Disableable.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "orv/util/thread/Looper.h"

namespace {

using orv::test::LogCapture;
using orv::util::DisableMap;

// A component as the layouts make them.
class Part : public juce::Component, public orv::util::Disableable {};

// A Disableable that is no component.
class NotAComponent : public orv::util::Disableable {};

TEST(Disable, AComponentIsEnabledOnlyWhileAllItsPropertiesAreFalse) {
  DisableMap map;
  Part empty, both, muted;
  map.add(&empty, {"empty"});
  map.add(&both, {"empty", "muted"});
  map.add(&muted, {"muted"});

  struct Step {
    std::string name;
    bool value;
    bool changed;
    bool empty, both, muted;  // enabled afterwards
  };
  const std::vector<Step> steps = {
      {"empty", true, true, false, false, true},
      {"muted", true, true, false, false, false},
      {"empty", false, true, true, false, false},
      {"empty", false, false, true, false, false},
      {"muted", false, true, true, true, true},
      {"muted", true, true, true, false, false},
      {"speed_disabled", true, true, true, false, false},
      {"muted", false, true, true, true, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name + (s.value ? " true" : " false"));
    EXPECT_EQ(map.setProperty(s.name, s.value), s.changed);
    EXPECT_EQ(map.getProperty(s.name), s.value);
    EXPECT_EQ(empty.isEnabled(), s.empty);
    EXPECT_EQ(both.isEnabled(), s.both);
    EXPECT_EQ(muted.isEnabled(), s.muted);
    EXPECT_EQ(both.getDisabledFromProperties(), !s.both);
  }
}

TEST(Disable, PropertiesNoComponentNamesAreKeptToo) {
  DisableMap map;
  EXPECT_FALSE(map.getProperty("cant_undo"));
  EXPECT_FALSE(map.setProperty("cant_undo", false));  // a new name reads as false already
  EXPECT_TRUE(map.setProperty("cant_undo", true));
  EXPECT_TRUE(map.getProperty("cant_undo"));
  EXPECT_FALSE(map.setProperty("cant_undo", true));
}

// A component made while a property it names is set starts disabled; one registered twice
// under a name is updated as any other.
TEST(Disable, RegistrationTakesThePresentValues) {
  DisableMap map;
  map.setProperty("empty", true);
  Part late;
  map.add(&late, {"empty", "muted"});
  EXPECT_FALSE(late.isEnabled());
  map.add(&late, {"empty"});
  map.setProperty("empty", false);
  EXPECT_TRUE(late.isEnabled());
  map.setProperty("muted", true);
  EXPECT_FALSE(late.isEnabled());
}

TEST(Disable, AnObjectThatIsNoComponentIsReportedAtEachChange) {
  DisableMap map;
  LogCapture log;
  NotAComponent odd;
  map.add(&odd, {"empty"});
  map.setProperty("empty", true);
  map.setProperty("empty", true);  // unchanged: not evaluated again
  map.setProperty("empty", false);
  EXPECT_EQ(log.messages(google::GLOG_ERROR),
            std::vector<std::string>(3, "A Disableable wasn't a Component."));
}

TEST(Disable, AComponentBelongsToOneMap) {
  DisableMap first, second;
  LogCapture log;
  Part part;
  first.add(&part, {"empty"});
  second.add(&part, {"muted"});
  EXPECT_EQ(
      log.messages(google::GLOG_ERROR),
      std::vector<std::string>{"Tried to register a Disableable that another DisableMap holds"});
  second.setProperty("muted", true);
  EXPECT_TRUE(part.isEnabled());
  first.setProperty("empty", true);
  EXPECT_FALSE(part.isEnabled());
}

// Destroyed components leave the map; components outliving their map are left alone. Run
// under AddressSanitizer, a dangling entry shows as a use after free.
TEST(Disable, DestroyingEitherSideLeavesNoDanglingEntry) {
  DisableMap map;
  auto gone = std::make_unique<Part>();
  auto odd = std::make_unique<NotAComponent>();
  Part stays;
  map.add(gone.get(), {"empty", "muted"});
  map.add(odd.get(), {"empty"});
  map.add(&stays, {"empty"});
  gone.reset();
  odd.reset();
  LogCapture log;
  EXPECT_TRUE(map.setProperty("empty", true));
  EXPECT_TRUE(map.setProperty("muted", true));
  EXPECT_FALSE(stays.isEnabled());
  EXPECT_TRUE(log.messages(google::GLOG_ERROR).empty());  // the odd one is gone

  auto shortLived = std::make_unique<DisableMap>();
  auto outliving = std::make_unique<Part>();
  shortLived->add(outliving.get(), {"empty"});
  shortLived->setProperty("empty", true);
  shortLived.reset();
  EXPECT_FALSE(outliving->isEnabled());
  outliving.reset();
  map.add(&stays, {"muted"});  // still registered with `map` alone
  EXPECT_TRUE(map.setProperty("empty", false));
  EXPECT_FALSE(stays.isEnabled());  // "muted" is still true
}

// Properties are set from other threads while the message thread makes and destroys
// components: each change reaches the components alive at the time, under the message-manager
// lock, and never one that is gone.
TEST(Disable, ChangesFromOtherThreadsMeetComponentsComingAndGoing) {
  DisableMap map;
  Part steady;
  map.add(&steady, {"empty"});

  const int CHANGES = 400;
  std::atomic<int> done{0};
  std::atomic<bool> lockHeldAtEachChange{true};
  class Watched : public Part {
   public:
    explicit Watched(std::atomic<bool>* held) : held_(held) {}
    void enablementChanged() override {
      if (!juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager())
        *held_ = false;
    }

   private:
    std::atomic<bool>* held_;
  };

  std::vector<std::thread> setters;
  for (const char* name : {"empty", "muted"})
    setters.emplace_back([&map, &done, name] {
      for (int i = 0; i < CHANGES; ++i)
        map.setProperty(name, i % 2 == 0);
      ++done;
    });

  std::vector<std::unique_ptr<Watched>> alive;
  int made = 0;
  // At least two components come and go, however fast the setters finish.
  while (done < 2 || made < 2) {
    alive.push_back(std::make_unique<Watched>(&lockHeldAtEachChange));
    map.add(alive.back().get(), {"empty", "muted"});
    ++made;
    if (alive.size() > 3)
      alive.erase(alive.begin());
    orv::test::pumpMessages(1);
  }
  for (auto& t : setters)
    t.join();

  EXPECT_TRUE(lockHeldAtEachChange);
  // Both ended on false (the last change of each was i = CHANGES - 1, odd).
  EXPECT_FALSE(map.getProperty("empty"));
  EXPECT_FALSE(map.getProperty("muted"));
  EXPECT_TRUE(steady.isEnabled());
  for (const auto& part : alive)
    EXPECT_TRUE(part->isEnabled());
}

// A looper that changes a property while the message thread stops it, as the "timer" thread
// does when the time it reports passes a loop point at a quit: the looper must not wait for
// the message thread, which is waiting for it. It gives up, ends at once, and the message
// thread brings the component up to date.
TEST(Disable, AThreadStoppedFromTheMessageThreadDoesNotWaitForIt) {
  DisableMap map;
  Part part;
  map.add(&part, {"time_is_close_to_loop_point"});
  static DisableMap* shared;
  static std::atomic<bool> entered;
  shared = &map;
  entered = false;
  orv::util::thread::Looper looper(
      "setter",
      [](juce::Thread* thread) -> int {
        entered = true;
        // Waits until the message thread is inside its stop.
        while (!thread->threadShouldExit())
          juce::Thread::sleep(1);
        shared->setProperty("time_is_close_to_loop_point", true);
        return orv::util::thread::STOP_LOOPING;
      },
      0);
  ASSERT_TRUE(looper.start());
  while (!entered)
    juce::Thread::sleep(1);
  const auto started = juce::Time::getMillisecondCounter();
  EXPECT_TRUE(looper.stop(10000)) << "the looper waited for the message thread";
  EXPECT_LT(juce::Time::getMillisecondCounter() - started, 2000u);
  EXPECT_TRUE(map.getProperty("time_is_close_to_loop_point"));
  EXPECT_TRUE(orv::test::pumpUntil([&] { return !part.isEnabled(); }));
}

}  // namespace
