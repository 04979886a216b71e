#pragma once

// The maker's web site and support address, as the callbacks use them.

#include "orv/app/Site.h"

namespace orv {
namespace drav {
namespace callbacks {

using app::SUPPORT_ADDRESS;

// The base address of the maker's web site now set, ending in "/".
inline juce::String webBaseAddress() { return app::getWebSite().base(); }

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
