#pragma once

namespace orv {
namespace util {
namespace proto {

// Sends protobuf's own log messages to glog. It is installed by a static initialiser when
// the records library is linked; calling it again does no harm.
void routeProtobufLogToGlog();

}  // namespace proto
}  // namespace util
}  // namespace orv
