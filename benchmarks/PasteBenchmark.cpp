// What a paste into the loop table costs on the message thread: the Edit menu's look at the
// clipboard, and the read of pasted text under the loop-point limits, for the largest list that
// is read and for hostile texts; for comparison the reader without those limits on the same
// texts. Medians and best of RUNS runs, in milliseconds.
//
//   taskset -c 3 paste_benchmark [runs]

#include <glog/logging.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "orv/data/yaml/ReadLoopPoints.h"
#include "orv/data/yaml/ReadYaml.h"
#include "orv/data/yaml/WriteYaml.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string loopPoints(int count) {
  orv::util::LoopPointList list;
  list.set_length(1000000000);
  list.set_sample_rate(44100);
  for (int i = 0; i < count; ++i) {
    auto* point = list.add_loop_point();
    point->set_time(i * 1000);
    point->set_name("Verse " + std::to_string(i));
  }
  return orv::yaml::write(list);
}

// The largest list of points like loopPoints' that the loop-point limits read.
std::string largestAccepted() {
  int low = 1, high = 5000;
  while (low < high) {
    const int mid = (low + high + 1) / 2;
    if (loopPoints(mid).size() <= orv::yaml::LOOP_POINT_LIMITS.bytes)
      low = mid;
    else
      high = mid - 1;
  }
  return loopPoints(low);
}

std::string unknownKeys(std::size_t bytes) {
  std::string text = "---\ntype: orv.util.LoopPointList\nvalue:\n";
  for (int i = 0; text.size() + 16 < bytes; ++i)
    text += "  k" + std::to_string(i) + ": 1\n";
  return text;
}

void measure(const char* what, int runs, const std::function<void()>& run) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("%-58s median %9.3f ms  best %9.3f ms\n", what, times[times.size() / 2], times[0]);
}

}  // namespace

int main(int argc, char** argv) {
  google::InitGoogleLogging(argv[0]);
  FLAGS_logtostderr = false;
  FLAGS_minloglevel = google::GLOG_FATAL;  // the refusals' lines are not what is measured
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

  const std::string largest = largestAccepted();
  const std::string valid = loopPoints(20000);
  const std::string hostile = unknownKeys(std::size_t(1) << 20);
  const std::string hostileSmall = unknownKeys(orv::yaml::LOOP_POINT_LIMITS.bytes);
  std::printf("largest accepted list: %zu bytes; valid list %zu bytes; unknown keys %zu bytes\n",
              largest.size(), valid.size(), hostile.size());

  orv::util::LoopPointList list;
  measure("Edit menu: first line of a 1 MiB clipboard", runs,
          [&] { orv::yaml::looksLikeLoopPoints(hostile); });
  measure("paste: largest accepted list", runs, [&] {
    list.Clear();
    orv::yaml::readLoopPoints(largest, &list);
  });
  measure("paste: valid list over the limit", runs, [&] {
    list.Clear();
    orv::yaml::readLoopPoints(valid, &list);
  });
  measure("paste: 1 MiB of unknown keys", runs, [&] {
    list.Clear();
    orv::yaml::readLoopPoints(hostile, &list);
  });
  measure("paste: unknown keys up to the limit", runs, [&] {
    list.Clear();
    orv::yaml::readLoopPoints(hostileSmall, &list);
  });
  const int few = std::max(1, runs / 10);
  measure("unbounded reader: valid list", few, [&] {
    list.Clear();
    orv::yaml::read(valid, &list, {std::size_t(1) << 20, 1 << 30, 1 << 30});
  });
  measure("unbounded reader: 1 MiB of unknown keys", few, [&] {
    list.Clear();
    orv::yaml::read(hostile, &list, {std::size_t(1) << 20, 1 << 30, 1 << 30});
  });
  return 0;
}
