/*
 * Stores callbacks by id and thread functions by name, and publishes the object through PROGRAM
 * from construction to destruction. Both tables are filled first and then looked up; the enabled
 * flag alone may change later and is read and written under the lock.
 */
#include "orv/program/ProgramBase.h"

#include <glog/logging.h>

namespace orv {
namespace program {

Program* PROGRAM = nullptr;

ProgramBase::ProgramBase() {
  CHECK(!PROGRAM) << "Only one Program per program.";
  PROGRAM = this;
}

ProgramBase::~ProgramBase() {
  PROGRAM = nullptr;
  callbacks_.clear();
  threadFunctions_.clear();
}

void ProgramBase::addCallback(int id, std::unique_ptr<Callback> callback) {
  // Claims the id with a null first, so that a duplicate never touches the stored callback; the
  // rejected one is deleted when the parameter goes.
  const auto inserted = callbacks_.emplace(id, nullptr);
  if (!inserted.second) {
    LOG(ERROR) << "Duplicate command CommandID " << idToName(id);
    return;
  }
  inserted.first->second = std::move(callback);
}

Callback* ProgramBase::getCallback(int id) const {
  const auto found = callbacks_.find(id);
  // A null callback that was added occupies its id but counts as missing here.
  if (found == callbacks_.end() || !found->second) {
    LOG(ERROR) << "No callback for " << idToName(id);
    return nullptr;
  }
  return found->second.get();
}

bool ProgramBase::isEnabled() const {
  const juce::ScopedLock sl(lock_);
  return enabled_;
}

void ProgramBase::setEnabled(bool enabled) {
  const juce::ScopedLock sl(lock_);
  enabled_ = enabled;
}

ThreadFunction ProgramBase::threadFunction(const std::string& name) const {
  const auto found = threadFunctions_.find(name);
  return found == threadFunctions_.end() ? nullptr : found->second;
}

void ProgramBase::addThreadFunction(const std::string& name, ThreadFunction function) {
  threadFunctions_[name] = function;
}

}  // namespace program
}  // namespace orv
