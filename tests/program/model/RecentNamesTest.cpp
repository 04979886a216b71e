// The names of the recent-files menu: titles made distinct by the strategy's suffixes, for at
// most five rounds, with a strategy that records what it is asked.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/program/ModelFixture.h"

namespace orv {
namespace test {
namespace {

// Titles come from the metadata text; the suffix of entry i is `suffixes[i]` and each call is
// recorded as (entry, isFirst), the entry being the file's last path part.
class RecordingStrategy : public gui::RecentFilesStrategy {
 public:
  std::string getTitle(const gui::RecentFile& file) const override {
    return file.metadata_string();
  }
  std::string getDupeSuffix(const gui::RecentFile& file, bool isFirst) const override {
    const int entry = std::stoi(file.file().path(0));
    calls.emplace_back(entry, isFirst);
    return suffixes[static_cast<size_t>(entry)];
  }
  int getRecentFileCommand() const override { return drav::Command::RECENT_FILES; }

  std::vector<std::string> suffixes;
  mutable std::vector<std::pair<int, bool>> calls;
};

class RecentNamesTest : public ModelTest {
 protected:
  std::vector<std::string> names(const std::vector<std::string>& titles,
                                 const std::vector<std::string>& suffixes) {
    build();
    strategy_.suffixes = suffixes;
    program_->strategy = &strategy_;
    gui::RecentFiles files;
    for (size_t i = 0; i < titles.size(); ++i) {
      gui::RecentFile* file = files.add_file();
      file->mutable_file()->add_path(std::to_string(i));
      file->set_metadata_string(titles[i]);
    }
    data::setProto(files, data::global(), data::NOT_UNDOABLE);
    return gui::getRecentFileNames();
  }

  RecordingStrategy strategy_;
};

using Calls = std::vector<std::pair<int, bool>>;
using Names = std::vector<std::string>;

TEST_F(RecentNamesTest, NoFilesGiveNoNamesAndNoSuffixQuestion) {
  EXPECT_EQ(names({}, {}), Names());
  EXPECT_TRUE(strategy_.calls.empty());
}

TEST_F(RecentNamesTest, DistinctSuffixesEndAfterOneRound) {
  EXPECT_EQ(names({"A", "B", "A"}, {" (x)", "", " (z)"}), (Names{"A (x)", "B", "A (z)"}));
  EXPECT_EQ(strategy_.calls, (Calls{{0, true}, {2, false}}));
}

TEST_F(RecentNamesTest, EqualSuffixesStopAfterFiveRounds) {
  EXPECT_EQ(names({"A", "A", "A"}, {"", "", ""}), (Names{"A", "A", "A"}));
  Calls expected;
  for (int round = 0; round < 5; ++round)
    expected.insert(expected.end(), {{0, true}, {1, false}, {2, false}});
  EXPECT_EQ(strategy_.calls, expected);
}

TEST_F(RecentNamesTest, TwoPairsAreTreatedInOneRound) {
  EXPECT_EQ(names({"A", "A", "B", "B"}, {"1", "2", "3", "4"}), (Names{"A1", "A2", "B3", "B4"}));
  EXPECT_EQ(strategy_.calls, (Calls{{0, true}, {1, false}, {2, false}, {3, false}}));
}

}  // namespace
}  // namespace test
}  // namespace orv
