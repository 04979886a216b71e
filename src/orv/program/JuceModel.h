#pragma once

// The model: the table of named boolean properties ("empty", "cant_undo", ...) that switch
// menu items and components off and on, and the two refreshes that follow a change of them,
// of the menus and of the command states.

#include <juce_events/juce_events.h>

#include <functional>
#include <string>

#include "orv/util/Disableable.h"
#include "orv/util/ModelProperties.h"

namespace orv {
namespace program {

class JuceModel : public util::ModelProperties {
 public:
  JuceModel();
  JuceModel(const JuceModel&) = delete;
  JuceModel& operator=(const JuceModel&) = delete;
  ~JuceModel() override;

  // Sets the property in the property table (which enables and disables the components that
  // depend on it); when its value changed, schedules both refreshes. Returns whether the value
  // changed. Any thread.
  bool setProperty(const std::string& name, bool value) override;

  // A property that was never set is false. Any thread.
  bool getProperty(const std::string& name) const;

  // The property table, where components register the properties that disable them.
  util::DisableMap& properties() { return properties_; }

  // Each schedules one refresh on the message thread; several requests before it runs make
  // one refresh. Any thread.
  void updateMenusAsync() override;
  void updateCommandStatesAsync() override;

 protected:
  // The refreshes themselves, on the message thread.
  virtual void refreshMenus() {}
  virtual void refreshCommandStates() {}

 private:
  class Refresher : public juce::AsyncUpdater {
   public:
    explicit Refresher(std::function<void()> refresh) : refresh_(std::move(refresh)) {}
    ~Refresher() override { cancelPendingUpdate(); }
    void handleAsyncUpdate() override { refresh_(); }

   private:
    const std::function<void()> refresh_;
  };

  util::DisableMap properties_;
  Refresher menus_;
  Refresher commandStates_;
};

// The model while it exists; set by whoever makes it, before the undo stack is enabled and
// before the first file switch, through setModel().
extern JuceModel* MODEL;

// Sets MODEL and registers the model as the one whose properties the layers below it set
// (null: no model).
void setModel(JuceModel* model);

}  // namespace program
}  // namespace orv
