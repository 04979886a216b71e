#pragma once

// Crash tests: the test program starts itself again with one test selected, lets it work and
// kills it with SIGKILL at a moment of the test's choosing.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "Spawn.h"

namespace orv {
namespace test {

// This test program, run again with only `testName` selected, the variables `environment`
// ("NAME=value") added and its temporary home made under `tmpDir`: a killed child cannot
// remove its home, so it goes where the parent cleans up. Killed when it goes out of scope at
// the latest.
class KillableChild {
 public:
  KillableChild(const std::string& testName, const std::vector<std::string>& environment,
                const juce::File& tmpDir) {
    const std::string program = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                                    .getFullPathName()
                                    .toStdString();
    std::vector<std::string> variables = environment;
    variables.push_back("TMPDIR=" + tmpDir.getFullPathName().toStdString());
    pid_ = spawnChild({program, "--gtest_filter=" + testName}, variables, DISCARDED_OUTPUT);
  }

  ~KillableChild() {
    if (pid_ > 0)
      kill();
  }

  KillableChild(const KillableChild&) = delete;
  KillableChild& operator=(const KillableChild&) = delete;

  bool started() const { return pid_ > 0; }

  // Whether the child still runs; one that has ended is reaped, so its id is never signalled
  // afterwards.
  bool running() {
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) != 0)
      pid_ = 0;
    return pid_ > 0;
  }

  // Kills the child; true if SIGKILL is what ended it.
  bool kill() {
    if (pid_ <= 0)
      return false;
    ::kill(pid_, SIGKILL);
    int status = 0;
    const bool reaped = waitpid(pid_, &status, 0) == pid_;
    pid_ = 0;
    return reaped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = 0;
};

// A fresh directory for what a killed child writes, removed with its contents at the end. It
// is in memory when the machine allows (/dev/shm): writes of large records then spend their
// time copying, the moment a kill must not harm, rather than syncing to the disk, and the
// test runs faster.
class CrashDirectory {
 public:
  explicit CrashDirectory(const juce::String& name, const juce::File& fallback) {
    const juce::File shared("/dev/shm");
    dir_ = (shared.isDirectory() && shared.hasWriteAccess() ? shared : fallback)
               .getNonexistentChildFile(name, "", false);
  }
  ~CrashDirectory() { dir_.deleteRecursively(); }
  const juce::File& get() const { return dir_; }

 private:
  juce::File dir_;
};

}  // namespace test
}  // namespace orv
