// The desktop opener is started with its target as one argument, no shell in between, and its
// exit status decides success; a fake "xdg-open" first on PATH records what it was given. The
// call returns at once and the outcome comes later on the message thread.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Harness.h"
#include "orv/drav/callbacks/GlobalCallbacks.h"
#include "orv/drav/callbacks/Launch.h"
#include "orv/drav/callbacks/Site.h"
#include "orv/gui/Dialog.h"
#include "orv/util/thread/Trash.h"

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
    showAlert({juce::MessageBoxIconType::WarningIcon, title, message, {}});
  }
  void showAlert(const gui::dialog::Alert& alert) override {
    titles.add(alert.title);
    messages.add(alert.message);
    icons.push_back(alert.icon);
    buttons.add(alert.button);
  }
  bool ask(juce::MessageBoxIconType, const juce::String&, const juce::String&, const juce::String&,
           const juce::String&) override {
    return false;
  }
  File chooseFile(const gui::dialog::FileRequest&) override { return {}; }

  juce::StringArray titles;
  juce::StringArray messages;
  std::vector<juce::MessageBoxIconType> icons;
  juce::StringArray buttons;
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
        "[ -n \"$OPENER_PID\" ] && echo $$ > \"$OPENER_PID\"\n"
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
    unsetenv("OPENER_PID");
    gui::dialog::setDialogs(&dialogs_);
  }
  void TearDown() override { gui::dialog::setDialogs(nullptr); }

  // Opens `target` and waits for the outcome.
  static bool opened(const juce::String& target) {
    int outcome = -1;
    openWithDesktop(target, [&outcome](bool opened) { outcome = opened; });
    EXPECT_TRUE(test::pumpUntil([&] { return outcome >= 0; }, 10000)) << target;
    return outcome == 1;
  }

  // Waits for every opener started to have told its outcome.
  static void finishOpeners() {
    util::thread::trash::waitForAllThreadsToExit(10000);
    test::pumpMessages(20);
  }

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
  ASSERT_TRUE(opened(target));
  EXPECT_EQ(recorded(), juce::StringArray("1", target));
  EXPECT_FALSE(marker.exists());

  ASSERT_TRUE(revealWithDesktop(test::homeDirectory().getChildFile("no-such-file")));
  finishOpeners();
  EXPECT_EQ(recorded(), juce::StringArray("1", test::homeDirectory().getFullPathName()));

  record().deleteFile();
  for (const char* refused : {"--version", "-", ""}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(openWithDesktop(refused));
    EXPECT_FALSE(opened(refused));
  }
  finishOpeners();
  EXPECT_FALSE(record().exists());
}

TEST_F(LaunchTest, AFailedOpenerIsAFailureAndOneStillRunningHasStarted) {
  setenv("OPENER_STATUS", "3", 1);
  EXPECT_FALSE(opened("https://example.com/"));
  // An opener that cannot be run at all.
  const juce::String path = getenv("PATH");
  setenv("PATH", test::homeDirectory().getChildFile("empty-bin").getFullPathName().toRawUTF8(), 1);
  EXPECT_FALSE(opened("https://example.com/"));
  setenv("PATH", path.toRawUTF8(), 1);

  // The call does not wait for the opener: its outcome comes once the opener has had its
  // time to fail.
  setenv("OPENER_SLEEP", "10", 1);
  int outcome = -1;
  EXPECT_TRUE(openWithDesktop("https://example.com/", [&](bool opened) { outcome = opened; }));
  EXPECT_EQ(outcome, -1);
  EXPECT_TRUE(test::pumpUntil([&] { return outcome >= 0; }, 10000));
  EXPECT_EQ(outcome, 1);
}

// An opener that runs on after it counts as started is reaped once it ends: no zombie stays.
TEST_F(LaunchTest, AnOpenerThatEndsLaterLeavesNoZombie) {
  const File pidFile = test::homeDirectory().getChildFile("opener-pid");
  pidFile.deleteFile();
  setenv("OPENER_PID", pidFile.getFullPathName().toRawUTF8(), 1);
  setenv("OPENER_SLEEP", "2", 1);
  ASSERT_TRUE(opened("https://example.com/"));
  const juce::String pid = pidFile.loadFileAsString().trim();
  ASSERT_TRUE(pid.isNotEmpty());
  // Gone from the process table once it has ended, 2 s after its start.
  const File process("/proc/" + pid);
  EXPECT_TRUE(test::pumpUntil([&] { return !process.exists(); }, 10000))
      << process.getChildFile("stat").loadFileAsString();
}

// The manual and the what's-new page each open as one address; a page that the desktop does not
// open gets a warning that names where it is and whom to ask, closed with "Click to continue.".
TEST_F(LaunchTest, EachPageOpensAsOneAddressAndAFailureIsReported) {
  const struct {
    const char* what;
    void (*open)();
    juce::String address;
    const char* title;
    juce::String text;  // what the message starts with
  } cases[] = {
      {"manual", &openManual, manualAddress(), "Couldn't Load The Dravonel 8 User Manual",
       "Sorry, couldn't load the Dravonel 8 user manual at " + webBaseAddress() + "\n\n"},
      {"what's new", &whatsNewPage, whatsNewAddress("8.1.1"), "Couldn't Open The What's New Page",
       "Sorry, couldn't open the page about what's new in this release at " +
           whatsNewAddress("8.1.1") + "\n\n"},
  };
  EXPECT_TRUE(manualAddress().endsWith("/DravonelManual.pdf"));
  EXPECT_TRUE(whatsNewAddress("8.1.1").endsWith("/8.1.1/whats-new.html"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs_ = AlertRecorder();
    unsetenv("OPENER_STATUS");
    c.open();
    finishOpeners();
    EXPECT_EQ(recorded(), juce::StringArray("1", c.address));
    EXPECT_TRUE(dialogs_.titles.isEmpty());

    setenv("OPENER_STATUS", "3", 1);
    c.open();
    // Nothing is known before the opener has run.
    EXPECT_TRUE(dialogs_.titles.isEmpty());
    ASSERT_TRUE(test::pumpUntil([&] { return !dialogs_.titles.isEmpty(); }, 10000));
    EXPECT_EQ(recorded(), juce::StringArray("1", c.address));
    ASSERT_EQ(dialogs_.titles, juce::StringArray(c.title));
    EXPECT_TRUE(dialogs_.messages[0].startsWith(c.text)) << dialogs_.messages[0];
    EXPECT_TRUE(dialogs_.messages[0].endsWith("\nPlease contact Fenmorrow support at\n" +
                                              juce::String(SUPPORT_ADDRESS)));
    EXPECT_EQ(dialogs_.icons[0], juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ(dialogs_.buttons[0], "Click to continue.");
  }
}

}  // namespace
}  // namespace callbacks
}  // namespace drav
}  // namespace orv
