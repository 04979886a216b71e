// The desktop opener is started with its target as one argument, no shell in between, and its
// exit status decides success; a fake "xdg-open" first on PATH records what it was given.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "Harness.h"
#include "orv/drav/callbacks/GlobalCallbacks.h"
#include "orv/drav/callbacks/Launch.h"
#include "orv/gui/Dialog.h"

namespace orv {
namespace drav {
namespace callbacks {
namespace {

using File = juce::File;

File bin() { return test::homeDirectory().getChildFile("fake-bin"); }
File record() { return test::homeDirectory().getChildFile("opener-arguments"); }

// Records alerts and answers nothing else.
class AlertRecorder : public gui::dialog::Dialogs {
 public:
  void alert(const juce::String& title, const juce::String& message) override {
    titles.add(title);
    messages.add(message);
  }
  bool okCancel(const juce::String&, const juce::String&) override { return false; }
  File chooseFile(const gui::dialog::FileRequest&) override { return {}; }

  juce::StringArray titles;
  juce::StringArray messages;
};

class LaunchTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(bin().createDirectory().wasOk());
    const File opener = bin().getChildFile("xdg-open");
    // One line with the number of arguments, then each argument on a line of its own.
    ASSERT_TRUE(opener.replaceWithText(
        "#!/bin/sh\n"
        "{ echo $#; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$OPENER_RECORD\"\n"
        "[ -n \"$OPENER_SLEEP\" ] && sleep \"$OPENER_SLEEP\"\n"
        "exit ${OPENER_STATUS:-0}\n",
        false, false, "\n"));
    ASSERT_TRUE(opener.setExecutePermission(true));
    const std::string path = bin().getFullPathName().toStdString() + ":" + getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    setenv("OPENER_RECORD", record().getFullPathName().toRawUTF8(), 1);
  }

  void SetUp() override {
    record().deleteFile();
    unsetenv("OPENER_STATUS");
    unsetenv("OPENER_SLEEP");
    gui::dialog::setDialogs(&dialogs_);
  }
  void TearDown() override { gui::dialog::setDialogs(nullptr); }

  juce::StringArray recorded() {
    juce::StringArray lines;
    lines.addLines(record().loadFileAsString().trimEnd());
    return lines;
  }

  AlertRecorder dialogs_;
};

TEST_F(LaunchTest, TheTargetIsOneArgumentThatNoShellReads) {
  const File marker = test::homeDirectory().getChildFile("shell-ran");
  const juce::String target =
      "https://example.com/a b\"; touch " + marker.getFullPathName() + "; echo \"$(id)`id`";
  ASSERT_TRUE(openWithDesktop(target));
  EXPECT_EQ(recorded(), juce::StringArray("1", target));
  EXPECT_FALSE(marker.exists());

  ASSERT_TRUE(revealWithDesktop(test::homeDirectory().getChildFile("no-such-file")));
  EXPECT_EQ(recorded(), juce::StringArray("1", test::homeDirectory().getFullPathName()));

  EXPECT_FALSE(openWithDesktop("--version"));
  EXPECT_FALSE(openWithDesktop(""));
}

TEST_F(LaunchTest, AFailedOpenerIsAFailureAndOneStillRunningHasStarted) {
  setenv("OPENER_STATUS", "3", 1);
  EXPECT_FALSE(openWithDesktop("https://example.com/"));
  setenv("OPENER_SLEEP", "10", 1);
  EXPECT_TRUE(openWithDesktop("https://example.com/"));
}

TEST_F(LaunchTest, TheManualOpensAsOneAddressAndAFailureIsReported) {
  openManual();
  EXPECT_EQ(recorded(), juce::StringArray("1", manualAddress()));
  EXPECT_TRUE(manualAddress().endsWith("/DravonelManual.pdf"));
  EXPECT_TRUE(dialogs_.titles.isEmpty());

  setenv("OPENER_STATUS", "3", 1);
  openManual();
  ASSERT_EQ(dialogs_.titles, juce::StringArray("Couldn't Load The Dravonel 8 User Manual"));
  EXPECT_TRUE(
      dialogs_.messages[0].startsWith("Sorry, couldn't load the Dravonel 8 user manual at "));

  // The what's-new page reports nothing.
  whatsNewPage();
  EXPECT_EQ(recorded(), juce::StringArray("1", whatsNewAddress("8.1.1")));
  EXPECT_TRUE(whatsNewAddress("8.1.1").endsWith("/8.1.1/whats-new.html"));
  EXPECT_EQ(dialogs_.titles.size(), 1);
}

}  // namespace
}  // namespace callbacks
}  // namespace drav
}  // namespace orv
