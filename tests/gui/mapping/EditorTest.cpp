// The keyboard mapping editor in a real window under Xvfb: keys captured from key presses that
// reach the waiting window through its peer, the popup menu of a key button driven with the
// keys a user would press, rows that follow the map, and the ".drav" files of Export... and
// Import....

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "MappingFixture.h"
#include "orv/command/KeyStrokeEditor.h"

namespace orv {
namespace test {
namespace {

using command::CommandMap;
using KeyList = CommandMap::KeyList;

class EditorTest : public MappingTest {
 protected:
  void SetUp() override {
    MappingTest::SetUp();
    map_.addCommands(model_->impl()->keyMap());
    editor_ = std::make_unique<command::KeyStrokeEditor>(&manager(), &map_);
    editor_->build();
    window_ = std::make_unique<TestWindow>(editor_.get(), 500, 800);
  }

  void TearDown() override {
    window_.reset();
    editor_.reset();
    MappingTest::TearDown();
  }

  // The buttons of a command's row once the row is on screen.
  std::vector<command::EditButton*> buttons(int command) {
    command::MapItem* item = editor_->item(command);
    EXPECT_NE(item, nullptr);
    if (!item)
      return {};
    editor_->tree().scrollToKeepItemVisible(item);
    pumpUntil([item] { return !item->buttons().empty(); });
    return item->buttons();
  }

  // Waits until the row shows `count` buttons.
  bool rowHas(int command, size_t count) {
    return pumpUntil([&] { return buttons(command).size() == count; });
  }

  // Presses a key in the waiting window, then its OK (or Cancel) button, and waits until the
  // window has gone.
  void answerWaitingWindow(const juce::KeyPress& key, bool ok = true) {
    ASSERT_TRUE(pumpUntil([this] { return editor_->keyEntryWindow() != nullptr; }));
    juce::AlertWindow* window = editor_->keyEntryWindow();
    ASSERT_NE(window->getPeer(), nullptr);
    window->getPeer()->handleKeyPress(key);
    EXPECT_EQ(editor_->waitingMessage(),
              editor_->getKeyMessage(key.getTextDescription().toStdString()));
    EXPECT_TRUE(editor_->waitingMessage().startsWith("Key: ")) << editor_->waitingMessage();
    click(buttonNamed(window, ok ? "OK" : "Cancel"));
    ASSERT_TRUE(pumpUntil([this] { return editor_->keyEntryWindow() == nullptr; }));
  }

  void capture(int command, int keyNum, const juce::KeyPress& key, bool ok = true) {
    editor_->startCapture(command, keyNum);
    answerWaitingWindow(key, ok);
  }

  // Presses a key button and picks item `downs` steps down its popup menu.
  void chooseFromMenu(command::EditButton* button, int downs) {
    auto* modal = juce::ModalComponentManager::getInstance();
    const int before = modal->getNumModalComponents();
    window_->mouseDown(button, button->getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE(pumpUntil([&] { return modal->getNumModalComponents() > before; }));
    juce::Component* menu = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE(menu->getPeer(), nullptr);
    for (int i = 0; i < downs; ++i)
      menu->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::downKey));
    menu->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
    window_->mouseUp(button, button->getLocalBounds().getCentre().toFloat());
  }

  static juce::KeyPress ctrl(char c) {
    return juce::KeyPress(c, juce::ModifierKeys::ctrlModifier, 0);
  }

  CommandMap map_;
  std::unique_ptr<command::KeyStrokeEditor> editor_;
  std::unique_ptr<TestWindow> window_;
};

TEST_F(EditorTest, ChangeThroughThePopupMenuAndAKeyPress) {
  ASSERT_EQ(map_.getKeys(Id::OPEN), KeyList{"ctrl + O"});
  const auto row = buttons(Id::OPEN);
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row[1]->keyNum(), -1);
  chooseFromMenu(row[0], 1);
  answerWaitingWindow(ctrl('j'));
  EXPECT_EQ(map_.getKeys(Id::OPEN), KeyList{"ctrl + J"});
  EXPECT_EQ(map_.getCommand("ctrl + o"), 0);
  EXPECT_TRUE(editor_->modified());
  EXPECT_TRUE(dialogs_.boxes.empty());
  const juce::String shown = editor_->getDescription("ctrl + J");
  EXPECT_TRUE(pumpUntil([&] { return buttons(Id::OPEN)[0]->description() == shown; }));
}

TEST_F(EditorTest, AnAssignedKeyMovesOnlyAfterReassign) {
  // Cancel first: nothing moves.
  dialogs_.answers = {false, true};
  capture(Id::OPEN, 0, ctrl('w'));
  EXPECT_EQ(dialogs_.boxes, std::vector<juce::String>{"Change key-mapping"});
  EXPECT_EQ(map_.getKeys(Id::OPEN), KeyList{"ctrl + O"});
  EXPECT_EQ(map_.getKeys(Id::CLOSE_FILE), KeyList{"ctrl + W"});
  EXPECT_FALSE(editor_->modified());

  // Re-assign: the other command loses it, this one has exactly the new key.
  capture(Id::OPEN, 0, ctrl('w'));
  EXPECT_EQ(dialogs_.okTexts.back(), "Re-assign");
  EXPECT_EQ(map_.getKeys(Id::OPEN), KeyList{"ctrl + W"});
  EXPECT_TRUE(map_.getKeys(Id::CLOSE_FILE).empty());
  EXPECT_EQ(map_.getCommand("ctrl + w"), Id::OPEN);
  EXPECT_TRUE(rowHas(Id::CLOSE_FILE, 1));

  // Cancel in the waiting window changes nothing.
  capture(Id::OPEN, 0, ctrl('y'), false);
  EXPECT_EQ(map_.getKeys(Id::OPEN), KeyList{"ctrl + W"});
}

TEST_F(EditorTest, ChangingAKeyOfTheSameCommand) {
  const juce::KeyPress space(juce::KeyPress::spaceKey);
  const juce::KeyPress enter(juce::KeyPress::returnKey);
  const struct {
    int keyNum;
    juce::KeyPress key;
    KeyList keys;
  } cases[] = {
      {1, enter, {"spacebar", "return"}},  // to itself: as it was
      {0, space, {"spacebar", "return"}},
      {1, space, {"spacebar"}},  // to the key before it: replaces it
      {0, enter, {"return"}},    // to the key after it
  };
  for (const auto& c : cases) {
    map_.addCommands(model_->impl()->keyMap());
    capture(Id::TOGGLE_START_STOP, c.keyNum, c.key);
    EXPECT_EQ(map_.getKeys(Id::TOGGLE_START_STOP), c.keys)
        << c.keyNum << " " << c.key.getTextDescription();
  }
  EXPECT_TRUE(dialogs_.boxes.empty());
  EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(EditorTest, RowsShowThreeKeysAndFollowAddAndRemove) {
  ASSERT_EQ(map_.getKeys(Id::NUDGE_SPEED_UP).size(), 3u);
  auto row = buttons(Id::NUDGE_SPEED_UP);
  ASSERT_EQ(row.size(), 4u);
  click(row[3]);
  answerWaitingWindow(ctrl('p'));
  const KeyList keys = map_.getKeys(Id::NUDGE_SPEED_UP);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys.back(), "ctrl + P");
  // Four keys: three key buttons and the add button.
  row = buttons(Id::NUDGE_SPEED_UP);
  ASSERT_EQ(row.size(), 4u);
  EXPECT_EQ(row[3]->keyNum(), -1);

  // A removed key's button goes, so no second removal can miss.
  row = buttons(Id::ZOOM_OUT);
  ASSERT_EQ(row.size(), 2u);
  chooseFromMenu(row[0], 2);
  EXPECT_TRUE(pumpUntil([this] { return map_.getKeys(Id::ZOOM_OUT).empty(); }));
  EXPECT_TRUE(rowHas(Id::ZOOM_OUT, 1));
  EXPECT_EQ(buttons(Id::ZOOM_OUT)[0]->keyNum(), -1);
  EXPECT_TRUE(errors().empty());
}

TEST_F(EditorTest, ResetClearExportAndImport) {
  const std::string opened = map_.getProto().SerializeAsString();
  const juce::File file = homeDirectory().getChildFile("keys.drav");
  file.deleteFile();

  editor_->removeKeyAtIndex(Id::OPEN, 0);
  ASSERT_TRUE(editor_->modified());
  dialogs_.files = {file};
  click(&editor_->exportButton());
  ASSERT_EQ(dialogs_.requests.size(), 1u);
  EXPECT_EQ(dialogs_.requests[0].title, "Choose A New File For Export");
  EXPECT_EQ(dialogs_.requests[0].chooser, gui::dialog::SAVE_FILE);
  EXPECT_EQ(dialogs_.requests[0].patterns, "*.drav");
  EXPECT_TRUE(file.loadFileAsString().startsWith("orv.command.CommandMapProto\n"));

  // Cancelled, then confirmed.
  dialogs_.answers = {false, true};
  click(&editor_->resetButton());
  EXPECT_EQ(map_.getCommand("ctrl + o"), 0);
  click(&editor_->resetButton());
  EXPECT_EQ(map_.getCommand("ctrl + o"), Id::OPEN);
  EXPECT_EQ(map_.getProto().SerializeAsString(), opened);
  EXPECT_FALSE(editor_->modified());
  EXPECT_EQ(dialogs_.okTexts, (std::vector<juce::String>{"Reset", "Reset"}));

  dialogs_.files = {file};
  click(&editor_->importButton());
  EXPECT_EQ(dialogs_.requests.back().title, "Open A File For Import");
  EXPECT_EQ(map_.getCommand("ctrl + o"), 0);
  EXPECT_EQ(map_.getCommand("ctrl + w"), Id::CLOSE_FILE);
  EXPECT_TRUE(editor_->modified());
  EXPECT_TRUE(rowHas(Id::OPEN, 1));

  click(&editor_->clearButton());
  EXPECT_EQ(dialogs_.boxes.back(), "Clear Changes");
  EXPECT_EQ(map_.getProto().SerializeAsString(), opened);
  EXPECT_FALSE(editor_->modified());
  EXPECT_TRUE(rowHas(Id::OPEN, 2));
  EXPECT_TRUE(dialogs_.alerts.empty());
  // The folder is remembered under the dialogs' shared name.
  EXPECT_EQ(gui::getDirectoryForDialog("import export"), file.getParentDirectory());
}

TEST_F(EditorTest, UnreadableImportsChangeNothing) {
  const juce::File directory = homeDirectory().getChildFile("imports");
  directory.createDirectory();
  const std::string type = "orv.command.CommandMapProto\n";
  const std::string entry = "entry { index: 1 key: \"ctrl + O\" }\n";
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"foreign.drav", "orv.gui.DialogFiles\n" + entry},
      {"garbage.drav", type + "entry { index: \n"},
      {"typeless.drav", entry},
      {"oversize.drav",
       type + entry + std::string(static_cast<size_t>(command::Editor::MAX_IMPORT_SIZE), ' ')},
      {"missing.drav", ""},
      {"overflow.drav", type + "entry { id: 2147483647 index: 1 key: \"ctrl + W\" }\n" + entry},
      {"negative.drav", type + "entry { id: 0 index: -5 key: \"ctrl + W\" }\n"},
      {"stray-byte-type.drav", "orv.command.CommandMapProto\xaf\n" + entry},
      {"fifo.drav", ""},
  };
  const std::string opened = map_.getProto().SerializeAsString();
  for (const auto& c : cases) {
    const juce::File file = directory.getChildFile(c.name);
    if (std::string(c.name) == "fifo.drav") {
      ASSERT_EQ(mkfifo(file.getFullPathName().toRawUTF8(), 0600), 0);
    } else if (!c.content.empty()) {
      ASSERT_TRUE(file.replaceWithData(c.content.data(), c.content.size()));
    }
    const size_t alerts = dialogs_.alerts.size();
    dialogs_.files = {file};
    click(&editor_->importButton());
    EXPECT_EQ(dialogs_.alerts.size(), alerts + 1) << c.name;
    EXPECT_EQ(map_.getProto().SerializeAsString(), opened) << c.name;
    EXPECT_FALSE(editor_->modified()) << c.name;
  }
  EXPECT_EQ(dialogs_.alerts.back(), "Couldn't Open Your File.");

  // The same entry under the right type is read.
  const juce::File good = directory.getChildFile("good.drav");
  const std::string content = type + entry;
  ASSERT_TRUE(good.replaceWithData(content.data(), content.size()));
  dialogs_.files = {good};
  click(&editor_->importButton());
  EXPECT_EQ(map_.getCommand("ctrl + o"), 1);
  EXPECT_EQ(map_.getCommand("ctrl + w"), 0);
}

}  // namespace
}  // namespace test
}  // namespace orv
