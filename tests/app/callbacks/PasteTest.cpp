// Loop points pasted as YAML text over a track: what is taken, and what is refused whole.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orv/data/yaml/WriteYaml.h"
#include "orv/drav/callbacks/Paste.h"

namespace orv {
namespace drav {
namespace callbacks {
namespace {

// Writes small loop point lists as YAML and gives the text to pastedLoopPoints with LENGTH, the
// length of the track pasted onto. A false result means the text was refused as a whole; otherwise
// the result holds the points taken.
const SampleTime LENGTH = 10000;

std::string yamlOf(const std::vector<SampleTime>& times) {
  util::LoopPointList list;
  for (const SampleTime time : times)
    list.add_loop_point()->set_time(time);
  // Longer than LENGTH on purpose: the points at 10000 and 10005 lie inside the list's own length,
  // yet must be refused by the track's.
  list.set_length(99999);
  list.set_sample_rate(8000);
  return yaml::write(list);
}

TEST(PasteTest, RefusedTextsLeaveNothingToPaste) {
  // Starts from a list that would be fine by itself, so that its size is the only ground for
  // refusal.
  std::string huge = yamlOf({0, 100});
  huge += std::string(100 << 20, ' ');  // trailing blanks a YAML reader would accept
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"negative", yamlOf({-5, 100})},
      {"unsorted", yamlOf({0, 3000, 2000})},
      {"repeated", yamlOf({0, 2000, 2000})},
      {"empty", yamlOf({})},
      {"all past the end", yamlOf({LENGTH, LENGTH + 5})},
      {"100 MiB", huge},
      {"not a list", "---\ntype: orv.util.Mode\nvalue: {click: DRAG}\n"},
      {"not YAML", "0 100 200"},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(pastedLoopPoints(c.text, LENGTH)) << c.name;
}

TEST(PasteTest, PointsUpToTheFirstBeyondTheEndAreTakenWithoutTheListsLength) {
  util::LoopPointList list;
  auto* first = list.add_loop_point();
  first->set_time(0);
  first->set_name("Intro");
  auto* second = list.add_loop_point();
  second->set_time(4000);
  second->set_selected(true);
  // 12000 is within the list's own 20000 but past 10000, so two of the three points remain.
  list.add_loop_point()->set_time(12000);  // beyond this track's end
  list.set_length(20000);
  list.set_sample_rate(8000);

  const auto kept = pastedLoopPoints(yaml::write(list), LENGTH);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->loop_point_size(), 2);
  EXPECT_EQ(kept->loop_point(0).name(), "Intro");
  EXPECT_EQ(kept->loop_point(1).time(), 4000);
  EXPECT_TRUE(kept->loop_point(1).selected());
  EXPECT_FALSE(kept->has_length());
  EXPECT_FALSE(kept->has_sample_rate());
}

}  // namespace
}  // namespace callbacks
}  // namespace drav
}  // namespace orv
