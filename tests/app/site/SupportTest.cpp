// The support request: archives on the desktop under fresh pronounceable names, never over an
// existing file; a desktop folder made when missing; a failure alert with the support address
// on its last line; the prepared mail handed to the desktop opener as one "mailto:" argument.

#include <gtest/gtest.h>

#include <map>

#include "FakeOpener.h"
#include "Harness.h"
#include "orv/app/Site.h"
#include "orv/drav/Hooks.h"
#include "orv/gui/Dialog.h"
#include "orv/support/RequestSupport.h"

namespace orv {
namespace support {
namespace {

// Runs real support requests against a scratch home directory and checks what the user would see:
// the alerts, the archives on the desktop and the commands given to the opener. The fixture
// installs AlertDialogs to record alerts and FakeOpener to record "xdg-open" calls, then clears
// both the desktop and those records before each test. A test starts a request through request(),
// which pumps messages until it has ended, and then compares the three records with each other.
// The helpers take the recorded mail address apart, so the archive's name can be followed from the
// mail to the disk.
class AlertDialogs : public gui::dialog::Dialogs {
 public:
  void alert(const juce::String& title, const juce::String& message) override {
    showAlert({juce::MessageBoxIconType::WarningIcon, title, message, {}});
  }
  void showAlert(const gui::dialog::Alert& alert) override {
    titles.add(alert.title);
    messages.add(alert.message);
    // Both alerts of a request warn and are closed with "Click to continue.".
    EXPECT_EQ(alert.icon, juce::MessageBoxIconType::WarningIcon) << alert.title;
    EXPECT_EQ(alert.button, "Click to continue.") << alert.title;
  }
  bool ask(juce::MessageBoxIconType, const juce::String&, const juce::String&, const juce::String&,
           const juce::String&) override {
    return true;
  }
  juce::File chooseFile(const gui::dialog::FileRequest&) override { return {}; }

  juce::StringArray titles, messages;
};

// Looked up afresh on every call, because the answer changes as soon as a test writes or deletes
// userDirs().
juce::File desktop() { return juce::File::getSpecialLocation(juce::File::userDesktopDirectory); }
juce::File userDirs() { return test::homeDirectory().getChildFile(".config/user-dirs.dirs"); }

// Percent escapes decoded, nothing else ("+" stays "+", as in a mailto address).
juce::String percentDecoded(const juce::String& text) {
  juce::MemoryOutputStream bytes;
  for (int i = 0; i < text.length(); ++i) {
    // Both digits must be there: in "%41" at i = 0, 2 < 3 holds, "41" becomes the byte 0x41 and i
    // skips past it. An escape cut short is copied as it stands.
    if (text[i] == '%' && i + 2 < text.length() + 0) {
      bytes.writeByte(static_cast<char>(text.substring(i + 1, i + 3).getHexValue32()));
      i += 2;
    } else {
      bytes.writeByte(static_cast<char>(text[i]));
    }
  }
  // Bytes are gathered first and read as UTF-8 only here, since one character may be spread over
  // several escapes, as in "%C3%A9".
  return bytes.toUTF8();
}

// The parameters of a "mailto:" address, decoded.
std::map<juce::String, juce::String> parameters(const juce::String& mail) {
  std::map<juce::String, juce::String> result;
  juce::StringArray pairs;
  // Split before decoding, so an escaped "&" stays inside its value: "?a=1&b=2%263" gives a = "1"
  // and b = "2&3".
  pairs.addTokens(mail.fromFirstOccurrenceOf("?", false, false), "&", "");
  for (const auto& pair : pairs)
    result[pair.upToFirstOccurrenceOf("=", false, false)] =
        percentDecoded(pair.fromFirstOccurrenceOf("=", false, false));
  return result;
}

// True for ten lower-case letters in which vowels and consonants take turns, with "y" counted as a
// vowel. "bacadafage" passes; "babbadabad" fails at its second "b" in a row.
bool alternates(const juce::String& name) {
  const juce::String vowels = "aeiouy";
  if (name.length() != 10)
    return false;
  for (int i = 0; i < name.length(); ++i) {
    if (!juce::CharacterFunctions::isLowerCase(name[i]))
      return false;
    if (i > 0 && vowels.containsChar(name[i]) == vowels.containsChar(name[i - 1]))
      return false;
  }
  return true;
}

class SupportTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { drav::initialize(nullptr); }
  static void TearDownTestSuite() { drav::shutdown(nullptr); }

  void SetUp() override {
    gui::dialog::setDialogs(&dialogs_);
    // Goes before the desktop is deleted: while this file exists it can point desktop() somewhere
    // else, and the deletion would then hit that folder.
    userDirs().deleteFile();
    desktop().deleteRecursively();
    opener_.reset();
  }
  void TearDown() override {
    gui::dialog::setDialogs(nullptr);
    userDirs().deleteFile();
  }

  // Runs a request and waits until it has reported and, after a success, opened the mail and
  // the desktop.
  void request(juce::Random random, size_t openerCalls) {
    // `openerCalls` is the total since reset(), not the number this request adds. The same seed
    // gives the same names, which lets a test foresee them.
    requestSupport(random);
    ASSERT_TRUE(test::pumpUntil(
        [&] { return !isRequestRunning() && opener_.calls().size() >= openerCalls; }, 15000));
  }

  juce::Array<juce::File> archives() const {
    // The order of the result isn't fixed, so tests compare counts or look a file up by name.
    return desktop().findChildFiles(juce::File::findFiles, false, "*.zip");
  }

  AlertDialogs dialogs_;
  test::FakeOpener opener_;
};

TEST_F(SupportTest, TwoRequestsMakeTwoArchivesAndMailsOnAFreshDesktop) {
  ASSERT_FALSE(desktop().exists());
  request(juce::Random(1), 2);
  // Four, as the two calls of the first request are still on record.
  request(juce::Random(2), 4);
  const auto made = archives();
  ASSERT_EQ(made.size(), 2);
  EXPECT_NE(made[0].getFileName(), made[1].getFileName());
  ASSERT_EQ(dialogs_.titles, juce::StringArray("A Support Request Was Created On Your Desktop",
                                               "A Support Request Was Created On Your Desktop"));
  const auto calls = opener_.calls();
  ASSERT_EQ(calls.size(), 4u);
  for (int k = 0; k < 2; ++k) {
    // Each request opens the mail first and the desktop second, so request k owns calls 2k and 2k
    // + 1: for k = 1, calls 2 and 3.
    const juce::StringArray mail = calls[2 * k];
    ASSERT_EQ(mail.size(), 1);
    ASSERT_TRUE(mail[0].startsWith("mailto:"));
    EXPECT_EQ(percentDecoded(mail[0]
                                 .fromFirstOccurrenceOf(":", false, false)
                                 .upToFirstOccurrenceOf("?", false, false)),
              app::SUPPORT_ADDRESS);
    auto fields = parameters(mail[0]);
    const juce::String name =
        fields["subject"].fromFirstOccurrenceOf("Support Request: ", false, false);
    // Also catches a subject without the expected prefix, which leaves `name` empty.
    EXPECT_TRUE(alternates(name)) << name;
    const juce::File archive = desktop().getChildFile(name + ".zip");
    EXPECT_TRUE(archive.existsAsFile());
    EXPECT_EQ(fields["body"],
              "Please attach the file on your desktop named " + name +
                  ".zip to this email and send it to us!\n\nYou can throw the file away once your "
                  "email is sent.");
    EXPECT_TRUE(dialogs_.messages[k].startsWith("A Support Request file named \"" + name +
                                                ".zip\" was created on your desktop.\n\n"));
    EXPECT_EQ(calls[2 * k + 1], juce::StringArray(desktop().getFullPathName()));
  }
}

TEST_F(SupportTest, ANameAlreadyTakenIsPickedAgainAndItsFileStaysAsItWas) {
  // Draws from the same seed as the request below, so `taken` is the name that request picks
  // first.
  juce::Random seeded(7);
  const juce::String taken = makeName(seeded);
  ASSERT_TRUE(desktop().createDirectory().wasOk());
  const juce::File existing = desktop().getChildFile(taken + ".zip");
  ASSERT_TRUE(existing.replaceWithText("not an archive"));
  request(juce::Random(7), 2);
  EXPECT_EQ(existing.loadFileAsString(), "not an archive");
  // The file that was in the way and the new archive beside it.
  EXPECT_EQ(archives().size(), 2);
  EXPECT_FALSE(parameters(opener_.calls()[0][0])["subject"].endsWith(taken));
}

TEST_F(SupportTest, AnArchiveThatCannotBeWrittenShowsTheFailureAndOpensNoMail) {
  // A desktop that exists and takes no file, whoever runs the test.
  ASSERT_TRUE(userDirs().getParentDirectory().createDirectory().wasOk());
  ASSERT_TRUE(userDirs().replaceWithText("XDG_DESKTOP_DIR=\"/proc/self/fdinfo\"\n"));
  // Makes sure the redirection took effect; otherwise the request would succeed on the ordinary
  // desktop.
  ASSERT_EQ(desktop().getFullPathName(), "/proc/self/fdinfo");
  request(juce::Random(3), 0);
  ASSERT_EQ(dialogs_.titles, juce::StringArray("Couldn't Create A Support Request"));
  juce::StringArray lines;
  lines.addLines(dialogs_.messages[0]);
  EXPECT_EQ(lines[0], "Sorry, we were unable to create a support request.");
  EXPECT_EQ(lines[lines.size() - 1], app::SUPPORT_ADDRESS);
  // With zero calls to wait for, request() returns as soon as the request ends, so a late opener
  // call gets time to show up here.
  test::pumpMessages(200);
  EXPECT_TRUE(opener_.calls().empty());
}

}  // namespace
}  // namespace support
}  // namespace orv
