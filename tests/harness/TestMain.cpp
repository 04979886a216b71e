// The main of every test program. HOME is pointed at a fresh temporary directory before
// anything can ask JUCE for a per-user location, JUCE is initialised with the calling thread
// as its message thread, and glog writes to stderr only.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Harness.h"

namespace orv {
namespace test {
namespace {

juce::File home;

std::string makeHome() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dravonel-test-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    perror("mkdtemp");
    std::exit(2);
  }
  return pattern;
}

bool listingOnly(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
      return true;
  return false;
}

}  // namespace

juce::File homeDirectory() { return home; }

void pumpMessages(int milliseconds) {
  juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

LogCapture::LogCapture() { google::AddLogSink(this); }

LogCapture::~LogCapture() { google::RemoveLogSink(this); }

void LogCapture::send(google::LogSeverity severity, const char*, const char*, int,
                      const struct ::tm*, const char* message, size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back({severity, std::string(message, length)});
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool LogCapture::contains(google::LogSeverity severity, const std::string& message) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& line : lines_)
    if (line.severity == severity && line.message == message)
      return true;
  return false;
}

std::vector<std::string> LogCapture::messages(google::LogSeverity severity) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> result;
  for (const auto& line : lines_)
    if (line.severity == severity)
      result.push_back(line.message);
  return result;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace test
}  // namespace orv

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (orv::test::listingOnly(argc, argv))
    return RUN_ALL_TESTS();

  const std::string home = orv::test::makeHome();
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  orv::test::home = juce::File(home);

  FLAGS_logtostderr = true;
  google::InitGoogleLogging(argv[0]);

  int result;
  {
    juce::ScopedJuceInitialiser_GUI juce;
    result = RUN_ALL_TESTS();
  }
  google::ShutdownGoogleLogging();
  if (!std::getenv("DRAVONEL_KEEP_TEST_HOME"))
    orv::test::home.deleteRecursively();
  return result;
}
