// Settings that cannot be written, on the real record store: the user is told once, with the
// folder and the reason, while the store keeps trying quietly, and told again once the
// settings are written. A damaged settings file set aside is told once, with where it is kept.

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Harness.h"
#include "orv/app/WriteFailureAlert.h"
#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/audio/util/Gain.pb.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Proto.h"
#include "orv/drav/Hooks.h"
#include "orv/gui/Dialog.h"
#include "orv/util/file/VirtualFile.h"

namespace orv {
namespace app {
namespace {

class AlertDialogs : public gui::dialog::Dialogs {
 public:
  void alert(const juce::String& title, const juce::String& message) override {
    titles.add(title);
    messages.add(message);
  }
  bool ask(juce::MessageBoxIconType, const juce::String&, const juce::String&, const juce::String&,
           const juce::String&) override {
    return true;
  }
  juce::File chooseFile(const gui::dialog::FileRequest&) override { return {}; }

  juce::StringArray titles, messages;
};

class WriteFailureAlertTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { drav::initialize(nullptr); }
  static void TearDownTestSuite() { drav::shutdown(nullptr); }

  void SetUp() override { gui::dialog::setDialogs(&dialogs_); }
  void TearDown() override { gui::dialog::setDialogs(nullptr); }

  static data::DataUpdater* updater() { return data::getDC()->updater(); }

  AlertDialogs dialogs_;
};

TEST_F(WriteFailureAlertTest, IsShownOnceWhileWritesFailAndOnceWhenTheySucceedAgain) {
  const WriteFailureAlert alert;
  util::file::VirtualFile track;
  track.set_type(util::file::VirtualFile::MUSIC);
  track.add_path("alerts");
  track.add_path("blocked.wav");
  const juce::File folder = util::file::getShadowDirectory(track);
  const juce::File recordFile = folder.getChildFile("orv.audio.Gain");
  // A directory that is not empty where the record file belongs: nothing can replace it.
  ASSERT_TRUE(recordFile.getChildFile("inside").create().wasOk());

  audio::Gain value;
  value.set_level(0.25);
  data::setProto(value, track, data::NOT_UNDOABLE);
  ASSERT_TRUE(updater()->update());

  test::LogCapture log;
  for (int pass = 0; pass < 5; ++pass)
    updater()->write();
  ASSERT_TRUE(test::pumpUntil([&] { return dialogs_.titles.size() == 1; }));
  test::pumpMessages(50);
  EXPECT_EQ(dialogs_.titles, juce::StringArray{"Your Settings Can't Be Saved"});
  EXPECT_TRUE(dialogs_.messages[0].contains(folder.getFullPathName()));
  EXPECT_TRUE(dialogs_.messages[0].contains("Is a directory")) << dialogs_.messages[0];
  // One line for the record's failure, one for the folder's: not one every pass.
  const std::string failure = "Couldn't write file " + recordFile.getFullPathName().toStdString();
  EXPECT_EQ(log.messages(google::GLOG_ERROR).size(), 2u);
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, failure));

  ASSERT_TRUE(recordFile.deleteRecursively());
  updater()->write();
  ASSERT_TRUE(test::pumpUntil([&] { return dialogs_.titles.size() == 2; }));
  EXPECT_EQ(dialogs_.titles[1], "Your Settings Are Saved Again");
  EXPECT_TRUE(dialogs_.messages[1].contains(folder.getFullPathName()));
  EXPECT_TRUE(recordFile.existsAsFile());
}

// A track whose Gain record file holds `bytes`.
util::file::VirtualFile trackWithRecord(const std::string& name, const std::string& bytes) {
  util::file::VirtualFile track;
  track.set_type(util::file::VirtualFile::MUSIC);
  track.add_path("aside");
  track.add_path(name);
  const juce::File file = util::file::getShadowDirectory(track).getChildFile(
      audio::Gain::default_instance().GetTypeName());
  EXPECT_TRUE(file.getParentDirectory().createDirectory());
  EXPECT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
  return track;
}

// The files beside `file` kept as its damaged copies.
juce::Array<juce::File> keptAside(const juce::File& file) {
  return file.getParentDirectory().findChildFiles(juce::File::findFiles, false,
                                                  file.getFileName() + ".corrupt-*");
}

TEST_F(WriteFailureAlertTest, EachDamagedFileSetAsideIsToldOnceWithItsNewName) {
  const std::string damaged[] = {"level: \"loud\"", std::string("\xff\xfe\0garbage", 10),
                                 "level: 0.5 }"};
  // Read before the alert exists, as at start-up: told once it does.
  const auto early = trackWithRecord("early.wav", damaged[0]);
  EXPECT_EQ(data::getProto<audio::Gain>(early).level(), audio::Gain().level());
  const WriteFailureAlert alert;
  ASSERT_TRUE(test::pumpUntil([&] { return dialogs_.titles.size() == 1; }));

  for (int i = 1; i < 3; ++i) {
    const auto track = trackWithRecord("damaged" + std::to_string(i) + ".wav", damaged[i]);
    const juce::uint32 began = juce::Time::getMillisecondCounter();
    data::getProto<audio::Gain>(track);
    ASSERT_TRUE(test::pumpUntil([&] { return dialogs_.titles.size() == size_t(i + 1); }));
    EXPECT_LT(juce::Time::getMillisecondCounter() - began, 2000u);
  }
  test::pumpMessages(50);
  ASSERT_EQ(dialogs_.titles.size(), 3);
  int i = 0;
  for (const auto& name : {"early.wav", "damaged1.wav", "damaged2.wav"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dialogs_.titles[i], "A Damaged Settings File Was Set Aside");
    util::file::VirtualFile track;
    track.set_type(util::file::VirtualFile::MUSIC);
    track.add_path("aside");
    track.add_path(name);
    const juce::File file = util::file::getShadowDirectory(track).getChildFile("orv.audio.Gain");
    const auto aside = keptAside(file);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(dialogs_.messages[i], "The program couldn't read " + file.getFullPathName() +
                                        " and went on without it. The file is kept as " +
                                        aside[0].getFileName() + ".");
    // Nothing of it is lost.
    juce::MemoryBlock kept;
    ASSERT_TRUE(aside[0].loadFileAsData(kept));
    EXPECT_EQ(std::string(static_cast<const char*>(kept.getData()), kept.getSize()), damaged[i]);
    ++i;
  }
  // Read again: nothing more to set aside, nothing more told.
  data::getProto<audio::Gain>(early);
  test::pumpMessages(50);
  EXPECT_EQ(dialogs_.titles.size(), 3);
}

// The file that trackWithRecord() wrote for the track named `name`.
juce::File recordOf(const std::string& name) {
  util::file::VirtualFile track;
  track.set_type(util::file::VirtualFile::MUSIC);
  track.add_path("aside");
  track.add_path(name);
  return util::file::getShadowDirectory(track).getChildFile("orv.audio.Gain");
}

// Records whether an alert is shown while another is up, and runs `during` inside the first.
class NestingDialogs : public AlertDialogs {
 public:
  void alert(const juce::String& title, const juce::String& message) override {
    ++depth;
    nested = nested || depth > 1;
    AlertDialogs::alert(title, message);
    if (during) {
      const auto run = std::exchange(during, {});
      run();
      // The message loop runs while an alert is up.
      test::pumpMessages(20);
    }
    --depth;
  }
  std::function<void()> during;
  int depth = 0;
  bool nested = false;
};

// Damaged files found during the start-up are told together once it is over: one alert naming
// each (as far as the list goes, then how many more), never one alert each, never one alert
// inside another. What is set aside while the alert is up comes in the next one.
TEST_F(WriteFailureAlertTest, TheFilesSetAsideAtTheStartAreToldInOneAlert) {
  const struct {
    const char* what;
    int files;
    int named;
  } cases[] = {{"ten", 10, 10}, {"more than the list shows", 30, MAX_LISTED_LINES - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NestingDialogs dialogs;
    gui::dialog::setDialogs(&dialogs);
    const std::string prefix = std::to_string(c.files) + "-";
    {
      WriteFailureAlert alert(true);
      const juce::uint32 began = juce::Time::getMillisecondCounter();
      for (int i = 0; i < c.files; ++i)
        data::getProto<audio::Gain>(
            trackWithRecord(prefix + std::to_string(i) + ".wav", "level: x"));
      test::pumpMessages(50);
      EXPECT_TRUE(dialogs.titles.isEmpty()) << "told before the start-up is over";

      dialogs.during = [&] {
        for (const char* late : {"late-a.wav", "late-b.wav"})
          data::getProto<audio::Gain>(trackWithRecord(prefix + late, "level: x"));
      };
      alert.startupFinished();
      ASSERT_TRUE(test::pumpUntil([&] { return dialogs.titles.size() == 2; }));
      EXPECT_LT(juce::Time::getMillisecondCounter() - began, 5000u);
      test::pumpMessages(50);
    }
    EXPECT_FALSE(dialogs.nested);
    ASSERT_EQ(dialogs.titles.size(), 2);
    EXPECT_EQ(dialogs.titles[0], "Damaged Settings Files Were Set Aside");
    const juce::String& message = dialogs.messages[0];
    EXPECT_TRUE(
        message.startsWith("The program couldn't read these settings files and went on "
                           "without them. Each is kept in its folder under the name "
                           "given:\n\n"))
        << message;
    for (int i = 0; i < c.files; ++i) {
      const juce::File file = recordOf(prefix + std::to_string(i) + ".wav");
      const auto aside = keptAside(file);
      ASSERT_EQ(aside.size(), 1);
      const juce::String line = file.getFullPathName() + ", kept as " + aside[0].getFileName();
      EXPECT_EQ(message.contains(line + "\n") || message.endsWith(line), i < c.named) << i;
    }
    if (c.named < c.files)
      EXPECT_TRUE(message.endsWith("\nand " + juce::String(c.files - c.named) + " more"))
          << message;
    // The two set aside while it was up, in the next.
    EXPECT_EQ(dialogs.titles[1], "Damaged Settings Files Were Set Aside");
    for (const char* late : {"late-a.wav", "late-b.wav"})
      EXPECT_TRUE(dialogs.messages[1].contains(recordOf(prefix + late).getFullPathName()));
    gui::dialog::setDialogs(&dialogs_);
  }
}

// With the settings of forty tracks unwritten, the quit's question lists as many folders as fit
// with the count of the rest, and its advice stays whole: the real alert window fits the screen.
TEST_F(WriteFailureAlertTest, TheQuitsQuestionListsAsManyFoldersAsFit) {
  std::vector<juce::File> files;
  const juce::File home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
  for (int i = 0; i < 40; ++i)
    files.push_back(home.getChildFile(".config/Fenmorrow/Dravonel/music/Practice/Lessons/"
                                      "Week " +
                                      juce::String(i) + " - scales and arpeggios.flac")
                        .getChildFile("orv.audio.stretch.Stretch"));
  const juce::String text = unsavedSettingsText(files, "Read-only file system");
  juce::StringArray lines;
  lines.addLines(text);
  EXPECT_EQ(lines.size(), 2 + MAX_LISTED_LINES + 2) << text;
  EXPECT_EQ(lines[2 + MAX_LISTED_LINES - 1],
            "and " + juce::String(40 - (MAX_LISTED_LINES - 1)) + " more");
  EXPECT_TRUE(text.endsWith("\n\nTry again once the folder can be written, or quit anyway."));
  for (int i = 0; i < MAX_LISTED_LINES - 1; ++i)
    EXPECT_EQ(lines[2 + i],
              "speed and pitch in " + files[size_t(i)].getParentDirectory().getFullPathName());

  ASSERT_TRUE(test::prepareXDisplay());
  const auto box =
      gui::dialog::makeLossQuestion(juce::MessageBoxIconType::WarningIcon,
                                    "Your Settings Will Be Lost", text, "Try Again", "Quit Anyway");
  const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
  EXPECT_LE(box->getHeight(), screen.getHeight());
  EXPECT_LE(box->getWidth(), screen.getWidth());
}

// Answers the quit's question from a script: each answer may first change the disk.
class QuitDialogs : public AlertDialogs {
 public:
  struct Answer {
    std::function<void()> before;
    bool tryAgain;
  };
  bool ask(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
           const juce::String& ok, const juce::String& cancel) override {
    questions.add(title + "|" + message + "|" + ok + "|" + cancel);
    icons.push_back(icon);
    if (answers.empty())
      return false;
    const Answer answer = answers.front();
    answers.erase(answers.begin());
    if (answer.before)
      answer.before();
    return answer.tryAgain;
  }
  std::vector<Answer> answers;
  juce::StringArray questions;
  std::vector<juce::MessageBoxIconType> icons;
};

// A quit while settings can't be written says which will be lost and why, and lets the user
// try again (which writes them once the folder can be written) or quit anyway; with every
// write done it asks nothing. What was written is there after a restart.
TEST_F(WriteFailureAlertTest, AQuitWithSettingsUnwrittenSaysWhichAndLetsTheUserTryAgain) {
  // Each case on a track of its own.
  util::file::VirtualFile track;
  juce::File gainFile, stretchFile;
  const auto block = [&] {
    for (const auto& f : {gainFile, stretchFile})
      ASSERT_TRUE(f.getChildFile("inside").create().wasOk());
  };
  const auto unblock = [&] {
    for (const auto& f : {gainFile, stretchFile})
      if (f.isDirectory())
        f.deleteRecursively();
  };

  const struct {
    const char* what;
    bool blocked;
    std::vector<QuitDialogs::Answer> answers;
    int questions;
    bool kept;  // nothing lost
  } cases[] = {
      {"every write done", false, {}, 0, true},
      {"quit anyway", true, {{nullptr, false}}, 1, false},
      {"tried again in vain, then quit anyway",
       true,
       {{nullptr, true}, {nullptr, false}},
       2,
       false},
      {"the folder freed, then tried again", true, {{unblock, true}}, 1, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    track.Clear();
    track.set_type(util::file::VirtualFile::MUSIC);
    track.add_path("alerts");
    track.add_path("quit-" + std::to_string(i) + ".wav");
    const juce::File folder = util::file::getShadowDirectory(track);
    gainFile = folder.getChildFile("orv.audio.Gain");
    stretchFile = folder.getChildFile("orv.audio.stretch.Stretch");
    const juce::String question =
        "Your Settings Will Be Lost|The program still can't write these settings (Is a "
        "directory), and they are lost if you quit now:\n\nvolume, speed and pitch in " +
        folder.getFullPathName() +
        "\n\nTry again once the folder can be written, or quit anyway.|Try Again|Quit Anyway";
    QuitDialogs dialogs;
    gui::dialog::setDialogs(&dialogs);
    dialogs.answers = c.answers;
    if (c.blocked)
      block();
    const double level = 0.1 * static_cast<double>(i + 1);
    {
      const WriteFailureAlert alert;
      audio::Gain gain;
      gain.set_level(level);
      data::setProto(gain, track, data::NOT_UNDOABLE);
      audio::stretch::Stretch stretch;
      stretch.set_time_percent(50 + static_cast<double>(i));
      data::setProto(stretch, track, data::NOT_UNDOABLE);
      ASSERT_TRUE(updater()->update());

      EXPECT_EQ(writeBeforeQuit(), c.kept);
    }
    EXPECT_EQ(dialogs.questions.size(), c.questions);
    for (const auto& asked : dialogs.questions)
      EXPECT_EQ(asked, question);
    for (const auto icon : dialogs.icons)
      EXPECT_EQ(icon, juce::MessageBoxIconType::WarningIcon);
    // The question says it all: no alert of the failure, nor of its end.
    test::pumpMessages(50);
    EXPECT_TRUE(dialogs_.titles.isEmpty());
    EXPECT_TRUE(dialogs.titles.isEmpty());
    EXPECT_EQ(gainFile.existsAsFile(), c.kept);

    // A restart on the same home.
    drav::shutdown(nullptr);
    unblock();
    drav::initialize(nullptr);
    EXPECT_EQ(data::getProto<audio::Gain>(track).level(), c.kept ? level : audio::Gain().level());
    if (c.kept)
      EXPECT_EQ(data::getProto<audio::stretch::Stretch>(track).time_percent(),
                50 + static_cast<double>(i));
    gui::dialog::setDialogs(&dialogs_);
  }
}

}  // namespace
}  // namespace app
}  // namespace orv
