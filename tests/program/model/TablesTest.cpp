// The built-in command, thread and constant tables as the model reads them, and every command
// registered with a real command manager.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "orv/base/Text.h"
#include "support/program/ModelFixture.h"

namespace orv {
namespace test {
namespace {

using program::JuceModelImpl;

// Builds the model from the built-in tables and reads back its commands, threads and constants,
// then registers the commands with JUCE and checks the names, descriptions and categories that
// arrive there. One record can serve a whole bank of consecutive ids, so there are more ids than
// records. Other tests change the language before registering, or take names, thread functions,
// callbacks or the recent-files range away from the program. The log is compared as a whole, so an
// unexpected message fails a test as surely as a missing one.
TEST_F(ModelTest, BuildsTheCommandTableAndRegistersEveryCommand) {
  build();
  const JuceModelImpl::CommandTable& commands = model_->impl()->commands();

  // Every id of a bank has its bank's record, and the bank ends where its index says.
  for (const auto& [base, count] : std::map<int, int>{{Id::JUMP, 15}, {Id::RECENT_FILES, 31}}) {
    // The ids run from `base` to `base + count - 1`. For the jump bank that is JUMP to JUMP + 14,
    // and JUMP + 15 must be absent.
    for (int id = base; id < base + count; ++id) {
      ASSERT_EQ(commands.count(id), 1u) << id;
      // The record keeps the id of the bank's first command whichever offset was looked up.
      EXPECT_EQ(static_cast<int>(commands.at(id).id()), base);
    }
    EXPECT_EQ(commands.count(base + count), 0u);
  }

  juce::Array<juce::CommandID> ids;
  model_->getAllCommands(ids);
  EXPECT_EQ(ids.size(), 213);
  // Sets of record ids fold each bank into one element, which is how 213 ids come down to 92
  // records.
  std::set<int> records, setters, callouts;
  for (const auto& command : commands) {
    records.insert(static_cast<int>(command.second.id()));
    if (!command.second.setter().empty())
      setters.insert(static_cast<int>(command.second.id()));
    if (command.second.callout())
      callouts.insert(static_cast<int>(command.second.id()));
  }
  EXPECT_EQ(records.size(), 92u);
  EXPECT_EQ(setters.size(), 23u);
  EXPECT_EQ(callouts, std::set<int>{Id::TOGGLE_WHOLE_SONG_LOOP});

  juce::ApplicationCommandManager& manager = model_->commandManager();
  manager.setFirstCommandTarget(model_.get());
  // Registering makes the manager ask the model for its ids and then for the details of each one,
  // so the loop below sees what getCommandInfo() filled in.
  manager.registerAllCommandsForTarget(model_.get());
  EXPECT_EQ(manager.getNumCommands(), 213);
  for (const int id : ids) {
    const juce::ApplicationCommandInfo* registered = manager.getCommandForID(id);
    ASSERT_NE(registered, nullptr) << id;
    EXPECT_TRUE(registered->shortName.isNotEmpty()) << id;
    EXPECT_TRUE(registered->description.isNotEmpty()) << id;
    EXPECT_TRUE(registered->categoryName.isNotEmpty()) << id;
  }

  // Covers the ways a name comes about. The segment number in a text isn't the bank's offset:
  // offset 7 reads "segment 3". RECENT_FILES shows its placeholder because no list of files has
  // been stored.
  const std::map<int, juce::String> names = {
      {Id::JUMP + 7, "Jump To Segment 3"},
      {Id::SET_LANGUAGE + 2, "Spanish"},
      {Id::RECENT_FILES, "(missing file)"},
      {Id::QUIT, "Quit"},
      {Id::OPEN, "Open..."},
      {Id::TOGGLE_WHOLE_SONG_LOOP, "Loop This Segment (called out)"}};
  for (const auto& [id, text] : names)
    EXPECT_EQ(manager.getNameOfCommand(id), text) << id;
  EXPECT_EQ(info(Id::JUMP + 7).description,
            "Move the playback position to the start of segment 3.");
  EXPECT_EQ(info(Id::OPEN).description, "Open a dialog to select a new audio file for looping.");
  EXPECT_EQ(info(Id::QUIT).categoryName, "File");
  EXPECT_EQ(info(Id::TOGGLE_GRID_DISPLAY).categoryName, "Display");
  EXPECT_EQ(info(Id::SELECT_ALL).categoryName, "Transport");

  EXPECT_EQ(errors(), std::vector<std::string>());
}

TEST_F(ModelTest, ItemsAndCategoriesFollowTheLanguage) {
  build();
  // The language is set before registering because the manager keeps the names it is given at that
  // moment.
  translation::setLanguage(app::AppSettings::DE);
  juce::ApplicationCommandManager& manager = model_->commandManager();
  manager.registerAllCommandsForTarget(model_.get());
  EXPECT_EQ(manager.getNumCommands(), 213);
  EXPECT_EQ(manager.getNameOfCommand(Id::JUMP + 7), toJuce("Zu Segment 3 springen"));
  EXPECT_EQ(manager.getNameOfCommand(Id::QUIT), toJuce("Beenden"));
  // The two octal escapes are the UTF-8 bytes of "ñ", which toJuce() has to decode for the
  // comparison to hold.
  EXPECT_EQ(manager.getNameOfCommand(Id::SET_LANGUAGE + 2), toJuce("Spanisch (Espa\303\261ol)"));
  EXPECT_EQ(manager.getNameOfCommand(Id::RECENT_FILES + 4), toJuce("(fehlende Datei)"));
  EXPECT_EQ(info(Id::TOGGLE_GRID_DISPLAY).categoryName, toJuce("Anzeige"));
  // Every item text and category is in the table: nothing failed to translate.
  EXPECT_EQ(errors(), std::vector<std::string>());
}

TEST_F(ModelTest, ThreadAndConstantTables) {
  build();
  // Each pair is the priority, then the period, so "timer" has priority 4 and period 101.
  const std::map<std::string, std::pair<int, int>> expected = {
      {"directory", {3, 1000}}, {"navigator", {2, 1001}}, {"updateData", {4, 51}},
      {"writeGui", {4, 201}},   {"writeData", {4, 1003}}, {"timer", {4, 101}}};
  JuceModelImpl::ThreadTable& threads = model_->impl()->threads();
  // Equal sizes, together with the lookup of each expected name below, rule out extra threads.
  EXPECT_EQ(threads.size(), expected.size());
  for (const auto& [name, priorityAndPeriod] : expected) {
    ASSERT_EQ(threads.count(name), 1u) << name;
    const util::thread::Looper& looper = *threads.at(name);
    EXPECT_EQ(looper.getThreadName(), juce::String(name));
    EXPECT_EQ(looper.priority(), priorityAndPeriod.first) << name;
    EXPECT_EQ(looper.period(), priorityAndPeriod.second) << name;
    // Building the model creates the loopers but doesn't start them.
    EXPECT_FALSE(looper.isThreadRunning()) << name;
  }
  const gui::Constants& constants = model_->impl()->constants();
  EXPECT_EQ(constants.getDouble("COMMAND_BUTTON_HEIGHT"), 39);
  EXPECT_EQ(constants.getDouble("TRANSPORT_SIZE"), 39);
  EXPECT_EQ(constants.getDouble("RESIZER_SIZE"), 7);
  // Plain numbers are read as numbers; anything else is a name.
  for (const auto& [text, value] : std::vector<std::pair<std::string, double>>{
           {"", 0}, {"-", 0}, {"+2.", 2}, {"-0.25", -0.25}, {".5", 0.5}, {"1e3", 0}, {"1 0", 0}})
    EXPECT_EQ(constants.getDouble(text), value) << text;
  // Only two of the texts above are reported. The empty text and "-" give 0 silently, while an
  // exponent or an inner blank makes the text a name, which isn't found and also gives 0.
  EXPECT_EQ(errors(), (std::vector<std::string>{"Don't understand constant 1e3",
                                                "Don't understand constant 1 0"}));
  EXPECT_EQ(model_->impl()->recentBegin(), Id::RECENT_FILES);
  // The range kept for recent files spans 10000 ids, far more than the 31 the command table holds.
  EXPECT_EQ(model_->impl()->recentEnd(), Id::RECENT_FILES + 10000);
}

// A name the program doesn't know is left out, not stored as the separator 0; a thread without
// a function gets no looper; a command without a callback is reported once at start-up.
TEST_F(ModelTest, ReportsWhatTheProgramLacks) {
  ProbeProgram::Options options;
  options.unknownNames = {"DIM_VOLUME_TOGGLE"};
  options.threadsWithoutFunction = {"timer"};
  options.commandsWithoutCallback = {Id::EJECT_CDS};
  build(options);
  // Id 0 stands for a separator in menus, so no command may be stored under it.
  EXPECT_EQ(model_->impl()->getCommand(0), nullptr);
  EXPECT_EQ(model_->impl()->getCommand(Id::DIM_VOLUME_TOGGLE), nullptr);
  // One less than the full 213, as the unknown name belonged to a single id. EJECT_CDS stays in
  // the table even without its callback.
  EXPECT_EQ(model_->impl()->commands().size(), 212u);
  EXPECT_EQ(model_->impl()->threads().count("timer"), 0u);
  EXPECT_EQ(model_->impl()->threads().size(), 5u);
  // The order shows the course of the build: the command table, then the threads, then the check
  // for callbacks.
  EXPECT_EQ(errors(), (std::vector<std::string>{"Unknown command DIM_VOLUME_TOGGLE",
                                                "No thread function for timer",
                                                "No callback for EJECT_CDS"}));
}

// Without a recent-files range, the recent-files bank has no texts of its own: its items fall
// back to their names, which JUCE accepts.
TEST_F(ModelTest, ItemsWithoutMenuTextsAreNamedByTheirIds) {
  ProbeProgram::Options options;
  // Moves the recent-files range away from the bank's real ids, so that they are treated like
  // ordinary commands.
  options.recentFileCommand = 990000;
  build(options);
  // The fallback name uses the offset from 0, while the description counts from 1: offset 5 is the
  // 6th file.
  EXPECT_EQ(name(Id::RECENT_FILES + 5), "RECENT_FILES+5");
  EXPECT_EQ(info(Id::RECENT_FILES + 5).description,
            "Open the 6th most recent file from the list of recent files.");
  model_->commandManager().registerAllCommandsForTarget(model_.get());
  EXPECT_EQ(model_->commandManager().getNumCommands(), 213);

  juce::ApplicationCommandInfo unknown(99999);
  // For an id outside the table the model logs a message and leaves the names in the given info
  // empty.
  model_->getCommandInfo(99999, unknown);
  EXPECT_TRUE(unknown.shortName.isEmpty());
  EXPECT_EQ(errors(), std::vector<std::string>{"getCommandInfo out of range 99999"});
}

}  // namespace
}  // namespace test
}  // namespace orv
