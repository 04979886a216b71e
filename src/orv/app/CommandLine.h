#pragma once

// The program's command line: dravonel [--version] [--help|-h] [--] [FILE]. Read before
// anything else starts (logging, the data directory, the display), so that --version and
// --help answer at once and open no window.

#include <juce_core/juce_core.h>

#include <string>

namespace orv {
namespace app {

struct CommandLine {
  enum Action {
    RUN,      // start, opening `file` when there is one
    VERSION,  // print the name and version, exit 0
    HELP,     // print the usage, exit 0
    UNKNOWN,  // print `error` and the usage on the error stream, exit 2
  };

  Action action = RUN;
  // The file to open, as it was given (toJuce of its bytes); empty when none. Later files are
  // ignored, as a desktop's launcher may pass several.
  juce::String file;
  // For UNKNOWN: the message naming the option, fit to show on a terminal.
  juce::String error;
};

// Options are read in order up to "--" or the first file; the first of --version, --help, -h
// or an unknown option decides. "-" alone is a file name.
CommandLine parseCommandLine(int argc, const char* const* argv);

// "Dravonel 8.1.1", for --version.
juce::String versionText();

// The short usage with the options, for --help and after an unknown option.
juce::String usageText();

// Runs the VERSION, HELP and UNKNOWN actions: prints and returns the exit status. -1 for RUN,
// which is the caller's.
int answerCommandLine(const CommandLine& commandLine);

}  // namespace app
}  // namespace orv
