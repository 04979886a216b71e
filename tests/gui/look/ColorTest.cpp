// Colours of a palette record by index: the built-in palette behind it, names JUCE knows and
// does not know, and the packed and component forms.

#include <gtest/gtest.h>

#include <string>

#include "Harness.h"
#include "orv/gui/Color.h"
#include "support/TextRecord.h"

namespace orv {
namespace gui {
namespace {

// Holds the colours that color::get returns for an index into a record against literal ARGB
// values, together with the errors it logs. Records are parsed from text, and a LogCapture stays
// alive around the calls so that their messages can be compared as well. The first test varies the
// index over records of no entry and one entry; the second stays at index 0 and varies the fields
// of the entry.
TEST(Color, IndexesPastTheRecordTakeTheBuiltInPalette) {
  const juce::uint32 builtIn[] = {0xFFFFFFFF, 0xFFADD8E6, 0xFF2E8B57, 0xFFD3D3D3,
                                  0xFF809090, 0xFFFF0000, 0xFF000000, 0xFF607070};
  const Colors empty;
  const Colors one = test::textRecord<Colors>("color { argb: 0x80102030 }");
  test::LogCapture log;
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(color::get(empty, i).getARGB(), builtIn[i]);
    // The palette is read at the same index, not shifted by the record's length: index 1 gives
    // 0xFFADD8E6, the second built-in colour, not the first.
    EXPECT_EQ(color::get(one, i).getARGB(), i == 0 ? 0x80102030u : builtIn[i]);
  }
  // Checked before the calls below, whose errors go into the same capture.
  EXPECT_TRUE(log.lines().empty());

  EXPECT_EQ(color::get(empty, 2), juce::Colour(0xFF2E8B57));
  // Nine is past the eight built-in colours, so the last of them, 0xFF607070, is returned and an
  // error logged. Eight is the first such index, and -1 ends the same way.
  EXPECT_EQ(color::get(empty, 9).getARGB(), 0xFF607070u);
  EXPECT_EQ(color::get(one, 8).getARGB(), 0xFF607070u);
  EXPECT_EQ(color::get(one, -1).getARGB(), 0xFF607070u);
  EXPECT_EQ(log.messages(google::GLOG_ERROR),
            (std::vector<std::string>{"Couldn't get color 9", "Couldn't get color 8",
                                      "Couldn't get color -1"}));
}

TEST(Color, NamesThenPackedValuesThenComponents) {
  struct Case {
    const char* color;
    juce::uint32 argb;
    const char* error;  // logged, or empty
  };
  // Components keep their low byte: alpha 0x180 counts as 0x80, and red 0x1ff as 0xFF.
  const Case cases[] = {
      {"name: 'white'", 0xFFFFFFFF, ""},
      {"name: 'black'", 0xFF000000, ""},
      {"name: 'seagreen' argb: 0x11223344", 0xFF2E8B57, ""},
      {"name: 'LightBlue'", 0xFFADD8E6, ""},
      {"name: 'nosuchcolour' argb: 0x80112233", 0x80112233,
       "Couldn't understand colour name nosuchcolour"},
      {"name: 'nosuchcolour' rgb: 0x445566", 0xFF445566,
       "Couldn't understand colour name nosuchcolour"},
      {"argb: 0x11223344 rgb: 0x556677", 0x11223344, ""},
      {"rgb: 0x123456", 0xFF123456, ""},
      {"rgb: 0x123456 alpha: 0", 0x00123456, ""},
      {"rgb: 0x123456 alpha: 0x180", 0x80123456, ""},
      // The top byte of `rgb` is combined with the alpha, not replaced by it.
      {"rgb: 0xffd3d3d3 alpha: 0", 0xFFD3D3D3, ""},
      {"red: 255", 0xFFFF0000, ""},
      {"red: 0x1ff green: 0x102 blue: 3 alpha: 0x40", 0x40FF0203, ""},
      {"", 0xFF000000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.color);
    // A new capture for each case, so an error can't be counted against the next one.
    test::LogCapture log;
    const Colors colors = test::textRecord<Colors>(std::string("color { ") + c.color + " }");
    EXPECT_EQ(color::get(colors, 0).getARGB(), c.argb);
    const auto errors = log.messages(google::GLOG_ERROR);
    if (*c.error)
      EXPECT_EQ(errors, std::vector<std::string>{c.error});
    else
      EXPECT_TRUE(errors.empty());
  }
}

}  // namespace
}  // namespace gui
}  // namespace orv
