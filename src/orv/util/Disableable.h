#pragma once

// Components greyed out by named model properties ("empty", "muted", ...). The model's
// DisableMap holds the value of every property and the components registered under each
// name; a component is disabled while any property it was registered under is true.
//
// Lock order: the message-manager lock, then the map's lock, then a component's lock. No
// thread waits for the message-manager lock while it holds either of the others.

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orv {
namespace util {

class DisableMap;

// Mix-in of a juce::Component that model properties can disable. It leaves the map it is
// registered with when it is destroyed.
class Disableable {
 public:
  Disableable() = default;
  Disableable(const Disableable&) = delete;
  Disableable& operator=(const Disableable&) = delete;
  virtual ~Disableable();

  // True while any of the properties this component depends on is true.
  bool getDisabledFromProperties() const;

  // Enables or disables the component under the message-manager lock; logs "A Disableable
  // wasn't a Component." when this is not a juce::Component.
  void disable(bool disabled);

 private:
  friend class DisableMap;

  mutable juce::CriticalSection lock_;
  // The properties this component depends on, with the values last given to it.
  std::unordered_map<std::string, bool> properties_;
  // The map it is registered with: set and cleared under the map's lock and this lock.
  DisableMap* map_ = nullptr;
};

// The table of model properties and of the components that depend on them. The map holds
// plain pointers: a component leaves it when destroyed, and a map that goes first detaches
// the components still registered.
class DisableMap {
 public:
  DisableMap() = default;
  DisableMap(const DisableMap&) = delete;
  DisableMap& operator=(const DisableMap&) = delete;
  virtual ~DisableMap();

  // Sets a property; true when its value changed. The components registered under `name`
  // are then enabled or disabled again, from any thread: each under the message-manager
  // lock, and only while it is still registered.
  virtual bool setProperty(const std::string& name, bool value);

  // The property's value; a name never set reads as false.
  bool getProperty(const std::string& name) const;

  // Registers `component` under each of `names`: the component depends on those properties
  // from now on, with their present values (false for a name not yet set), and is enabled
  // or disabled accordingly. A component belongs to one map only.
  void add(Disableable* component, const std::vector<std::string>& names);

 private:
  friend class Disableable;

  // Takes the component out of both tables.
  void remove(Disableable* component);

  // Enables or disables each of `components` that is still registered, from its own values.
  // A thread of the program's own that is asked to exit gives up its wait for the
  // message-manager lock (it may be stopped from the message thread, which then waits for it)
  // and leaves the refresh to the message thread.
  void refresh(const std::vector<Disableable*>& components);

  // Refreshes every registered component; message thread.
  class Later : public juce::AsyncUpdater {
   public:
    explicit Later(DisableMap& map) : map_(map) {}
    ~Later() override { cancelPendingUpdate(); }
    void handleAsyncUpdate() override;

   private:
    DisableMap& map_;
  };

  std::unordered_map<std::string, bool> properties_;
  std::unordered_multimap<std::string, Disableable*> components_;
  std::unordered_set<Disableable*> disableables_;
  mutable juce::CriticalSection lock_;
  Later later_{*this};
};

}  // namespace util
}  // namespace orv
