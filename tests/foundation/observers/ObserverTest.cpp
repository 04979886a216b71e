// The observer pair: who receives what, whichever side dies first, and the pair under threads
// that broadcast while listeners and broadcasters come and go. Run under AddressSanitizer and
// ThreadSanitizer builds as well: a listener or broadcaster touched after its death shows there.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orv/util/Broadcaster.h"

namespace orv {
namespace util {
namespace {

// Writes every value it receives, with its own id, into a log that outlives it.
class Recorder : public Listener<int> {
 public:
  Recorder(int id, std::vector<std::pair<int, int>>* log) : id_(id), log_(log) {}
  void operator()(int value) override { log_->push_back({id_, value}); }

 private:
  const int id_;
  std::vector<std::pair<int, int>>* log_;
};

struct Step {
  enum Kind { ADD, REMOVE, SEND, KILL_LISTENER, KILL_BROADCASTER };
  Kind kind;
  int listener;                // ADD, REMOVE, KILL_LISTENER
  int broadcaster;             // ADD, REMOVE, SEND, KILL_BROADCASTER
  std::multiset<int> reached;  // SEND: the listeners the value must reach, each as often
};

Step add(int l, int b) { return {Step::ADD, l, b, {}}; }
Step remove(int l, int b) { return {Step::REMOVE, l, b, {}}; }
Step send(int b, std::multiset<int> reached) { return {Step::SEND, -1, b, std::move(reached)}; }
Step killListener(int l) { return {Step::KILL_LISTENER, l, -1, {}}; }
Step killBroadcaster(int b) { return {Step::KILL_BROADCASTER, -1, b, {}}; }

struct LifetimeCase {
  std::string name;
  std::vector<Step> steps;
};

// Three listeners and two broadcasters; whatever a case leaves alive dies at the end,
// broadcasters first.
TEST(Observer, LifetimeTable) {
  const std::vector<LifetimeCase> cases = {
      {"listener dies first",
       {add(0, 0), add(1, 0), send(0, {0, 1}), killListener(0), send(0, {1}), killListener(1),
        send(0, {})}},
      {"broadcaster dies first",
       {add(0, 0), add(1, 0), add(0, 1), killBroadcaster(0), send(1, {0}), killListener(0),
        send(1, {})}},
      {"broadcaster dies first, listeners die afterwards",
       {add(0, 0), add(1, 0), add(2, 0), killBroadcaster(0), killListener(2), killListener(1),
        killListener(0)}},
      {"one listener on two broadcasters dies first",
       {add(0, 0), add(0, 1), add(1, 1), send(0, {0}), send(1, {0, 1}), killListener(0),
        send(0, {}), send(1, {1})}},
      {"one listener on two broadcasters, one broadcaster dies",
       {add(0, 0), add(0, 1), killBroadcaster(1), send(0, {0}), remove(0, 0), send(0, {})}},
      {"double subscribe delivers once and one removal ends it",
       {add(0, 0), add(0, 0), add(1, 0), send(0, {0, 1}), remove(0, 0), send(0, {1}), add(0, 0),
        send(0, {0, 1})}},
      {"removing a listener that is not subscribed changes nothing",
       {remove(0, 0), add(1, 0), remove(0, 0), remove(1, 1), send(0, {1})}},
      {"a removed listener may die before its old broadcaster",
       {add(0, 0), add(0, 1), remove(0, 0), killListener(0), send(0, {}), send(1, {})}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<int, int>> log;
    std::vector<std::unique_ptr<Recorder>> listeners;
    for (int i = 0; i < 3; ++i)
      listeners.push_back(std::make_unique<Recorder>(i, &log));
    std::vector<std::unique_ptr<Broadcaster<int>>> broadcasters(2);
    for (auto& b : broadcasters)
      b = std::make_unique<Broadcaster<int>>();

    int value = 0;
    for (const auto& step : c.steps) {
      switch (step.kind) {
        case Step::ADD:
          broadcasters[step.broadcaster]->addListener(listeners[step.listener].get());
          break;
        case Step::REMOVE:
          broadcasters[step.broadcaster]->removeListener(listeners[step.listener].get());
          break;
        case Step::KILL_LISTENER: listeners[step.listener].reset(); break;
        case Step::KILL_BROADCASTER: broadcasters[step.broadcaster].reset(); break;
        case Step::SEND: {
          log.clear();
          broadcasters[step.broadcaster]->broadcast(++value);
          std::multiset<int> reached;
          for (const auto& [id, received] : log) {
            EXPECT_EQ(received, value);
            reached.insert(id);
          }
          EXPECT_EQ(reached, step.reached) << "broadcast " << value;
          break;
        }
      }
    }
    broadcasters.clear();
    listeners.clear();
  }
}

// Unsubscribes itself, and subscribes a partner, on its first delivery.
class Leaver : public Listener<int> {
 public:
  Leaver(Broadcaster<int>* broadcaster, Listener<int>* partner)
      : broadcaster_(broadcaster), partner_(partner) {}
  void operator()(int value) override {
    ++calls;
    broadcaster_->removeListener(this);
    broadcaster_->addListener(partner_);
  }
  int calls = 0;

 private:
  Broadcaster<int>* broadcaster_;
  Listener<int>* partner_;
};

TEST(Observer, ListenerChangesTheSetDuringADelivery) {
  std::vector<std::pair<int, int>> log;
  Broadcaster<int> broadcaster;
  Recorder stays(1, &log), partner(2, &log);
  Leaver leaver(&broadcaster, &partner);
  broadcaster.addListener(&stays);
  broadcaster.addListener(&leaver);

  broadcaster.broadcast(1);
  broadcaster.broadcast(2);

  EXPECT_EQ(leaver.calls, 1);
  std::multiset<std::pair<int, int>> received(log.begin(), log.end());
  // The partner may or may not get value 1 (set order is by address); it gets 2 for sure.
  received.erase({2, 1});
  EXPECT_EQ(received, (std::multiset<std::pair<int, int>>{{1, 1}, {1, 2}, {2, 2}}));
}

// A listener with state of its own that detaches before that state goes. It checks that no
// value arrives once its destructor has begun, and that values from each broadcaster arrive
// in order, each once.
class Careful : public Listener<int> {
 public:
  explicit Careful(std::atomic<int>* faults) : faults_(faults) {}
  ~Careful() override {
    detach();
    dying_ = true;
  }

  void operator()(int value) override {
    if (dying_)
      ++*faults_;
    const int source = value % 2;
    if (value <= last_[source])
      ++*faults_;
    last_[source] = value;
    history_.push_back(value);  // touches the derived part: freed memory shows under ASan
    received.fetch_add(1);
  }

  std::atomic<int> received{0};

 private:
  std::atomic<int>* faults_;
  std::atomic<bool> dying_{false};
  int last_[2] = {-1, -1};
  std::vector<int> history_;
};

// Two threads broadcast all the time (even and odd values) while two others build listeners,
// subscribe them to one or both broadcasters (sometimes twice), sometimes unsubscribe them by
// hand, and destroy them, often in the middle of a delivery.
TEST(Observer, BroadcastingWhileListenersComeAndGo) {
  Broadcaster<int> broadcasters[2];
  std::atomic<bool> stop{false};
  std::atomic<int> faults{0};

  std::vector<std::thread> senders;
  for (int source = 0; source < 2; ++source)
    senders.emplace_back([&, source] {
      for (int value = source; !stop; value += 2) {
        broadcasters[source].broadcast(value);
        std::this_thread::yield();
      }
    });

  std::vector<std::thread> churners;
  for (int seed = 1; seed <= 2; ++seed)
    churners.emplace_back([&, seed] {
      std::mt19937 random(seed);
      for (int round = 0; round < 1500; ++round) {
        auto listener = std::make_unique<Careful>(&faults);
        const int choice = random() % 4;
        if (choice != 1)
          broadcasters[0].addListener(listener.get());
        if (choice != 0)
          broadcasters[1].addListener(listener.get());
        if (choice == 3)
          broadcasters[0].addListener(listener.get());
        // Wait for a delivery now and then, so that some listeners die while receiving.
        if (round % 3 == 0)
          while (listener->received == 0)
            std::this_thread::yield();
        if (random() % 5 == 0)
          broadcasters[random() % 2].removeListener(listener.get());
      }
    });

  for (auto& t : churners)
    t.join();
  stop = true;
  for (auto& t : senders)
    t.join();
  EXPECT_EQ(faults, 0);
}

// A listener and its broadcaster destroyed at the same moment on two threads, while another
// broadcaster that outlives both keeps delivering to the listener.
TEST(Observer, ListenerAndBroadcasterDieTogether) {
  Broadcaster<int> lasting;
  std::atomic<bool> stop{false};
  std::atomic<int> faults{0};
  std::thread sender([&] {
    for (int value = 0; !stop; value += 2) {
      lasting.broadcast(value);
      std::this_thread::yield();
    }
  });

  for (int round = 0; round < 1000; ++round) {
    auto listener = std::make_unique<Careful>(&faults);
    auto dying = std::make_unique<Broadcaster<int>>();
    dying->addListener(listener.get());
    lasting.addListener(listener.get());
    std::atomic<int> ready{0};
    std::thread killer([&] {
      ++ready;
      while (ready < 2)
        std::this_thread::yield();
      dying.reset();
    });
    ++ready;
    while (ready < 2)
      std::this_thread::yield();
    listener.reset();
    killer.join();
  }
  stop = true;
  sender.join();
  EXPECT_EQ(faults, 0);
}

}  // namespace
}  // namespace util
}  // namespace orv
