/*
 * Turns the program's arguments into one action, with a file or an error text, and prints the
 * answer for the actions that need no start. The parse prints nothing and keeps no state: its
 * result is handed to answerCommandLine, whose return value tells the caller whether to exit or go
 * on.
 */
#include "orv/app/CommandLine.h"

#include <cstdio>

#include "orv/app/Application.h"
#include "orv/base/Text.h"

namespace orv {
namespace app {
namespace {

// The name the program is installed and started as.
const char* const COMMAND = "dravonel";

// `text` on `stream` as UTF-8, whole.
void print(std::FILE* stream, const juce::String& text) {
  // A % in an echoed argument is printed as it stands; as a printf format it would be read as a
  // conversion.
  std::fputs(text.toRawUTF8(), stream);
  std::fflush(stream);
}

// An argument fit to echo on a terminal: no control characters, no stray bytes.
juce::String quoted(const juce::String& argument) {
  juce::String out;
  for (const juce::juce_wchar c : shown(argument))
    out += c < 0x20 || c == 0x7f ? juce::juce_wchar(0xfffd) : c;
  return "'" + out + "'";
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
  CommandLine result;
  // True only until "--" or the first file, so a result other than RUN has an empty `file`.
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const juce::String argument = toJuce(argv[i]);
    if (options && argument == "--") {
      options = false;
    } else if (options && (argument == "--help" || argument == "-h")) {
      result.action = CommandLine::HELP;
      return result;
    } else if (options && argument == "--version") {
      result.action = CommandLine::VERSION;
      return result;
    } else if (options && argument.length() > 1 && argument.startsWithChar('-')) {
      result.action = CommandLine::UNKNOWN;
      result.error = juce::String(COMMAND) + ": unknown option " + quoted(argument);
      return result;
    } else {
      // The first file ends the options; the files after it are not read.
      if (result.file.isEmpty())
        result.file = argument;
      // With "a.wav --help", the second argument lands in this branch too and is dropped: the
      // action stays RUN.
      options = false;
    }
  }
  return result;
}

juce::String versionText() { return juce::String(APPLICATION_NAME) + " " + APPLICATION_VERSION; }

juce::String usageText() {
  return juce::String("Usage: ") + COMMAND +
         " [FILE]\n"
         "Plays FILE, an audio file or a .drav record file, slower, faster or transposed.\n"
         "Without FILE it opens the last track; a running Dravonel opens FILE itself.\n"
         "\n"
         "Options:\n"
         "  -h, --help     print this help and exit\n"
         "      --version  print the name and version and exit\n"
         "  --             end the options: a FILE named \"-name\" follows (or give ./-name)\n";
}

int answerCommandLine(const CommandLine& commandLine) {
  switch (commandLine.action) {
    case CommandLine::VERSION: print(stdout, versionText() + "\n"); return 0;
    case CommandLine::HELP: print(stdout, usageText()); return 0;
    case CommandLine::UNKNOWN: print(stderr, commandLine.error + "\n" + usageText()); return 2;
    case CommandLine::RUN: break;
  }
  // Outside the exit statuses above, 0 and 2, so the caller can tell it from an answer.
  return -1;
}

}  // namespace app
}  // namespace orv
