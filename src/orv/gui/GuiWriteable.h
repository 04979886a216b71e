#pragma once

// State of the GUI that changes continuously (the window's position, the resizer bars) is
// stored only once it has rested: an object asks for a write at every change, and the GUI
// pass writes it when the last request is at least WRITE_DELAY_MS old.
//
// Requests are stamped with a monotonic clock, so setting the system clock back delays
// nothing. The registry of objects changes on the message thread; the GUI pass and the flush
// run on the message thread or hold the message-manager lock. Each object's flags are read
// and written under its own lock; doWriteGui() runs after it is let go.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace orv {
namespace gui {

class GuiWriteable {
 public:
  // How long a request rests before it is written.
  static constexpr int64_t WRITE_DELAY_MS = 201;

  // Milliseconds of a monotonic clock.
  using Clock = int64_t (*)();

  // Registers the object, not writeable and with no write pending.
  GuiWriteable();
  virtual ~GuiWriteable();

  GuiWriteable(const GuiWriteable&) = delete;
  GuiWriteable& operator=(const GuiWriteable&) = delete;

  // Asks for a write of this object's state; dropped while the object is not writeable.
  void requestWrite();

  void setWriteable(bool writeable);

  // Sets the writeable flag of every registered object.
  static void setWriteableAll(bool writeable);

  // The GUI pass: writes, in registration order, every object whose pending request has
  // rested WRITE_DELAY_MS, writeable or not.
  static void writeRested();

  // Writes every pending request at once, however recent; for the quit sequence, so that a
  // change made just before quitting is kept.
  static void writePending();

  // The clock requests are stamped with and the pass compares against; a monotonic one unless
  // replaced. Only while no request is pending.
  static void setClock(Clock clock);
  static int64_t now();

 protected:
  // Stores the object's state; called without the object's lock.
  virtual void doWriteGui() = 0;

 private:
  // Writes when a write is pending and, with `onlyRested`, its request is WRITE_DELAY_MS old at
  // `time`.
  void writeIf(bool onlyRested, int64_t time);

  mutable juce::CriticalSection lock_;
  bool needsWrite_ = false;
  int64_t requestTime_ = 0;
  bool writeable_ = false;
};

// Every live GuiWriteable, in the order made.
const std::vector<GuiWriteable*>& getWriteableVector();

}  // namespace gui
}  // namespace orv
