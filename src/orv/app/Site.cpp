/*
 * Keeps one program-wide site setting behind a mutex; callers read and replace it as whole copies,
 * so no thread sees one setting's host with another's port.
 */
#include "orv/app/Site.h"

#include <mutex>

namespace orv {
namespace app {
namespace {

// Built at first use, so static initializers elsewhere can already call it.
std::mutex& siteLock() {
  static std::mutex lock;
  return lock;
}

WebSite& site() {
  static WebSite s;
  return s;
}

}  // namespace

const char* const SUPPORT_ADDRESS = "support@fenmorrow.com";

juce::String WebSite::base() const {
  juce::String address = "http://" + host;
  if (port != DEFAULT_PORT)
    address << ":" << port;
  return address + "/dravonel/";
}

WebSite getWebSite() {
  const std::lock_guard<std::mutex> lock(siteLock());
  return site();
}

void setWebSite(const WebSite& s) {
  const std::lock_guard<std::mutex> lock(siteLock());
  site() = s;
}

}  // namespace app
}  // namespace orv
