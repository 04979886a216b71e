#include "orv/util/proto/LogHandler.h"

#include <glog/logging.h>
#include <google/protobuf/stubs/logging.h>

namespace orv {
namespace util {
namespace proto {
namespace {

void logToGlog(google::protobuf::LogLevel level, const char* filename, int line,
               const std::string& message) {
  switch (level) {
    case google::protobuf::LOGLEVEL_INFO:
      google::LogMessage(filename, line, google::GLOG_INFO).stream() << message;
      break;
    case google::protobuf::LOGLEVEL_WARNING:
      google::LogMessage(filename, line, google::GLOG_WARNING).stream() << message;
      break;
    default:
      // Protobuf's fatal messages end the process in protobuf itself, after this returns.
      google::LogMessage(filename, line, google::GLOG_ERROR).stream() << message;
      break;
  }
}

const bool installed = (routeProtobufLogToGlog(), true);

}  // namespace

void routeProtobufLogToGlog() { google::protobuf::SetLogHandler(&logToGlog); }

}  // namespace proto
}  // namespace util
}  // namespace orv
