// The update check against a server of the test's own on 127.0.0.1: what each version file
// gives, within the exchange's bounds of time and size; the offer and what it stores; the pause
// after a download; the manual check's alerts; a check stopped at quit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeOpener.h"
#include "Harness.h"
#include "orv/app/AppSettings.pb.h"
#include "orv/app/DownloadVersion.h"
#include "orv/data/DataCenter.h"
#include "orv/data/Proto.h"
#include "orv/data/UndoStack.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/drav/Hooks.h"
#include "orv/drav/callbacks/InstanceCallbacks.h"
#include "orv/gui/Dialog.h"
#include "orv/util/net/HttpGet.h"
#include "support/app/VersionServer.h"

namespace orv {
namespace app {
namespace {

using test::VersionServer;

// Answers the offer with `answer` and records every box.
class OfferDialogs : public gui::dialog::Dialogs {
 public:
  // Takes the same path as a full alert, so `alerts` and `shown` grow together and one index names
  // the same box in both.
  void alert(const juce::String& title, const juce::String& message) override {
    showAlert({juce::MessageBoxIconType::WarningIcon, title, message, {}});
  }
  void showAlert(const gui::dialog::Alert& alert) override {
    alerts.add(alert.title);
    shown.push_back(alert);
  }
  // No box appears: the answer returns at once, so the check goes on without a user. `questions`
  // keeps the titles in order, while the `last` strings hold just the latest box.
  bool ask(juce::MessageBoxIconType, const juce::String& title, const juce::String& message,
           const juce::String& ok, const juce::String& cancel) override {
    questions.add(title);
    lastMessage = message;
    lastOk = ok;
    lastCancel = cancel;
    return answer;
  }
  juce::File chooseFile(const gui::dialog::FileRequest&) override { return {}; }

  // Yes by default, so an offer goes on to the opener; tests that want the offer alone set it to
  // false.
  bool answer = true;
  juce::StringArray alerts, questions;
  std::vector<gui::dialog::Alert> shown;
  juce::String lastMessage, lastOk, lastCancel;
};

// gtest builds a new fixture for each test, so the server, dialogs and opener start fresh. The
// data store lives outside it and has to be put in order by SetUp.
class UpdateTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { drav::initialize(nullptr); }
  static void TearDownTestSuite() { drav::shutdown(nullptr); }

  void SetUp() override {
    gui::dialog::setDialogs(&dialogs_);
    // The stored settings outlast a test, so a time written by an earlier one would pause the
    // automatic checks of the next.
    setLastDownload(0);
    opener_.reset();
  }
  void TearDown() override {
    // The check ends first, while the dialogs, the server and the opener still exist: members are
    // destroyed only after TearDown. The dialogs pointer is cleared next, so that it doesn't
    // outlive `dialogs_`.
    stopUpdateCheck();
    gui::dialog::setDialogs(nullptr);
  }

  // Reads the whole message and changes one field, so the other settings keep their values.
  // NOT_UNDOABLE keeps this preparation off the undo stack, whose state the offer's test checks.
  static void setLastDownload(juce::int64 time) {
    AppSettings settings = data::getProto<AppSettings>(data::global());
    settings.set_last_update_finished(time);
    data::setProto(settings, data::NOT_UNDOABLE);
  }
  static juce::int64 lastDownload() {
    return data::getProto<AppSettings>(data::global()).last_update_finished();
  }

  // Runs a check and waits for its outcome on the message thread.
  VersionFile::Outcome check(bool manual) {
    bool done = false;
    VersionFile::Outcome outcome = VersionFile::NO_ANSWER;
    // EXPECT, not ASSERT: gtest's fatal assertions return without a value, which a method with a
    // result can't do.
    EXPECT_TRUE(startUpdateCheck(manual, [&](VersionFile::Outcome o) {
      outcome = o;
      done = true;
    }));
    EXPECT_TRUE(test::pumpUntil([&] { return done; }, 5000));
    return outcome;
  }

  test::LogCapture log_;
  VersionServer server_;
  OfferDialogs dialogs_;
  test::FakeOpener opener_;
};

// The tables set the grammar: one to four parts, a single dot between them, one to nine digits in
// each. The digit limit goes by length, not value: 0000000000 is zero but has ten digits and is
// refused.
TEST_F(UpdateTest, VersionsAreDigitRunsComparedAsNumbersPartByPart) {
  for (const char* good :
       {"8", "8.2", "8.2.0", "8.2.0.1", "10.0", "08.1", "123456789.987654321.0.000000001"})
    EXPECT_TRUE(isVersion(good)) << good;
  for (const char* bad : {"", "8.", ".8", "8..2", "8.2.0.1.2", "8a", "8.2 ", "v8", "8.2$(x)",
                          "1234567890", "8.1.1234567890", "0000000000.1"})
    EXPECT_FALSE(isVersion(bad)) << bad;
  struct Row {
    const char* a;
    const char* b;
    int order;
  };
  // As text "8.1.10" sorts before "8.1.9", but as numbers 10 is greater than 9. A missing part
  // counts as 0, so 8.2 equals 8.2.0. The twenty nines exceed a 64-bit integer, and though
  // isVersion would refuse them, the comparison must still rank them above 8.
  for (const Row& row : std::vector<Row>{{"8.1.10", "8.1.9", 1},
                                         {"10.0", "8.1.1", 1},
                                         {"8.10", "8.1.1", 1},
                                         {"8.2", "8.2.0", 0},
                                         {"08.1.1", "8.1.1", 0},
                                         {"8.1.0", "8.1.1", -1},
                                         {"99999999999999999999", "8", 1}})
    EXPECT_EQ(compareVersions(row.a, row.b), row.order) << row.a << " vs " << row.b;
}

// One version file served and what the check makes of it.
struct VersionFileCase {
  const char* name;
  std::string text;  // the file, when mode is WHOLE
  int status;
  VersionServer::Mode mode;
  VersionFile::Outcome outcome;
  // The version the file names first, expected even when the outcome is UP_TO_DATE; empty with
  // NO_ANSWER.
  const char* newVersion;
  google::LogSeverity severity;
  std::string line;

  // A file served whole that names `version` first: the check logs it beside the running one.
  static VersionFileCase names(const char* name, const std::string& text, const char* version,
                               VersionFile::Outcome outcome) {
    // The line spells out 8.1.1, so it holds only while RUNNING_VERSION has that value. The rows
    // below are chosen around it too.
    return {name,    text,    200,          VersionServer::WHOLE,
            outcome, version, google::INFO, std::string("Current: 8.1.1 new: ") + version};
  }
  // No version from the server: the error the check logs.
  static VersionFileCase fails(const char* name, const std::string& text, const std::string& error,
                               int status = 200, VersionServer::Mode mode = VersionServer::WHOLE) {
    return {name, text, status, mode, VersionFile::NO_ANSWER, "", google::ERROR, error};
  }
};

TEST_F(UpdateTest, EachVersionFileGivesItsOutcomeWithinTheBounds) {
  using Row = VersionFileCase;
  const auto NEWER = VersionFile::NEWER;
  const auto UP_TO_DATE = VersionFile::UP_TO_DATE;
  // 1,048,576 ones, far over the reply limit of 4,096 bytes, so the fetch itself fails. The row of
  // 4,000 digits stays under that limit, reaches the version test and fails there; its log line
  // quotes just the first 40 characters.
  const std::string megabyte(1 << 20, '1');
  // With two versions in the file, the first is the one on offer and the second decides: beside a
  // running 8.1.1, "8.2.0 8.1.0" gives UP_TO_DATE and "8.2.0 8.1.2" gives NEWER. In the errors,
  // (1) goes with a reply that is empty, too long, too slow or not a 200, and (2) with one that
  // opens with a line break.
  const std::vector<Row> rows{
      Row::names("one version", "8.2.0", "8.2.0", NEWER),
      Row::names("a line", "8.2.0\n", "8.2.0", NEWER),
      Row::names("second older", "8.2.0 8.1.0", "8.2.0", UP_TO_DATE),
      Row::names("second newer", "8.2.0 8.1.2", "8.2.0", NEWER),
      Row::names("8.10", "8.10", "8.10", NEWER),
      Row::names("10.0", "10.0", "10.0", NEWER),
      Row::names("same", "8.1.1", "8.1.1", UP_TO_DATE),
      Row::fails("leading break", "\n8.2.0", "No version file! (2)"),
      Row::fails("empty", "", "No version file! (1)"),
      Row::fails("command", "8.2.0$(touch x)", "Not a version: \"8.2.0$(touch\""),
      Row::fails("a mebibyte", megabyte, "No version file! (1)"),
      Row::fails("4,000 digits", std::string(4000, '9'),
                 "Not a version: \"" + std::string(40, '9') + "\""),
      Row::fails("a byte every 500 ms", "", "No version file! (1)", 200, VersionServer::TRICKLE),
      Row::fails("no answer", "", "No version file! (1)", 200, VersionServer::SILENT),
      Row::fails("404", "8.2.0", "No version file! (1)", 404),
      Row::fails("500", "8.2.0", "No version file! (1)", 500),
      // Bytes that are not UTF-8, which JUCE's text would read past.
      Row::fails("a stray continuation byte", "8.2\n\x89", "The version file is not UTF-8"),
      Row::fails("a lead byte alone", "\xf0", "The version file is not UTF-8"),
      Row::fails("a cut sequence", "8.2 \xe0", "The version file is not UTF-8"),
      Row::fails("an overlong slash", "8.2\xc0\xaf", "The version file is not UTF-8"),
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Text, status and mode are set anew and the log is emptied, so a row can't pass on what an
    // earlier one left behind.
    server_.setText(row.text, row.status);
    server_.setMode(row.mode);
    log_.clear();
    const int before = server_.connections();
    const auto start = juce::Time::getMillisecondCounter();
    const VersionFile file = fetchVersionFile(RUNNING_VERSION);
    // The bound covers the whole exchange. A limit on each read alone would not do, as a byte
    // every 500 ms would keep restarting it. The counter is unsigned, so the difference stays
    // right if it wraps between the two readings.
    EXPECT_LT(juce::Time::getMillisecondCounter() - start, 2500u);
    EXPECT_EQ(file.outcome, row.outcome);
    EXPECT_EQ(file.newVersion, juce::String(row.newVersion));
    EXPECT_TRUE(log_.contains(row.severity, row.line));
    EXPECT_EQ(server_.connections(), before + 1);
  }
  // rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(server_.lastRequest().rfind("GET /dravonel/currentversion/ HTTP/1.0\r\n", 0), 0u);

  // Status lines that only look like HTTP's.
  for (const std::string status :
       {"HTTP/1\xae"
        "1 200 OK",
        "HTTP/1.1 2000", "HTTP/1.x 200", "HTTP/1.1 +20", "\xf0HTTP/1.1 200", "HTTP/1.1 200\xe0"}) {
    SCOPED_TRACE(status);
    // The body names a newer version, so the outcome would be NEWER if the status line were let
    // through.
    server_.setReply(status + "\r\n\r\n8.2.0\n");
    log_.clear();
    EXPECT_EQ(fetchVersionFile(RUNNING_VERSION).outcome, VersionFile::NO_ANSWER);
    bool refused = false;
    for (const std::string& line : log_.messages(google::WARNING))
      refused = refused || line.find(": Not an HTTP reply: ") != std::string::npos;
    EXPECT_TRUE(refused);
  }

  // A host name is looked up first.
  WebSite named = getWebSite();
  // Only the host changes; the copy keeps the port of the test's server.
  named.host = "localhost";
  setWebSite(named);
  server_.setText("8.2.0");
  server_.setMode(VersionServer::WHOLE);
  EXPECT_EQ(fetchVersionFile(RUNNING_VERSION).outcome, VersionFile::NEWER);
  named.host = "127.0.0.1";
  setWebSite(named);

  // The long reply is read only to the limit and the byte that tells it is too long.
  server_.setText(megabyte);
  server_.setMode(VersionServer::WHOLE);
  util::net::HttpRequest request;
  // httpGet is called directly because its reply tells how many bytes were read, which an outcome
  // doesn't show.
  request.host = "127.0.0.1";
  request.port = getWebSite().port;
  request.path = "/dravonel/currentversion/";
  const util::net::HttpReply reply = util::net::httpGet(request);
  EXPECT_FALSE(reply.ok());
  EXPECT_LE(reply.bytesRead, 4097u);
}

TEST_F(UpdateTest, TheOfferOpensTheDownloadPageAndStoresTheTimeNotUndoably) {
  server_.setText("8.2.0\n");
  // Unless the stack is recording, the canUndo test at the end would prove nothing.
  data::getDC()->undoStack()->enable();
  const juce::int64 before = juce::Time::currentTimeMillis();
  // The box is examined straight after this call, so the offer has to be made before the outcome
  // is reported. The opener's result comes later, hence the separate wait for the stored time.
  EXPECT_EQ(check(false), VersionFile::NEWER);
  ASSERT_EQ(dialogs_.questions,
            juce::StringArray("A new version of Dravonel, 8.2.0, is available."));
  EXPECT_EQ(dialogs_.lastMessage,
            "A new version of Dravonel, 8.2.0, is available.Would you like to download it?");
  EXPECT_EQ(dialogs_.lastOk, "Download new version and quit this older one.");
  EXPECT_EQ(dialogs_.lastCancel, "Run this older version (8.1.1).");
  // The time is stored once the opener has started.
  ASSERT_TRUE(test::pumpUntil([&] { return lastDownload() != 0; }, 10000));
  const auto calls = opener_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], juce::StringArray(downloadAddress("8.2.0")));
  EXPECT_EQ(downloadAddress("8.2.0"), getWebSite().base() + "Dravonel.8.2.0");
  EXPECT_GE(lastDownload(), before);
  EXPECT_LE(lastDownload(), juce::Time::currentTimeMillis());
  EXPECT_FALSE(data::getDC()->undoStack()->canUndo());
  EXPECT_TRUE(dialogs_.alerts.isEmpty());
}

// The offer's box, as JUCE lays it out for the longest version the check accepts, fits a
// small screen.
TEST_F(UpdateTest, TheOfferOfTheLongestVersionFitsTheScreen) {
  // Four parts of nine digits and three dots, 39 characters: the upper end of what isVersion
  // takes. The assertion below fails if the grammar is tightened, so the box isn't measured with a
  // version that can't occur.
  const std::string longest = "999999999.999999999.999999999.999999999";
  ASSERT_TRUE(isVersion(longest));
  server_.setText(longest);
  ASSERT_EQ(check(false), VersionFile::NEWER);
  ASSERT_EQ(dialogs_.questions.size(), 1);
  ASSERT_TRUE(test::prepareXDisplay());
  juce::LookAndFeel_V4 look;
  // OfferDialogs draws nothing, so the real box is built here from the texts it recorded. The
  // caller owns the returned window, and the unique_ptr deletes it.
  std::unique_ptr<juce::AlertWindow> box(look.createAlertWindow(
      dialogs_.questions[0], dialogs_.lastMessage, dialogs_.lastOk, dialogs_.lastCancel, {},
      juce::MessageBoxIconType::WarningIcon, 2, nullptr));
  EXPECT_LE(box->getWidth(), 800);
  EXPECT_LE(box->getHeight(), 600);
}

TEST_F(UpdateTest, AFailedOpenerOrCancelStoresNothing) {
  server_.setText("8.2.0");
  opener_.failWith(3);
  check(false);
  // check returns on the outcome of the version file, before the opener's failure is known, so the
  // alert has a wait of its own.
  ASSERT_TRUE(test::pumpUntil([&] { return !dialogs_.alerts.isEmpty(); }, 10000));
  EXPECT_EQ(dialogs_.alerts, juce::StringArray("Couldn't update to version 8.2.0"));
  EXPECT_EQ(dialogs_.shown[0].icon, juce::MessageBoxIconType::WarningIcon);
  EXPECT_EQ(dialogs_.shown[0].message, "");
  EXPECT_EQ(dialogs_.shown[0].button, "Click to continue.");
  EXPECT_EQ(lastDownload(), 0);

  // Clears the failure and the recorded call, so that an empty list below means the cancelled
  // offer started nothing.
  opener_.reset();
  dialogs_.answer = false;
  check(false);
  EXPECT_TRUE(log_.contains(google::INFO, "New version download cancelled"));
  EXPECT_TRUE(opener_.calls().empty());
  EXPECT_EQ(lastDownload(), 0);
}

TEST_F(UpdateTest, TheAutomaticCheckPausesForADayAfterADownloadAndCanBeTurnedOff) {
  // A day is 24 * 60 * 60 * 1000 = 86,400,000 ms. Exactly a day later is still paused; one
  // millisecond more is not.
  EXPECT_TRUE(isPaused(1000, 1000 + 86400000));
  EXPECT_FALSE(isPaused(1000, 1000 + 86400001));

  server_.setText("8.2.0");
  setLastDownload(juce::Time::currentTimeMillis());
  EXPECT_FALSE(startUpdateCheck(false));
  EXPECT_EQ(server_.connections(), 0);
  // The manual check ignores the pause.
  dialogs_.answer = false;
  EXPECT_EQ(check(true), VersionFile::NEWER);
  EXPECT_EQ(server_.connections(), 1);

  // One millisecond past the pause, so that only the setting can hold the automatic check back.
  setLastDownload(juce::Time::currentTimeMillis() - 86400001);
  drav::GuiSettings gui = data::getProto<drav::GuiSettings>(data::global());
  gui.set_auto_check_for_updates(false);
  data::setProto(gui, data::NOT_UNDOABLE);
  EXPECT_FALSE(startAutomaticUpdateCheck());
  gui.set_auto_check_for_updates(true);
  data::setProto(gui, data::NOT_UNDOABLE);
  EXPECT_EQ(server_.connections(), 1);
  EXPECT_TRUE(startAutomaticUpdateCheck());
  // The manual check asked the first question. Its answer was no, so no new download time was
  // stored to bring the pause back.
  EXPECT_TRUE(test::pumpUntil([&] { return dialogs_.questions.size() == 2; }));
  EXPECT_EQ(server_.connections(), 2);
}

TEST_F(UpdateTest, TheCommandAlertsUpToDateOrNoAnswerAndOffersANewerVersionOnly) {
  dialogs_.answer = false;
  server_.setText("8.2.0");
  drav::callbacks::checkForUpdates();
  ASSERT_TRUE(test::pumpUntil([&] { return !dialogs_.questions.isEmpty(); }));
  // The box can appear before the check has ended, and a command given while a check runs joins it
  // instead of starting another. The 50 ms that follow give a stray alert time to show.
  test::pumpUntil([] { return !isUpdateCheckRunning(); });
  test::pumpMessages(50);
  EXPECT_TRUE(dialogs_.alerts.isEmpty());

  server_.setText("8.1.1");
  drav::callbacks::checkForUpdates();
  ASSERT_TRUE(test::pumpUntil([&] { return !dialogs_.alerts.isEmpty(); }));
  EXPECT_EQ(dialogs_.alerts, juce::StringArray("Your Version Of Dravonel Is Up-To-Date"));
  EXPECT_EQ(dialogs_.shown[0].icon, juce::MessageBoxIconType::InfoIcon);
  EXPECT_EQ(dialogs_.shown[0].message, "Your version of Dravonel, 8.1.1, is up-to-date.");
  EXPECT_EQ(dialogs_.shown[0].button, "OK");

  server_.setMode(VersionServer::SILENT);
  // The server stays silent, so a command that waited for the reply itself would overrun the 100
  // ms.
  const auto start = juce::Time::getMillisecondCounter();
  drav::callbacks::checkForUpdates();
  // The message thread goes on meanwhile.
  EXPECT_LT(juce::Time::getMillisecondCounter() - start, 100u);
  ASSERT_TRUE(test::pumpUntil([&] { return dialogs_.alerts.size() == 2; }));
  EXPECT_EQ(dialogs_.alerts[1], "Couldn't Check For Updates");
  EXPECT_EQ(dialogs_.questions.size(), 1);
}

// A user who asks while the automatic check at start-up still waits for the site hears its
// outcome: the one check answers both.
TEST_F(UpdateTest, TheCommandDuringTheAutomaticCheckReportsItsOutcome) {
  server_.setMode(VersionServer::SILENT);
  ASSERT_TRUE(startAutomaticUpdateCheck());
  // The connection shows that the check now waits on the silent server, so the command arrives in
  // the middle of the exchange.
  ASSERT_TRUE(test::pumpUntil([&] { return server_.connections() == 1; }));
  drav::callbacks::checkForUpdates();
  ASSERT_TRUE(test::pumpUntil([&] { return !dialogs_.alerts.isEmpty(); }));
  EXPECT_EQ(dialogs_.alerts, juce::StringArray("Couldn't Check For Updates"));
  // A second connection would mean the command had started a check of its own.
  EXPECT_EQ(server_.connections(), 1);
}

TEST_F(UpdateTest, ACheckStoppedAtQuitEndsAtOnceAndReportsNothing) {
  server_.setMode(VersionServer::SILENT);
  bool reported = false;
  ASSERT_TRUE(startUpdateCheck(true, [&](VersionFile::Outcome) { reported = true; }));
  ASSERT_TRUE(test::pumpUntil([&] { return server_.connections() == 1; }));
  const auto start = juce::Time::getMillisecondCounter();
  stopUpdateCheck();
  // Stopping has to cut the exchange short: the server stays silent, so there is no reply to end
  // it.
  EXPECT_LT(juce::Time::getMillisecondCounter() - start, 500u);
  EXPECT_FALSE(isUpdateCheckRunning());
  // A report already queued for the message thread would be delivered in this time.
  test::pumpMessages(100);
  EXPECT_FALSE(reported);
}

}  // namespace
}  // namespace app
}  // namespace orv
