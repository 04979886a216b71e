#pragma once

// The maker's web site and support address.

namespace orv {
namespace drav {
namespace callbacks {

// The base address of the maker's web site, ending in "/".
extern const char* const WEB_BASE_ADDRESS;
// The maker's support e-mail address.
extern const char* const SUPPORT_ADDRESS;

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
