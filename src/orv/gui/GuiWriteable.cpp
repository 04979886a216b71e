#include "orv/gui/GuiWriteable.h"

#include <algorithm>
#include <chrono>

namespace orv {
namespace gui {

namespace {

std::vector<GuiWriteable*>& registry() {
  static std::vector<GuiWriteable*> writeables;
  return writeables;
}

int64_t monotonicMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

GuiWriteable::Clock clock = &monotonicMilliseconds;

}  // namespace

GuiWriteable::GuiWriteable() { registry().push_back(this); }

GuiWriteable::~GuiWriteable() {
  auto& writeables = registry();
  writeables.erase(std::remove(writeables.begin(), writeables.end(), this), writeables.end());
}

void GuiWriteable::requestWrite() {
  const juce::ScopedLock lock(lock_);
  if (!writeable_)
    return;
  needsWrite_ = true;
  requestTime_ = now();
}

void GuiWriteable::setWriteable(bool writeable) {
  const juce::ScopedLock lock(lock_);
  writeable_ = writeable;
}

void GuiWriteable::setWriteableAll(bool writeable) {
  for (auto* object : registry())
    object->setWriteable(writeable);
}

void GuiWriteable::writeIf(bool onlyRested, int64_t time) {
  {
    const juce::ScopedLock lock(lock_);
    if (!needsWrite_ || (onlyRested && time - requestTime_ < WRITE_DELAY_MS))
      return;
    needsWrite_ = false;
  }
  // Without the lock: a write takes the locks of the records it stores, and a delivery holds
  // those when it asks for a write. A request made meanwhile is written by a later pass.
  doWriteGui();
}

void GuiWriteable::writeRested() {
  const int64_t time = now();
  for (auto* writeable : registry())
    writeable->writeIf(true, time);
}

void GuiWriteable::writePending() {
  for (auto* writeable : registry())
    writeable->writeIf(false, 0);
}

void GuiWriteable::setClock(Clock newClock) {
  clock = newClock ? newClock : &monotonicMilliseconds;
}

int64_t GuiWriteable::now() { return clock(); }

const std::vector<GuiWriteable*>& getWriteableVector() { return registry(); }

}  // namespace gui
}  // namespace orv
