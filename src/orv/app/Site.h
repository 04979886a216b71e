#pragma once

// The maker's web site and support address. The site is a program-wide setting: the default
// host until set (a test points it at a server of its own).

#include <juce_core/juce_core.h>

namespace orv {
namespace app {

struct WebSite {
  static constexpr const char* DEFAULT_HOST = "www.fenmorrow.com";
  static constexpr int DEFAULT_PORT = 80;

  juce::String host = DEFAULT_HOST;
  int port = DEFAULT_PORT;

  // "http://<host>[:<port>]/dravonel/", the port only when it is not 80.
  juce::String base() const;
};

WebSite getWebSite();
void setWebSite(const WebSite& site);

// The maker's support e-mail address.
extern const char* const SUPPORT_ADDRESS;

}  // namespace app
}  // namespace orv
