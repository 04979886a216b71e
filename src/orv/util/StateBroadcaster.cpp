#include "orv/util/StateBroadcaster.h"

#include <cxxabi.h>
#include <glog/logging.h>

#include <cstdlib>
#include <string>

namespace orv {
namespace util {

namespace {

std::string readableName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : type.name();
  std::free(demangled);
  return name;
}

}  // namespace

StateBroadcaster& StateBroadcaster::instance() {
  static StateBroadcaster registry;
  return registry;
}

void StateBroadcaster::clear() {
  const juce::ScopedLock sl(lock_);
  channels_.clear();
}

void StateBroadcaster::logNoChannel(const std::type_info& type) {
  LOG(ERROR) << "Couldn't broadcast to " << readableName(type);
}

}  // namespace util
}  // namespace orv
