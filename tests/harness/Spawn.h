#pragma once

// Starting a program as a child process with an environment of its own: the crash tests' second
// run of the test program, the road test's and the benchmarks' runs of the real program.

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace orv {
namespace test {

// Where a child's standard output or error goes, when it is not a descriptor of this process.
constexpr int INHERITED_OUTPUT = -1;  // where this process's own goes
constexpr int DISCARDED_OUTPUT = -2;  // the null device

// Starts the program `arguments[0]` with `arguments`, in this process's environment with
// `variables` ("NAME=value") added, each in place of an inherited one of the same name. Its
// standard output and error go to the descriptors `output` and `error` (or as above). The
// child's id, or 0 when it could not be started.
inline pid_t spawnChild(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& variables, int output = INHERITED_OUTPUT,
                        int error = INHERITED_OUTPUT) {
  if (arguments.empty())
    return 0;
  std::vector<std::string> environment = variables;
  for (char** e = environ; *e; ++e) {
    const std::string inherited = *e;
    const std::string name = inherited.substr(0, inherited.find('=') + 1);
    bool replaced = false;
    for (const auto& v : variables)
      replaced = replaced || v.compare(0, name.size(), name) == 0;
    if (!replaced)
      environment.push_back(inherited);
  }

  std::vector<std::string> args = arguments;
  std::vector<char*> argv, envp;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& v : environment)
    envp.push_back(v.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const auto direct = [&actions](int from, int to) {
    if (from == DISCARDED_OUTPUT)
      posix_spawn_file_actions_addopen(&actions, to, "/dev/null", O_WRONLY, 0);
    else if (from >= 0)
      posix_spawn_file_actions_adddup2(&actions, from, to);
  };
  direct(output, STDOUT_FILENO);
  direct(error, STDERR_FILENO);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
    pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace test
}  // namespace orv
