// A later launch's hand-over to the running instance's listener: the time from connecting to
// the "ok" answer, with no other connection and with 20 connections that idle without a line,
// the two alternating, each hand-over through HandOver::claim as a second launch does it. The
// listener is the real one, in this process, on a data directory in a temporary HOME.
//
//   taskset -c N handover_benchmark [hand-overs]

#include <glog/logging.h>
#include <juce_events/juce_events.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchmarkHome.h"
#include "orv/app/HandOver.h"

namespace {

using Clock = std::chrono::steady_clock;
using orv::app::HandOver;

int connectTo(const juce::File& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket.getFullPathName().toStdString();
  std::memcpy(address.sun_path, path.c_str(), std::min(path.size(), sizeof(address.sun_path) - 1));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void report(const char* name, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-22s median %.3f ms  best %.3f ms  worst %.3f ms  (%zu hand-overs)\n", name,
              ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
}

}  // namespace

int main(int argc, char* argv[]) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  BenchmarkHome home("handover_benchmark", google::GLOG_ERROR);
  const juce::File runtime = home.dir().getChildFile("run");
  runtime.createDirectory();
  ::chmod(runtime.getFullPathName().toRawUTF8(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
  const juce::ScopedJuceInitialiser_GUI juce;
  const juce::File data = home.dir().getChildFile("data");

  if (HandOver::claim(data, {}) != HandOver::RUN)
    return 1;
  HandOver::startListening();
  const juce::File socket = HandOver::socketFile(data);

  std::vector<double> alone, crowded;
  std::vector<int> idle;
  for (int round = 0; round < 2 * rounds; ++round) {
    const bool withIdle = round % 2 == 1;
    if (withIdle)
      for (int i = 0; i < 20; ++i)
        idle.push_back(connectTo(socket));
    const auto start = Clock::now();
    // The lock that claims share is held by nobody: this process took the socket already.
    const HandOver::Result result = HandOver::claim(data, "/tmp/song.wav");
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (result != HandOver::HANDED_OVER) {
      std::fprintf(stderr, "hand-over %d was not answered\n", round);
      return 1;
    }
    (withIdle ? crowded : alone).push_back(ms);
    for (const int fd : idle)
      ::close(fd);
    idle.clear();
    // The posted hand-overs are dropped: no application runs.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
  }
  HandOver::stopListening();
  report("no other connection", alone);
  report("20 idle connections", crowded);
  return 0;
}
