// The menus and menu bars from the built-in tables, read back item by item as JUCE shows
// them, in English and French, and the bar in a real window.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "orv/base/Text.h"
#include "support/program/ModelFixture.h"

namespace orv {
namespace test {
namespace {

using program::JuceModelImpl;

// One shown item: "-" for a separator, "> title" for a submenu, else the command id.
std::vector<std::string> items(const juce::PopupMenu& menu) {
  std::vector<std::string> result;
  // The iterator stays on one level, so a submenu adds a single string and its contents need a
  // second call, on the menu that submenu() returns.
  for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
    const auto& item = it.getItem();
    // Separators are picked out first because they carry no command id of their own; further down
    // they would read as a plain number.
    if (item.isSeparator)
      result.push_back("-");
    else if (item.subMenu)
      result.push_back("> " + item.text.toStdString());
    else
      result.push_back(std::to_string(item.itemID));
  }
  return result;
}

// Finds a submenu by its exact shown title, so the caller passes the title in the current
// language. The pointer refers to an item owned by `menu` and dies with it, which is why callers
// keep the menu in a local variable. Null when no submenu has that title.
const juce::PopupMenu* submenu(const juce::PopupMenu& menu, const juce::String& title) {
  for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
    if (it.getItem().subMenu && it.getItem().text == title)
      return it.getItem().subMenu.get();
  }
  return nullptr;
}

std::string id(int value) { return std::to_string(value); }

class MenuTest : public ModelTest {
 protected:
  // Hides the base build(). The base call comes first because it creates the program and model
  // used below; the commands are then registered with the model's manager, with the model as their
  // target. Tests may change `program_->menuBar` afterwards, as the bar is looked up again on
  // later calls.
  void build(const std::string& bar = "advanced") {
    ModelTest::build();
    program_->menuBar = bar;
    auto& manager = model_->commandManager();
    manager.setFirstCommandTarget(model_.get());
    manager.registerAllCommandsForTarget(model_.get());
  }

  // Writes a list of `count` files with distinct titles: a count of 3 gives "Track 0", "Track 1"
  // and "Track 2". Menus fetched after this call show the new list.
  void setRecentFiles(int count) {
    gui::RecentFiles files;
    for (int i = 0; i < count; ++i) {
      gui::RecentFile* file = files.add_file();
      file->mutable_file()->set_type(util::file::VirtualFile::MUSIC);
      file->mutable_file()->add_path("track" + std::to_string(i));
      file->set_metadata_string("Track " + std::to_string(i));
    }
    data::setProto(files, data::global(), data::NOT_UNDOABLE);
  }

  // The index counts from 0 in whichever bar is set at the time of the call, so Help is 5 in the
  // basic bar but 6 in the advanced one, where Display stands before it.
  juce::PopupMenu menu(int index) { return model_->getMenuForIndex(index, {}); }
};

// Changes bar and language on one model without building it again, which shows that neither is
// fixed when the model is built.
TEST_F(MenuTest, BarsShowTheirMenusInEnglishAndFrench) {
  build("basic");
  EXPECT_EQ(model_->getMenuBarNames().joinIntoString(","), "File,Edit,Audio,Transport,Select,Help");
  program_->menuBar = "advanced";
  EXPECT_EQ(model_->getMenuBarNames().joinIntoString(","),
            "File,Edit,Audio,Transport,Select,Display,Help");
  translation::setLanguage(app::AppSettings::FR);
  const juce::StringArray french = model_->getMenuBarNames();
  ASSERT_EQ(french.size(), 7);
  EXPECT_EQ(french[0], "Fichier");
  EXPECT_NE(french[1], "Edit");
  EXPECT_TRUE(errors().empty());
}

TEST_F(MenuTest, AdvancedFileMenuIsTheFileMenuThenItsOwnEntriesThenQuit) {
  build();
  setRecentFiles(3);
  const std::vector<std::string> english = items(menu(0));
  const std::vector<std::string> expected = {id(Id::OPEN),
                                             id(Id::EJECT_CDS),
                                             id(Id::CLOSE_FILE),
                                             "-",
                                             id(Id::TOGGLE_ADVANCED_MENUS),
                                             "-",
                                             id(Id::OPEN_PREVIOUS_FILE),
                                             "> Open Recent File",
                                             "-",
                                             id(Id::EXPORT_FILE),
                                             id(Id::EXPORT_FILE_SELECTION),
                                             "> Set Format For Exported Audio Files",
                                             "-",
                                             id(Id::KEYBOARD_MAPPINGS),
                                             id(Id::MIDI_MAPPINGS),
                                             "-",
                                             id(Id::EXPORT_SETTINGS),
                                             id(Id::IMPORT_SETTINGS),
                                             "-",
                                             id(Id::QUIT)};
  // Compares the whole list, so an entry that is missing, doubled or out of order fails, as does a
  // misplaced separator.
  EXPECT_EQ(english, expected);

  // The basic File menu ends with Quit too; About sits at the end of Help in both bars.
  program_->menuBar = "basic";
  EXPECT_EQ(items(menu(0)).back(), id(Id::QUIT));
  EXPECT_EQ(items(menu(5)).back(), id(Id::ABOUT_THIS_PROGRAM));
  program_->menuBar = "advanced";
  const std::vector<std::string> help = items(menu(6));
  EXPECT_EQ(help[4], id(Id::ABOUT_THIS_PROGRAM));
  EXPECT_EQ(help.back(), id(Id::OPEN_DRAVONEL_DIRECTORY));

  // French: the same items, submenu titles translated.
  translation::setLanguage(app::AppSettings::FR);
  const std::vector<std::string> french = items(menu(0));
  // The size is asserted before indexing. Positions 7 and 13 are those of "> Open Recent File" and
  // KEYBOARD_MAPPINGS in the English list above.
  ASSERT_EQ(french.size(), expected.size());
  EXPECT_EQ(french[7], "> " + toJuce("Ouvrir un fichier récent").toStdString());
  EXPECT_EQ(french[13], id(Id::KEYBOARD_MAPPINGS));
  EXPECT_TRUE(errors().empty());
}

TEST_F(MenuTest, JumpToHasFifteenItemsAndOneSeparatorAfterTheFifth) {
  build();
  for (const auto language : {app::AppSettings::EN, app::AppSettings::FR}) {
    translation::setLanguage(language);
    // Transport is the fourth name of the advanced bar. The menu has to outlive `jump`, which
    // points into it.
    const juce::PopupMenu transport = menu(3);
    const juce::String title =
        language == app::AppSettings::EN ? juce::String("Jump To") : toJuce("Aller à");
    const juce::PopupMenu* jump = submenu(transport, title);
    ASSERT_NE(jump, nullptr) << language;
    std::vector<std::string> expected;
    // The separator goes in just before offset 5, so the list has 16 strings: offsets 0 to 4, "-",
    // then offsets 5 to 14.
    for (int i = 0; i < 15; ++i) {
      if (i == 5)
        expected.push_back("-");
      expected.push_back(id(Id::JUMP + i));
    }
    EXPECT_EQ(items(*jump), expected);
  }
}

TEST_F(MenuTest, RecentFilesSubmenuHasOneItemPerFileAndASeparatorBeforeTheSixth) {
  build();
  // Three files stay below the separator's place and give 3 strings; seven pass it and give 8,
  // with "-" at position 5.
  for (const int count : {3, 7}) {
    setRecentFiles(count);
    const juce::PopupMenu file = menu(0);
    const juce::PopupMenu* recent = submenu(file, "Open Recent File");
    ASSERT_NE(recent, nullptr);
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i) {
      if (i == 5)
        expected.push_back("-");
      expected.push_back(id(Id::RECENT_FILES + i));
    }
    EXPECT_EQ(items(*recent), expected) << count;
    // items() gives only ids, so a fresh iterator reads the text of the first item to show that
    // the titles come from the stored list.
    juce::PopupMenu::MenuItemIterator it(*recent);
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.getItem().text, "Track 0");
  }
}

TEST_F(MenuTest, ExtendsResolvesPerMenuAndCutsACycleOnce) {
  // The table is a local one and is resolved before any model exists, so the messages checked
  // below come from resolveMenus() alone.
  JuceModelImpl::MenuTable menus;
  // Gives each menu one entry with an id of its own, so that after resolving, the ids tell which
  // menu an entry came from.
  const auto add = [&](const std::string& name, const std::string& extends, uint32_t entry) {
    program::Menu& menu = menus[name];
    menu.mutable_description()->set_name(name);
    if (!extends.empty())
      menu.set_extends(extends);
    menu.add_entry()->add_id(entry);
  };
  // Two menus on one base, and a pair extending each other.
  add("base", "", 1);
  add("one", "base", 2);
  add("two", "base", 3);
  add("a", "b", 10);
  add("b", "a", 11);
  JuceModelImpl::resolveMenus(&menus);

  // Two entries each: the one from "base", then the menu's own. A third would mean that the shared
  // base had been merged in twice.
  EXPECT_EQ(menus["one"].entry_size(), 2);
  EXPECT_EQ(menus["two"].entry_size(), 2);
  EXPECT_EQ(menus["two"].entry(0).id(0), 1u);
  // Either menu of the pair may be resolved first, so the expected name is worked out from the
  // result. If "a" still starts with its own 10, it was the one cut and the message names "b"; if
  // it starts with 11, taken from "b", the message names "a". One message is expected for the
  // pair, not one per menu.
  EXPECT_EQ(errors(),
            std::vector<std::string>{"Circular reference in menu " +
                                     std::string(menus["a"].entry(0).id(0) == 10 ? "b" : "a")});
  // Resolving uses up the links: once the entries are merged, no menu refers to another through
  // `extends`.
  for (const auto& menu : menus)
    EXPECT_FALSE(menu.second.has_extends()) << menu.first;

  // Both menus of the cycle build, in a model whose table holds them.
  build();
  // Replaces the whole built-in table with the resolved one, so addMenu() can find "a" and "b".
  model_->impl()->menus() = menus;
  for (const char* name : {"a", "b"}) {
    juce::PopupMenu popup;
    EXPECT_EQ(model_->addMenu(&popup, name), juce::String(name).toUpperCase());
  }
}

TEST_F(MenuTest, AmbiguousEntryIsLoggedAndShowsItsIds) {
  build();
  program::Menu& menu = model_->impl()->menus()["mixed"];
  menu.mutable_description()->set_name("mixed");
  program::MenuEntry* entry = menu.add_entry();
  entry->add_id(Id::UNDO);
  entry->add_id(Id::REDO);
  // With ids and a submenu in the same entry, the ids win: two command items appear and no "> "
  // item.
  entry->set_submenu("edit");
  juce::PopupMenu popup;
  EXPECT_EQ(model_->addMenu(&popup, "mixed"), "Mixed");
  EXPECT_EQ(items(popup), (std::vector<std::string>{id(Id::UNDO), id(Id::REDO)}));
  // Asserted, since the checks below index the first message.
  ASSERT_EQ(errors().size(), 1u);
  // rfind() with position 0 matches only at the start, so this is a prefix test; the rest of the
  // message is searched just for the two ids.
  EXPECT_EQ(errors()[0].rfind("Ambiguous entry: ", 0), 0u);
  EXPECT_NE(errors()[0].find(std::to_string(Id::UNDO)), std::string::npos);
  EXPECT_NE(errors()[0].find(std::to_string(Id::REDO)), std::string::npos);
}

TEST_F(MenuTest, FailuresLeaveEmptyMenus) {
  build();
  // The advanced bar has seven menus, 0 to 6, so 7 is the first index past the end.
  EXPECT_EQ(menu(7).getNumItems(), 0);
  juce::PopupMenu popup;
  EXPECT_TRUE(model_->addMenu(&popup, "nothing").isEmpty());
  // The messages come in the order of the two calls above, one for each failure.
  EXPECT_EQ(errors(),
            (std::vector<std::string>{"out of range: 7 > 7", "Couldn't get menu nothing"}));
}

TEST_F(MenuTest, ClickingFileInTheWindowsMenuBarOpensItsMenu) {
  ASSERT_TRUE(orv::test::prepareXDisplay()) << "no X display: run the tests under xvfb-run";
  build();
  juce::DocumentWindow window("Menus", juce::Colours::black, juce::DocumentWindow::allButtons);
  window.setUsingNativeTitleBar(true);
  window.setMenuBar(model_.get());
  window.setBounds(100, 100, 600, 300);
  window.setVisible(true);
  juce::ComponentPeer* peer = window.getPeer();
  ASSERT_NE(peer, nullptr);
  juce::Component* bar = window.getMenuBarComponent();
  ASSERT_NE(bar, nullptr);
  // One limit of ten seconds is shared by the three waits below. A wait that runs out simply ends,
  // and the check after it reports the failure.
  const auto deadline = juce::Time::getMillisecondCounter() + 10000;
  // The test runs on the message thread, so nothing is dispatched unless the test itself runs the
  // loop, here 10 ms at a time.
  while (bar->getWidth() == 0 && juce::Time::getMillisecondCounter() < deadline)
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);

  // "File" is the bar's first name: a click near its left edge, as the X server delivers it.
  const juce::Point<float> at =
      window.getLocalPoint(bar, juce::Point<int>(10, bar->getHeight() / 2)).toFloat();
  // The peer expects positions relative to its window, hence the conversion of `at` from the bar's
  // coordinates. The lambda then sends one mouse state at that point.
  const auto send = [&](juce::ModifierKeys mods) {
    peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                           juce::MouseInputSource::defaultPressure,
                           juce::MouseInputSource::defaultOrientation,
                           juce::Time::currentTimeMillis());
  };
  // JUCE works out presses and releases from the change in button state between events: first the
  // pointer arrives with no button, then the left button is down, then up.
  send(juce::ModifierKeys());
  send(juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
  send(juce::ModifierKeys());
  auto* modal = juce::ModalComponentManager::getInstance();
  // An open popup menu counts as a modal component, so the count going from 0 to 1 shows that the
  // menu has opened.
  while (modal->getNumModalComponents() == 0 && juce::Time::getMillisecondCounter() < deadline)
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
  ASSERT_EQ(modal->getNumModalComponents(), 1);
  EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
  // The menu is taken down through messages too, so the loop runs until no modal component is
  // left.
  while (modal->getNumModalComponents() && juce::Time::getMillisecondCounter() < deadline)
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
  // Takes the bar out of the window while the model it listens to still exists.
  window.setMenuBar(nullptr);
}

}  // namespace
}  // namespace test
}  // namespace orv
