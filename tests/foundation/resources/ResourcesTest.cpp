// The built-in resources by name, against the files they are compiled from, and the merge of
// several text tables into one record.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

#include "BinaryData.h"
#include "Harness.h"
#include "orv/base/Trans.pb.h"
#include "orv/gui/proto/Layout.pb.h"
#include "orv/util/Resources.h"

namespace {

using orv::util::binaryProtoMerged;
using orv::util::getNamedResource;

juce::File resourcesDirectory() { return juce::File(ORV_SOURCE_DIR).getChildFile("resources"); }

std::string fileBytes(const juce::File& file) {
  juce::MemoryBlock block;
  EXPECT_TRUE(file.loadFileAsData(block)) << file.getFullPathName();
  if (block.getSize() == 0)
    return {};
  return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

std::vector<std::string> layoutNames(const orv::gui::Layouts& layouts) {
  std::vector<std::string> names;
  for (const auto& layout : layouts.layout())
    names.push_back(layout.name());
  return names;
}

TEST(NamedResource, EveryResourceFileComesBackWholeUnderItsName) {
  auto files =
      resourcesDirectory().findChildFiles(juce::File::findFiles, false, "*.def;*.svg;*.png");
  ASSERT_FALSE(files.isEmpty());
  // The window's icons, one for each size of the icon theme.
  juce::StringArray icons;
  icons.addTokens(ORV_ICON_PNGS, ":", "");
  for (const juce::String& icon : icons)
    files.add(juce::File(icon));
  bool sawZeroByte = false;
  for (const auto& file : files) {
    // "X.def" is the resource "X_def".
    const std::string name =
        (file.getFileNameWithoutExtension() + "_" + file.getFileExtension().substring(1))
            .toStdString();
    SCOPED_TRACE(name);
    const std::string expected = fileBytes(file);
    const std::string resource = getNamedResource(name);
    EXPECT_EQ(resource.size(), expected.size());
    EXPECT_TRUE(resource == expected);
    sawZeroByte = sawZeroByte || resource.find('\0') != std::string::npos;
  }
  // The PNG image holds zero bytes; the lookup must not stop at the first of them.
  EXPECT_TRUE(sawZeroByte);
  EXPECT_EQ(files.size(), BinaryData::namedResourceListSize)
      << "every resource is compiled from one file of the resources directory or an icon";

  const std::string icon = getNamedResource("icon_32_png");
  EXPECT_EQ(icon.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST(NamedResource, NamesThatNoResourceHasGiveTheEmptyResult) {
  // "DPlors_def" has the same 31-based hash as "Colors_def" ('C' * 31 + 'o' equals
  // 'D' * 31 + 'P'); JUCE's own lookup compares only hashes and returns Colors_def for it.
  int size = 0;
  ASSERT_EQ(BinaryData::getNamedResource("DPlors_def", size), BinaryData::Colors_def);

  const std::string names[] = {"",
                               "Colors",
                               "colors_def",
                               "Colors_def ",
                               "Colors.def",
                               "DPlors_def",
                               std::string("Colors_def\0", 11),
                               "NoSuchTable_def"};
  for (const auto& name : names)
    EXPECT_EQ(getNamedResource(name), "") << '"' << name << '"';
  EXPECT_FALSE(getNamedResource("Colors_def").empty());
}

TEST(MergedTables, LayoutsComeInTheOrderOfTheNamesList) {
  struct Case {
    const char* names;
    std::vector<std::string> layouts;
  };
  const Case cases[] = {
      {"name: \"GainPanel\" name: \"MainPanel\"", {"GainPanel", "MainPanel"}},
      {"name: \"MainPanel\"\nname: \"GainPanel\"\n", {"MainPanel", "GainPanel"}},
      // A name without a table leaves no trace.
      {"name: \"GainPanel\" name: \"NoSuchLayout\" name: \"MainPanel\"",
       {"GainPanel", "MainPanel"}},
      {"name: \"NoSuchLayout\"", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names);
    orv::test::LogCapture log;
    orv::gui::Layouts layouts;
    binaryProtoMerged(c.names, &layouts);
    EXPECT_EQ(layoutNames(layouts), c.layouts);
    EXPECT_TRUE(log.messages(google::GLOG_ERROR).empty());
  }

  orv::gui::Layouts merged, gain;
  binaryProtoMerged("name: \"GainPanel\" name: \"MainPanel\"", &merged);
  binaryProtoMerged("name: \"GainPanel\"", &gain);
  ASSERT_EQ(merged.layout_size(), 2);
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(merged.layout(0), gain.layout(0)));
  EXPECT_EQ(merged.layout(1).component_size(), 4);
}

TEST(MergedTables, SeveralTranslationTablesFollowOneAnother) {
  orv::TranslatedStrings english, german, both;
  binaryProtoMerged("name: \"enTranslatedStrings\"", &english);
  binaryProtoMerged("name: \"deTranslatedStrings\"", &german);
  binaryProtoMerged("name: \"enTranslatedStrings\" name: \"deTranslatedStrings\"", &both);
  ASSERT_GT(english.str_size(), 0);
  ASSERT_EQ(both.str_size(), english.str_size() + german.str_size());
  for (int i = 0; i < english.str_size(); ++i) {
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(both.str(i), english.str(i)));
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(both.str(english.str_size() + i),
                                                                   german.str(i)));
  }
  EXPECT_EQ(both.max_index(), german.max_index());
}

TEST(MergedTables, ParseErrorsAreLoggedAndTheMergeGoesOn) {
  {
    // A table of another record type does not parse; the next table is still merged.
    orv::test::LogCapture log;
    orv::gui::Layouts layouts;
    binaryProtoMerged("name: \"Colors\" name: \"GainPanel\"", &layouts);
    EXPECT_EQ(layoutNames(layouts), std::vector<std::string>{"GainPanel"});
    const auto errors = log.messages(google::GLOG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Couldn't parse line 1:", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(") of Colors_def"), std::string::npos) << errors[0];
  }
  {
    // A names list that breaks off: the names read before the error are merged.
    orv::test::LogCapture log;
    orv::gui::Layouts layouts;
    binaryProtoMerged("name: \"GainPanel\"\nnot_a_field: 1\nname: \"MainPanel\"", &layouts);
    EXPECT_EQ(layoutNames(layouts), std::vector<std::string>{"GainPanel"});
    const auto errors = log.messages(google::GLOG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Couldn't parse line 2:", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(") of the list of tables"), std::string::npos) << errors[0];
  }
}

}  // namespace
