#pragma once

// Steps run one after the other from the message loop, which a dialog's modal loop runs: each
// is tried every 20 ms until it returns true. Should the steps not be done in 20 s, the
// dialogs are dismissed, so that a fault fails the test instead of hanging it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace orv {
namespace test {

class ModalDriver : private juce::Timer {
 public:
  using Step = std::function<bool()>;
  explicit ModalDriver(std::vector<Step> steps) : steps_(std::move(steps)) { startTimer(20); }
  ~ModalDriver() override { stopTimer(); }

  bool finished() const { return next_ == steps_.size(); }

 private:
  static constexpr int GIVE_UP_TICKS = 1000;

  void timerCallback() override {
    if (++ticks_ > GIVE_UP_TICKS) {
      if (auto* modal = juce::Component::getCurrentlyModalComponent())
        modal->exitModalState(0);
      return;
    }
    if (!finished() && steps_[next_]())
      ++next_;
  }

  const std::vector<Step> steps_;
  size_t next_ = 0;
  int ticks_ = 0;
};

}  // namespace test
}  // namespace orv
