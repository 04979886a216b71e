// The built-in tables compiled into the program, and the tables kept as test fixtures, parse
// into their records.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <string>

#include "BinaryData.h"
#include "orv/gui/Color.pb.h"
#include "orv/gui/proto/Constants.pb.h"
#include "orv/gui/proto/Layout.pb.h"
#include "orv/program/Threads.pb.h"
#include "orv/util/Binary.pb.h"

namespace {

namespace pb = google::protobuf;

// The text parser reports problems through this protobuf interface. Gathering them in a string
// lets the test failure show every message at once.
class CollectErrors : public pb::io::ErrorCollector {
 public:
  void AddError(int line, pb::io::ColumnNumber column, const std::string& message) override {
    errors += std::to_string(line + 1) + ":" + std::to_string(column + 1) + ": " + message + "\n";
  }
  std::string errors;
};

// Parses `text` into a new record of the named type; null (and a test failure) when it
// doesn't parse.
std::unique_ptr<pb::Message> parseAs(const std::string& typeName, const std::string& text) {
  // The generated pool holds the types whose generated code is linked into this program. The name
  // must be the full one, package included, such as "orv.gui.Layouts".
  const pb::Descriptor* type =
      pb::DescriptorPool::generated_pool()->FindMessageTypeByName(typeName);
  if (!type) {
    ADD_FAILURE() << "no record type " << typeName;
    return nullptr;
  }
  // The factory owns the prototype, a shared constant instance. New() makes a separate record of
  // the same generated class, which the unique_ptr then owns, and this is what lets the tests cast
  // the result to that class.
  std::unique_ptr<pb::Message> record(
      pb::MessageFactory::generated_factory()->GetPrototype(type)->New());
  CollectErrors errors;
  pb::TextFormat::Parser parser;
  // The parser keeps only a pointer to the collector, so the collector is declared first and
  // outlives it.
  parser.RecordErrorsTo(&errors);
  // On failure the half-filled record is dropped and the caller gets null. Callers that read
  // fields therefore assert on the pointer first.
  if (!parser.ParseFromString(text, record.get())) {
    ADD_FAILURE() << typeName << ":\n" << errors.errors;
    return nullptr;
  }
  return record;
}

// Returns a built-in resource as a string. An unknown name records a failure and gives an empty
// string, so the caller carries on without handling a null pointer.
std::string resource(const char* name) {
  int size = 0;
  const char* data = BinaryData::getNamedResource(name, size);
  EXPECT_NE(data, nullptr) << name;
  // The length is passed explicitly, so a zero byte inside the data would not cut the text short.
  return data ? std::string(data, static_cast<size_t>(size)) : std::string();
}

// The record type of each built-in text table.
const std::map<std::string, std::string>& tableTypes() {
  // Built once, on the first call, and shared by later calls. That matters to the lookup below,
  // which compares an iterator from one call with end() from another. The types are given as
  // strings, so a table that is only parsed needs no generated header here.
  static const std::map<std::string, std::string> types = {
      {"Audio_def", "orv.command.Commands"},
      {"Colors_def", "orv.gui.Colors"},
      {"Commands_def", "orv.util.BinaryNames"},
      {"Constants_def", "orv.gui.ConstantProtos"},
      {"File_def", "orv.command.Commands"},
      {"GainPanel_def", "orv.gui.Layouts"},
      {"Gui_def", "orv.command.Commands"},
      {"Help_def", "orv.command.Commands"},
      {"LoopPoints_def", "orv.command.Commands"},
      {"KeyStrokeMap_def", "orv.command.CommandMapProto"},
      {"MainPanel_def", "orv.gui.Layouts"},
      {"MenuCollection_def", "orv.program.MenuCollection"},
      {"Menus_def", "orv.program.Menus"},
      {"Selection_def", "orv.command.Commands"},
      {"Settings_def", "orv.command.Commands"},
      {"Threads_def", "orv.program.ThreadProtos"},
      {"Transport_def", "orv.command.Commands"},
      {"deTranslatedStrings_def", "orv.TranslatedStrings"},
      {"enTranslatedStrings_def", "orv.TranslatedStrings"},
      {"esTranslatedStrings_def", "orv.TranslatedStrings"},
      {"frTranslatedStrings_def", "orv.TranslatedStrings"},
      {"idTranslatedStrings_def", "orv.TranslatedStrings"},
      // The layouts of the main window and the list of their names.
      {"CommandBar_def", "orv.gui.Layouts"},
      {"HelpPanel_def", "orv.gui.Layouts"},
      {"LeftTransformPanel_def", "orv.gui.Layouts"},
      {"ModeSelector_def", "orv.gui.Layouts"},
      {"NavigationPanel_def", "orv.gui.Layouts"},
      {"PlaybackPanel_def", "orv.gui.Layouts"},
      {"RightTransformPanel_def", "orv.gui.Layouts"},
      {"RightTransformPanelNoMasterTune_def", "orv.gui.Layouts"},
      {"RightTransformPanelMasterTune_def", "orv.gui.Layouts"},
      {"SongData_def", "orv.gui.Layouts"},
      {"TimeController_def", "orv.gui.Layouts"},
      {"TransformController_def", "orv.gui.Layouts"},
      {"TransportButtonsPanel_def", "orv.gui.Layouts"},
      {"TransportController_def", "orv.gui.Layouts"},
      {"Waveform_def", "orv.gui.Layouts"},
      {"Layout_def", "orv.util.BinaryNames"},
  };
  return types;
}

// Checks both directions: each embedded resource ending in "_def" must have a row in tableTypes()
// and parse as that type, and each row must name a resource that has content. A new built-in table
// therefore needs a new row.
TEST(BuiltInTables, EveryTextTableParsesIntoItsRecord) {
  for (int i = 0; i < BinaryData::namedResourceListSize; ++i) {
    const std::string name = BinaryData::namedResourceList[i];
    // The length test must come first. For a two-letter name, size() - 4 would wrap round to a
    // huge unsigned value and compare() would throw. For "Audio_def" the comparison starts at 9 -
    // 4 = 5 and sees "_def".
    if (name.size() < 4 || name.compare(name.size() - 4, 4, "_def") != 0)
      continue;
    SCOPED_TRACE(name);
    const auto type = tableTypes().find(name);
    // This has to be an assertion, because the next line dereferences the iterator. It ends the
    // whole test, so resources later in the list are not looked at.
    ASSERT_NE(type, tableTypes().end()) << "a built-in table of unknown type";
    EXPECT_NE(parseAs(type->second, resource(name.c_str())), nullptr);
  }
  // The loop above walks the embedded list and can't notice a row whose resource is absent; this
  // one can.
  for (const auto& [name, type] : tableTypes())
    EXPECT_FALSE(resource(name.c_str()).empty()) << name;
}

// The comparison goes by position, so reordering the table fails the test just as a changed
// priority or period does.
TEST(BuiltInTables, ThreadsMatchTheProgramsWorkers) {
  const auto threads = parseAs("orv.program.ThreadProtos", resource("Threads_def"));
  ASSERT_NE(threads, nullptr);
  // Nothing checks this cast: the class must be the one named in the parseAs call above. The same
  // holds for the casts in the tests below.
  const auto& table = static_cast<const orv::program::ThreadProtos&>(*threads);
  struct Expected {
    const char* name;
    unsigned priority, period;
  };
  const Expected expected[] = {{"directory", 3, 1000}, {"navigator", 2, 1001},
                               {"updateData", 4, 51},  {"writeGui", 4, 201},
                               {"writeData", 4, 1003}, {"timer", 4, 101}};
  // Stops here on a different count, since thread(i) may only be called with an index below
  // thread_size().
  ASSERT_EQ(table.thread_size(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(table.thread(i).name(), expected[i].name);
    EXPECT_EQ(table.thread(i).priority(), expected[i].priority) << expected[i].name;
    EXPECT_EQ(table.thread(i).period(), expected[i].period) << expected[i].name;
  }
}

TEST(BuiltInTables, ConstantsColorsAndCategories) {
  const auto constants = parseAs("orv.gui.ConstantProtos", resource("Constants_def"));
  ASSERT_NE(constants, nullptr);
  // Collecting into a map makes the order in the table irrelevant, while a missing, extra or
  // changed constant still fails. If a name occurred twice, the last value would be the one
  // compared.
  std::map<std::string, double> values;
  for (const auto& c : static_cast<const orv::gui::ConstantProtos&>(*constants).constant())
    values[c.name()] = c.value();
  EXPECT_EQ(values,
            (std::map<std::string, double>{
                {"COMMAND_BUTTON_HEIGHT", 39}, {"TRANSPORT_SIZE", 39}, {"RESIZER_SIZE", 7}}));

  const auto colors = parseAs("orv.gui.Colors", resource("Colors_def"));
  ASSERT_NE(colors, nullptr);
  const auto& palette = static_cast<const orv::gui::Colors&>(*colors);
  // Guards the indexes below: with 8 colours the valid ones are 0 to 7, so color(7) is the last.
  ASSERT_EQ(palette.color_size(), 8);
  EXPECT_EQ(palette.color(0).name(), "white");
  EXPECT_EQ(palette.color(3).rgb(), 0xffd3d3d3u);
  EXPECT_EQ(palette.color(7).rgb(), 0xff607070u);

  const auto categories = parseAs("orv.util.BinaryNames", resource("Commands_def"));
  ASSERT_NE(categories, nullptr);
  // This refers to a list inside the parsed record, so it is valid only while `categories` lives.
  const auto& names = static_cast<const orv::util::BinaryNames&>(*categories).name();
  // Copying into a vector lets one comparison check the count, the spelling and the order.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end()),
            (std::vector<std::string>{"Audio", "File", "Gui", "Help", "LoopPoints", "Selection",
                                      "Settings", "Transport"}));
}

TEST(BuiltInTables, LayoutExamplesNameTheirComponents) {
  const auto gain = parseAs("orv.gui.Layouts", resource("GainPanel_def"));
  ASSERT_NE(gain, nullptr);
  const auto& gainPanel = static_cast<const orv::gui::Layouts&>(*gain);
  ASSERT_EQ(gainPanel.layout_size(), 1);
  EXPECT_EQ(gainPanel.layout(0).name(), "GainPanel");
  // Both components are read by index below, so the count must hold first.
  ASSERT_EQ(gainPanel.layout(0).component_size(), 2);
  EXPECT_EQ(gainPanel.layout(0).component(0).address(), "orv.audio.Gain:mute");
  // The minimum is a string field and is compared as text: "-36.0" would not match.
  EXPECT_EQ(gainPanel.layout(0).component(1).slider().minimum(), "-36");

  const auto main = parseAs("orv.gui.Layouts", resource("MainPanel_def"));
  ASSERT_NE(main, nullptr);
  const auto& mainPanel = static_cast<const orv::gui::Layouts&>(*main).layout(0);
  EXPECT_EQ(mainPanel.name(), "MainPanel");
  EXPECT_EQ(mainPanel.orientation(), orv::gui::OrientationProto::VERTICAL);
  ASSERT_EQ(mainPanel.component_size(), 4);
  // The fixed size is held as a name, not a number. The same name appears in Constants_def, where
  // the test above expects the value 7.
  EXPECT_EQ(mainPanel.component(1).size().fixed(), "RESIZER_SIZE");
}

// Each fixture states its own record type on its first line, so a new fixture needs no change
// here. That line begins with "#", which the text format treats as a comment, so the whole file
// can go to the parser and the reported line numbers match the file.
TEST(FixtureTables, ParseIntoTheTypeTheyName) {
  const juce::File dir(ORV_TABLES_DIR);
  // The `false` keeps the search to this directory; subdirectories are not entered.
  const auto files = dir.findChildFiles(juce::File::findFiles, false, "*.txt");
  // Without this check a missing or empty directory would pass, as the loop would run zero times.
  EXPECT_FALSE(files.isEmpty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.getFileName().toStdString());
    const juce::String text = file.loadFileAsString();
    const juce::String first = text.upToFirstOccurrenceOf("\n", false, false);
    ASSERT_TRUE(first.startsWith("# type: "));
    // For "# type: orv.gui.Colors" this leaves "orv.gui.Colors". The trim also removes a carriage
    // return left by Windows line endings, which would otherwise make the type lookup fail.
    EXPECT_NE(parseAs(first.fromFirstOccurrenceOf("# type: ", false, false).trim().toStdString(),
                      text.toStdString()),
              nullptr);
  }
}

}  // namespace
