#pragma once

// A fake "xdg-open" first on PATH: each call appends its arguments to a record file, one
// block per call (the number of arguments, then each argument on a line of its own), and
// exits with $OPENER_STATUS.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Harness.h"

namespace orv {
namespace test {

class FakeOpener {
 public:
  FakeOpener() {
    const juce::File bin = homeDirectory().getChildFile("fake-opener-bin");
    bin.createDirectory();
    const juce::File opener = bin.getChildFile("xdg-open");
    EXPECT_TRUE(opener.replaceWithText(
        "#!/bin/sh\n"
        "{ echo $#; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> \"$OPENER_RECORD\"\n"
        "exit ${OPENER_STATUS:-0}\n",
        false, false, "\n"));
    EXPECT_TRUE(opener.setExecutePermission(true));
    const std::string path = bin.getFullPathName().toStdString() + ":" + getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    setenv("OPENER_RECORD", record().getFullPathName().toRawUTF8(), 1);
    reset();
  }

  static juce::File record() { return homeDirectory().getChildFile("opener-calls"); }

  void reset() {
    record().deleteFile();
    unsetenv("OPENER_STATUS");
  }
  void failWith(int status) { setenv("OPENER_STATUS", std::to_string(status).c_str(), 1); }

  // The arguments of every call so far.
  std::vector<juce::StringArray> calls() const {
    juce::StringArray lines;
    lines.addLines(record().loadFileAsString());
    std::vector<juce::StringArray> result;
    for (int i = 0; i < lines.size() && lines[i].isNotEmpty();) {
      const int count = lines[i++].getIntValue();
      juce::StringArray arguments;
      for (int k = 0; k < count && i < lines.size(); ++k)
        arguments.add(lines[i++]);
      result.push_back(arguments);
    }
    return result;
  }
};

}  // namespace test
}  // namespace orv
