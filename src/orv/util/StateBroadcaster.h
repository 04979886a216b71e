#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "orv/util/Broadcaster.h"
#include "orv/util/Deletable.h"

namespace orv {
namespace util {

// The process-wide registry of one broadcaster (a channel) per value type, so that a producer
// and its consumers meet without knowing each other. The channel of T is named by T with
// reference and const removed: broadcast<const R&> reaches the listeners added for R and for
// const R& alike.
//
// A broadcast finds its channel through a slot of its own type: it takes no registry lock,
// hashes nothing and allocates nothing, so the audio callback may broadcast every block.
class StateBroadcaster {
 public:
  static StateBroadcaster& instance();

  // Subscribes the listener to the channel of T, creating the channel on first use.
  template <typename T>
  void addListener(Listener<T>* listener);

  // Creates the channel of T if it does not exist yet: for a value that is broadcast whether
  // or not anyone listens.
  template <typename T>
  void open() {
    const juce::ScopedLock sl(lock_);
    channelOf<T>();
  }

  // Delivers the value to the channel of T; with no channel logs "Couldn't broadcast to "
  // and the type's name.
  template <typename T>
  void broadcast(const T& value);

  // Deletes every channel, detaching the listeners still subscribed. Only for shutdown: nothing
  // may broadcast or subscribe meanwhile.
  void clear();

 private:
  template <typename V>
  class Channel;

  StateBroadcaster() = default;
  ~StateBroadcaster() = default;

  template <typename V>
  static std::atomic<Channel<V>*>& slot() {
    static std::atomic<Channel<V>*> channel{nullptr};
    return channel;
  }

  static void logNoChannel(const std::type_info& type);

  // The channel of V, made on first use. With lock_ held.
  template <typename V>
  Channel<V>* channelOf();

  juce::CriticalSection lock_;
  std::vector<std::unique_ptr<Deletable>> channels_;
};

// A channel carries both spellings of a listener, by value and by const reference.
template <typename V>
class StateBroadcaster::Channel : public Deletable {
 public:
  ~Channel() override { slot<V>().store(nullptr, std::memory_order_release); }

  void add(Listener<V>* listener) {
    byValue_.addListener(listener);
    hasValueListeners_.store(true, std::memory_order_release);
  }
  void add(Listener<const V&>* listener) { byReference_.addListener(listener); }

  void broadcast(const V& value) {
    byReference_.broadcast(value);
    // A by-value broadcast copies the value; skip it while nobody listens by value.
    if (hasValueListeners_.load(std::memory_order_acquire))
      byValue_.broadcast(value);
  }

 private:
  Broadcaster<const V&> byReference_;
  Broadcaster<V> byValue_;
  std::atomic<bool> hasValueListeners_{false};
};

template <typename T>
void StateBroadcaster::addListener(Listener<T>* listener) {
  using V = std::remove_cv_t<std::remove_reference_t<T>>;
  static_assert(std::is_same_v<T, V> || std::is_same_v<T, const V&>,
                "a state listener takes its value by value or by const reference");
  const juce::ScopedLock sl(lock_);
  channelOf<V>()->add(listener);
}

template <typename V>
StateBroadcaster::Channel<V>* StateBroadcaster::channelOf() {
  Channel<V>* channel = slot<V>().load(std::memory_order_acquire);
  if (!channel) {
    auto created = std::make_unique<Channel<V>>();
    channel = created.get();
    channels_.push_back(std::move(created));
    slot<V>().store(channel, std::memory_order_release);
  }
  return channel;
}

template <typename T>
void StateBroadcaster::broadcast(const T& value) {
  using V = std::remove_cv_t<std::remove_reference_t<T>>;
  if (Channel<V>* channel = slot<V>().load(std::memory_order_acquire))
    channel->broadcast(value);
  else
    logNoChannel(typeid(V));
}

}  // namespace util
}  // namespace orv
