#pragma once

// The observer pair: a Broadcaster<T> calls each of its Listener<T>s with a value of type T.
// Both sides know each other, so whichever is destroyed first detaches itself from the other.
//
// Locks are taken in one order only: a broadcaster's lock, then a listener's listener lock.
// Both are recursive, so a listener may call back into the broadcaster that is delivering to it
// on the same thread.
//
// A listener that can be called from another thread (the position, level and filled-range
// channels, records delivered by the update thread) must be detached before its own members
// go: ~Listener runs after the derived part is gone, and until it has run a broadcast from
// another thread would reach the half-destroyed object. Such a listener declares a
// Subscription (util/Subscription.h) as its last member, which detaches it first thing in its
// destruction. detach() returns only once no broadcast is delivering to the listener any more.
// For the same reason such a listener should subscribe at the end of its constructor, not
// before its own members exist.
//
// Builds with ORV_CHECK_DETACH (on by default where NDEBUG is not defined) log an error for a
// listener that reaches ~Listener still subscribed to a broadcaster whose last delivery came
// from another thread than the one destroying it: the subscription (or detach()) it lacks.

#include <glog/logging.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <set>

#include "orv/util/Deletable.h"
#include "orv/util/HasLock.h"

#ifndef ORV_CHECK_DETACH
#ifdef NDEBUG
#define ORV_CHECK_DETACH 0
#else
#define ORV_CHECK_DETACH 1
#endif
#endif

namespace orv {
namespace util {

template <typename T>
class Broadcaster;
template <typename... Parts>
class Subscription;

template <typename T>
class Listener : public HasLock, public Deletable {
 public:
  Listener() = default;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() override {
#if ORV_CHECK_DETACH
    checkDetached();
#endif
    detach();
  }

  virtual void operator()(T value) = 0;

  // Bookkeeping called by a broadcaster, with the broadcaster's lock held.
  virtual void wasRemovedFrom(Broadcaster<T>* broadcaster) {
    const juce::ScopedLock sl(listenerLock_);
    broadcasters_.erase(broadcaster);
  }
  void wasAddedTo(Broadcaster<T>* broadcaster) {
    const juce::ScopedLock sl(listenerLock_);
    broadcasters_.insert(broadcaster);
  }

 protected:
  // Unsubscribes from every broadcaster. When it returns, no broadcast is running this
  // listener's operator() on another thread and none will. A listener that also listens
  // through parts of its own (a record listener's record) overrides it to detach them too.
  virtual void detach();

 private:
  friend class Broadcaster<T>;
  template <typename... Parts>
  friend class Subscription;

  void checkDetached();

  // Guards broadcasters_; held by a broadcaster while it delivers a value to this listener.
  juce::CriticalSection listenerLock_;
  std::set<Broadcaster<T>*> broadcasters_;
};

template <typename T>
class Broadcaster : public Deletable {
 public:
  Broadcaster() = default;
  Broadcaster(const Broadcaster&) = delete;
  Broadcaster& operator=(const Broadcaster&) = delete;

  ~Broadcaster() override {
    {
      const juce::ScopedLock sl(lock_);
      forEachListener([this](Listener<T>* l) { l->wasRemovedFrom(this); });
      listeners_.clear();
    }
    // A listener detaching on another thread may still be about to take the lock.
    while (detaching_.load() > 0)
      juce::Thread::yield();
  }

  // Delivers the value to every listener, synchronously, under this broadcaster's lock and each
  // listener's listener lock. Allocates nothing.
  virtual void broadcast(T value) {
    const juce::ScopedLock sl(lock_);
    lastThread_.store(juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    forEachListener([&value](Listener<T>* l) {
      const juce::ScopedLock ll(l->listenerLock_);
      (*l)(value);
    });
  }

  // Adding a listener twice has no effect beyond the first. No value is delivered.
  virtual void addListener(Listener<T>* listener) {
    const juce::ScopedLock sl(lock_);
    if (listeners_.insert(listener).second)
      listener->wasAddedTo(this);
  }

  // Tolerates a listener that is not subscribed.
  virtual void removeListener(Listener<T>* listener) {
    const juce::ScopedLock sl(lock_);
    if (listeners_.erase(listener))
      listener->wasRemovedFrom(this);
  }

 protected:
  // The lock that every delivery, subscription and detachment takes first. A derived
  // broadcaster can hold it around work of its own that must come after it in the lock order.
  juce::CriticalSection& broadcasterLock() { return lock_; }

 private:
  friend class Listener<T>;

  // Walks the set by key rather than by iterator, so that a listener may add or remove
  // listeners (itself included) from within a delivery on this thread.
  template <typename Function>
  void forEachListener(Function f) {
    for (auto i = listeners_.begin(); i != listeners_.end();) {
      Listener<T>* listener = *i;
      f(listener);
      i = listeners_.upper_bound(listener);
    }
  }

  juce::CriticalSection lock_;
  std::set<Listener<T>*> listeners_;
  // Listeners between finding this broadcaster in their set and taking its lock.
  std::atomic<int> detaching_{0};
  // The thread of the last delivery, for the detach check.
  std::atomic<juce::Thread::ThreadID> lastThread_{nullptr};
};

template <typename T>
void Listener<T>::checkDetached() {
  const juce::ScopedLock sl(listenerLock_);
  const auto self = juce::Thread::getCurrentThreadId();
  for (auto* broadcaster : broadcasters_) {
    const auto last = broadcaster->lastThread_.load(std::memory_order_relaxed);
    if (last != nullptr && last != self) {
      LOG(ERROR) << "A listener fed from another thread was destroyed without detaching first";
      return;
    }
  }
}

template <typename T>
void Listener<T>::detach() {
  for (;;) {
    Broadcaster<T>* broadcaster;
    {
      // A broadcaster in our set is alive while we hold our listener lock, since ~Broadcaster
      // takes it to leave the set. Announcing ourselves keeps it alive once we let go.
      const juce::ScopedLock sl(listenerLock_);
      if (broadcasters_.empty())
        return;
      broadcaster = *broadcasters_.begin();
      ++broadcaster->detaching_;
    }
    {
      // Waits for a broadcast delivering to us on another thread to finish.
      const juce::ScopedLock bl(broadcaster->lock_);
      const juce::ScopedLock sl(listenerLock_);
      if (broadcasters_.erase(broadcaster))
        broadcaster->listeners_.erase(this);
    }
    --broadcaster->detaching_;
  }
}

}  // namespace util
}  // namespace orv
