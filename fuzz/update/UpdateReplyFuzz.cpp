// Any bytes as the update check's whole reply from the site: the HTTP reader splits status and
// body, and the version reader judges the body against the running version.

#include <glog/logging.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "orv/app/DownloadVersion.h"
#include "orv/util/net/HttpGet.h"

namespace {

// The running version, as the program's own check passes it.
const char* const RUNNING = "8.1.1";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The readers' log lines are still formatted, but not written.
  FLAGS_minloglevel = google::GLOG_FATAL;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  orv::util::net::HttpReply reply;
  orv::util::net::parseHttpReply(bytes, &reply);
  orv::app::readVersionReply(reply, RUNNING);
  // The body alone too, so that the fuzzer need not find a status line first.
  reply.error.clear();
  reply.status = 200;
  reply.body = bytes;
  orv::app::readVersionReply(reply, RUNNING);
  return 0;
}
