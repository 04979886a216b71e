/*
 * Keeps components enabled or disabled in step with named properties. DisableMap records a change
 * under its own lock, copies the values into the registered components and then lets refresh()
 * apply them with the message-manager lock taken first. Registration is two-way: the map lists its
 * components and each component points back to its map, so either side can be destroyed first.
 */
#include "orv/util/Disableable.h"
#include "orv/util/thread/MessageLock.h"

#include <glog/logging.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace orv {
namespace util {

Disableable::~Disableable() {
  DisableMap* map;
  {
    // Released before remove(), which takes the map's lock and then this one; holding it across
    // the call would reverse that order.
    const juce::ScopedLock lock(lock_);
    map = map_;
  }
  if (map)
    map->remove(this);
}

bool Disableable::getDisabledFromProperties() const {
  const juce::ScopedLock lock(lock_);
  // With "empty" true and "muted" false the component is disabled; with no properties at all it is
  // enabled.
  for (const auto& property : properties_)
    if (property.second)
      return true;
  return false;
}

void Disableable::disable(bool disabled) {
  auto* component = dynamic_cast<juce::Component*>(this);
  if (!component) {
    LOG(ERROR) << "A Disableable wasn't a Component.";
    return;
  }
  const util::thread::MessageLock lock;
  if (lock.lockWasGained())
    component->setEnabled(!disabled);
}

DisableMap::~DisableMap() {
  const juce::ScopedLock lock(lock_);
  for (auto* component : disableables_) {
    const juce::ScopedLock componentLock(component->lock_);
    // Keeps a component that outlives the map from calling remove() on it.
    component->map_ = nullptr;
  }
}

bool DisableMap::setProperty(const std::string& name, bool value) {
  std::vector<Disableable*> changed;
  {
    const juce::ScopedLock lock(lock_);
    // Creates a missing entry as false, so setting a new name to false counts as no change.
    auto& stored = properties_[name];
    if (stored == value)
      return false;
    stored = value;
    const auto range = components_.equal_range(name);
    for (auto i = range.first; i != range.second; ++i) {
      auto* component = i->second;
      const juce::ScopedLock componentLock(component->lock_);
      component->properties_[name] = value;
      changed.push_back(component);
    }
  }
  // Called with the map's lock released, since refresh() may wait for the message-manager lock.
  refresh(changed);
  return true;
}

bool DisableMap::getProperty(const std::string& name) const {
  const juce::ScopedLock lock(lock_);
  const auto i = properties_.find(name);
  return i != properties_.end() && i->second;
}

void DisableMap::add(Disableable* component, const std::vector<std::string>& names) {
  {
    const juce::ScopedLock lock(lock_);
    const juce::ScopedLock componentLock(component->lock_);
    if (component->map_ && component->map_ != this) {
      LOG(ERROR) << "Tried to register a Disableable that another DisableMap holds";
      return;
    }
    component->map_ = this;
    disableables_.insert(component);
    for (const auto& name : names) {
      const auto range = components_.equal_range(name);
      bool known = false;
      for (auto i = range.first; i != range.second && !known; ++i)
        known = i->second == component;
      // The multimap would accept the same pair twice, so a repeated registration is filtered out
      // here.
      if (!known)
        components_.emplace(name, component);
      component->properties_[name] = properties_[name];
    }
  }
  refresh({component});
}

void DisableMap::remove(Disableable* component) {
  const juce::ScopedLock lock(lock_);
  const juce::ScopedLock componentLock(component->lock_);
  if (component->map_ != this)
    return;
  component->map_ = nullptr;
  disableables_.erase(component);
  for (const auto& property : component->properties_) {
    const auto range = components_.equal_range(property.first);
    for (auto i = range.first; i != range.second;) {
      if (i->second == component)
        i = components_.erase(i);
      else
        ++i;
    }
  }
}

void DisableMap::refresh(const std::vector<Disableable*>& components) {
  if (components.empty())
    return;
  // Components are destroyed on the message thread or under its lock, so while this thread
  // holds that lock a component found registered stays alive. The message-manager lock is
  // taken first; disable() takes it again, which does not wait.
  juce::Thread* const thread = juce::Thread::getCurrentThread();
  const util::thread::MessageLock messageLock(thread);
  if (!messageLock.lockWasGained()) {
    if (thread && thread->threadShouldExit())
      later_.triggerAsyncUpdate();
    return;
  }
  const juce::ScopedLock lock(lock_);
  // A component may have gone while this thread waited, so its pointer is only looked up, not
  // followed, until it is found registered. The state comes from the values of this moment, so
  // refreshes that overtake each other still end on the latest ones.
  for (auto* component : components)
    if (disableables_.count(component) != 0)
      component->disable(component->getDisabledFromProperties());
}

void DisableMap::Later::handleAsyncUpdate() {
  // The message thread already owns the message-manager lock, so taking the map's lock first
  // doesn't make disable() wait here.
  const juce::ScopedLock lock(map_.lock_);
  for (auto* component : map_.disableables_)
    component->disable(component->getDisabledFromProperties());
}

}  // namespace util
}  // namespace orv
