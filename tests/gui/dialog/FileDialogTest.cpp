// The file dialogs answered through the dialogs interface: each remembers, by name, the
// folder last chosen in it, in the program-wide DialogFiles record.

#include <gtest/gtest.h>

#include <vector>

#include "DialogsFixture.h"
#include "orv/util/file/VirtualFile.h"

namespace orv {
namespace test {
namespace {

// Keeps a copy of each file in call order, so a test can count how many answers got through; a
// cancelled dialog adds nothing.
class AudioFiles : public util::Listener<const util::file::VirtualFile&> {
 public:
  void operator()(const util::file::VirtualFile& file) override { chosen.push_back(file); }
  std::vector<util::file::VirtualFile> chosen;
};

// The same for plain files, the type that openVirtualFile<juce::File> hands to its listener.
class Files : public util::Listener<const juce::File&> {
 public:
  void operator()(const juce::File& file) override { chosen.push_back(file); }
  std::vector<juce::File> chosen;
};

using FileDialog = DialogsTest;

TEST_F(FileDialog, ChosenFolderIsWhereTheNextDialogOfItsNameStarts) {
  const juce::File songs = homeDirectory().getChildFile("Music/songs");
  const juce::File file = songs.getChildFile("take 1.wav");
  AudioFiles listener;

  // Only one answer is queued for two dialogs: the first takes it, and the second finds none left
  // and so counts as cancelled.
  dialogs_.answers.push_back(file);
  gui::dialog::openOneAudioFile(&listener);
  ASSERT_EQ(dialogs_.requests.size(), 1u);
  EXPECT_EQ(dialogs_.requests[0].chooser, gui::dialog::OPEN_FILE);
  EXPECT_EQ(dialogs_.requests[0].title, "Please choose an audio file");
  // No choice is recorded under this dialog's name yet, so it starts at the empty file.
  EXPECT_EQ(dialogs_.requests[0].start, juce::File());
  EXPECT_EQ(dialogs_.requests[0].patterns, util::file::audioFilePatterns());
  ASSERT_EQ(listener.chosen.size(), 1u);
  EXPECT_EQ(util::file::toRealFile(listener.chosen[0]), file);

  gui::dialog::openOneAudioFile(&listener);  // cancelled
  ASSERT_EQ(dialogs_.requests.size(), 2u);
  EXPECT_EQ(dialogs_.requests[1].start, songs);
  // The cancelled dialog must neither add an entry nor blank the existing one. What is stored is
  // the folder, Music/songs, and not the chosen "take 1.wav".
  const gui::DialogFiles files = dialogFiles();
  ASSERT_EQ(files.dialog_file_size(), 1);
  EXPECT_EQ(files.dialog_file(0).dialog_name(), "audio open");
  EXPECT_EQ(files.dialog_file(0).file_name(), songs.getFullPathName().toStdString());
  EXPECT_EQ(listener.chosen.size(), 1u);
  // Both ways out, a choice and a cancel, must leave the program enabled again.
  EXPECT_TRUE(program_->isEnabled());
}

TEST_F(FileDialog, EachNameKeepsOneEntryThatTheLatestChoiceReplaces) {
  const juce::File home = homeDirectory();
  AudioFiles audio;
  Files exports;
  const auto exportKeys = [&] {
    gui::dialog::openVirtualFile<juce::File>(&exports, "keyboard export", "Export", "*.yaml",
                                             gui::dialog::SAVE_FILE);
  };
  // Flattens the record in its stored order, so the comparisons below also catch an entry that is
  // duplicated or has moved.
  const auto entries = [&] {
    std::vector<std::pair<std::string, std::string>> result;
    const gui::DialogFiles files = dialogFiles();
    for (const gui::DialogFile& file : files.dialog_file())
      result.emplace_back(file.dialog_name(), file.file_name());
    return result;
  };
  const auto path = [](const juce::File& f) { return f.getFullPathName().toStdString(); };

  // The answers are taken in order across both dialogs: audio, export, audio, and then an empty
  // file, which cancels the second export.
  dialogs_.answers = {home.getChildFile("a/x.wav"), home.getChildFile("maps/keys.yaml"),
                      home.getChildFile("b/y.wav"), juce::File()};
  gui::dialog::openOneAudioFile(&audio);
  exportKeys();
  using Entries = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(entries(), (Entries{{"audio open", path(home.getChildFile("a"))},
                                {"keyboard export", path(home.getChildFile("maps"))}}));

  gui::dialog::openOneAudioFile(&audio);
  // The requests of both dialogs share one list, so index 2 is the second audio dialog. It starts
  // at "a", the folder recorded before its own choice of b/y.wav replaces it.
  EXPECT_EQ(dialogs_.requests[2].start, home.getChildFile("a"));
  // The audio entry is replaced where it stood, and the export entry is untouched.
  EXPECT_EQ(entries(), (Entries{{"audio open", path(home.getChildFile("b"))},
                                {"keyboard export", path(home.getChildFile("maps"))}}));

  exportKeys();  // cancelled: nothing changes
  EXPECT_EQ(dialogs_.requests[3].start, home.getChildFile("maps"));
  EXPECT_EQ(dialogs_.requests[3].chooser, gui::dialog::SAVE_FILE);
  EXPECT_EQ(entries(), (Entries{{"audio open", path(home.getChildFile("b"))},
                                {"keyboard export", path(home.getChildFile("maps"))}}));
  EXPECT_EQ(exports.chosen, std::vector<juce::File>{home.getChildFile("maps/keys.yaml")});
  EXPECT_EQ(audio.chosen.size(), 2u);
  // A name without an entry gives the empty file, and asking is no error.
  EXPECT_EQ(gui::getDirectoryForDialog("never shown"), juce::File());
}

}  // namespace
}  // namespace test
}  // namespace orv
