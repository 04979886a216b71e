#pragma once

// Where a benchmark keeps what it makes: a fresh temporary directory as this process's HOME,
// so that the record store, the settings and the tracks never touch the user's own. Removed
// with everything in it when this goes.

#include <glog/logging.h>
#include <juce_core/juce_core.h>

#include <cstdlib>

class BenchmarkHome {
 public:
  // `name` names the directory and the log; glog writes to the standard error, from
  // `minLogLevel` on when one is given.
  explicit BenchmarkHome(const char* name, int minLogLevel = -1)
      : dir_(juce::File::createTempFile(name)) {
    dir_.createDirectory();
    setenv("HOME", dir_.getFullPathName().toRawUTF8(), 1);
    FLAGS_logtostderr = true;
    if (minLogLevel >= 0)
      FLAGS_minloglevel = minLogLevel;
    google::InitGoogleLogging(name);
  }
  ~BenchmarkHome() { dir_.deleteRecursively(); }

  BenchmarkHome(const BenchmarkHome&) = delete;
  BenchmarkHome& operator=(const BenchmarkHome&) = delete;

  const juce::File& dir() const { return dir_; }

 private:
  juce::File dir_;
};
