#pragma once

// What every program has in common: the command callbacks, the thread functions and the
// enabled flag. An application derives its program from this and supplies the rest.

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "orv/program/Program.h"

namespace orv {
namespace program {

class ProgramBase : public Program {
 public:
  // Makes this the one program, PROGRAM; a second one while the first exists is a fatal check
  // failure.
  ProgramBase();
  ProgramBase(const ProgramBase&) = delete;
  ProgramBase& operator=(const ProgramBase&) = delete;
  // Clears PROGRAM, then deletes the callbacks and the thread functions.
  ~ProgramBase() override;

  // A second callback for an id is logged and deleted; the first one stays.
  void addCallback(int id, std::unique_ptr<Callback> callback) override;
  // Logs "No callback for " and the id's name when there is none.
  Callback* getCallback(int id) const override;

  bool isEnabled() const override;
  void setEnabled(bool enabled) override;

  ThreadFunction threadFunction(const std::string& name) const override;

 protected:
  // Called by the derived program's constructor, once for each of its threads.
  void addThreadFunction(const std::string& name, ThreadFunction function);

 private:
  // The callbacks and thread functions are filled on the message thread during start-up, before
  // any command runs or any looper starts, and only read afterwards: they take no lock.
  juce::CriticalSection lock_;
  std::unordered_map<std::string, ThreadFunction> threadFunctions_;
  bool enabled_ = true;  // guarded by lock_
  std::unordered_map<int, std::unique_ptr<Callback>> callbacks_;
};

}  // namespace program
}  // namespace orv
