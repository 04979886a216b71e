// The level meter painted into an image, and fed through the state broadcaster from another
// thread as the level source's thread feeds it.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "Harness.h"
#include "orv/gui/audio/LevelMeter.h"
#include "orv/util/StateBroadcaster.h"

namespace orv {
namespace gui {
namespace audio {
namespace {

struct Pixel {
  int x, y;
};

juce::Image paint(LevelMeter& meter, int width, int height) {
  meter.setSize(width, height);
  juce::Image image(juce::Image::ARGB, width, height, true);
  juce::Graphics g(image);
  meter.paintEntireComponent(g, false);
  return image;
}

LevelMeterProto desc(OrientationProto::Orientation orientation,
                     LevelMeterProto::Type type = LevelMeterProto::RMS) {
  LevelMeterProto proto;
  proto.set_orientation(orientation);
  proto.set_type(type);
  return proto;
}

TEST(LevelMeter, PaintsOneBarPerChannel) {
  constexpr float INF = std::numeric_limits<float>::infinity();
  constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
  const auto H = OrientationProto::HORIZONTAL;
  const auto V = OrientationProto::VERTICAL;
  // The white segment gaps lie at k x length / 32 - 1 for two pixels: the points avoid them.
  const struct {
    const char* what;
    LevelMeterProto desc;
    std::vector<float> levels;
    int width, height;
    std::vector<Pixel> bar, white;
  } cases[] = {
      // Bars 9 pixels thick at y 0 and 10, 100 and 40 pixels long.
      {"two levels",
       desc(H),
       {0.25f, 0.1f},
       200,
       20,
       {{1, 0}, {21, 4}, {97, 8}, {1, 10}, {34, 14}, {34, 18}},
       {{103, 4}, {21, 9}, {46, 14}, {21, 19}, {150, 0}}},
      {"an infinite level fills", desc(H), {INF}, 200, 20, {{1, 10}, {197, 10}}, {}},
      {"NaN is empty", desc(H), {NaN}, 200, 20, {}, {{1, 10}, {21, 10}}},
      {"no levels", desc(H), {}, 200, 20, {}, {{1, 10}, {21, 10}}},
      {"the linear type draws no bars",
       desc(H, LevelMeterProto::LINEAR),
       {0.25f},
       200,
       20,
       {},
       {{21, 10}}},
      // From the bottom edge up: 100 of 200 pixels.
      {"vertical",
       desc(V),
       {0.25f},
       20,
       200,
       {{10, 198}, {10, 153}, {10, 102}},
       {{10, 97}, {10, 21}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LevelMeter meter("meter", c.desc);
    meter(c.levels);
    const juce::Image image = paint(meter, c.width, c.height);
    for (const auto& p : c.bar)
      EXPECT_NE(juce::Colours::white, image.getPixelAt(p.x, p.y)) << p.x << "," << p.y;
    for (const auto& p : c.white)
      EXPECT_EQ(juce::Colours::white, image.getPixelAt(p.x, p.y)) << p.x << "," << p.y;
  }
}

TEST(LevelMeter, TheGradientRunsFromGreenToRed) {
  LevelMeter meter("meter", desc(OrientationProto::HORIZONTAL));
  meter({0.5f});
  const juce::Image image = paint(meter, 320, 10);
  EXPECT_EQ(juce::Colours::green, image.getPixelAt(0, 5));
  const juce::Colour high = image.getPixelAt(315, 5);
  EXPECT_EQ(juce::Colours::red, high);
}

// A new list repaints only what it changes: every pixel that differs between the meter painted
// at the old levels and at the new ones lies in the changed area, and that area reaches along
// the bars no further than their ends moved.
TEST(LevelMeter, ANewListRepaintsTheStripsItChanges) {
  const auto H = OrientationProto::HORIZONTAL;
  const auto V = OrientationProto::VERTICAL;
  LevelMeterProto spaced = desc(H);
  spaced.set_margin(3);
  const struct {
    const char* what;
    LevelMeterProto desc;
    std::vector<float> from, to;
    int width, height;
    // The pixels along the bars between the nearest and the farthest end that moved.
    int nearest, farthest;
    // Whether the area spans the whole breadth (a bar of each side changed).
    bool wholeBreadth;
  } cases[] = {
      {"two bars grow", desc(H), {0.1f, 0.2f}, {0.13f, 0.31f}, 200, 20, 40, 124, true},
      {"one shrinks, one stays", desc(H), {0.375f, 0.2f}, {0.0625f, 0.2f}, 200, 20, 25, 150, false},
      {"a fraction of a pixel", desc(H), {0.1f}, {0.1001f}, 200, 20, 40, 41, true},
      {"past the end and back", desc(H), {0.9f}, {0.3f}, 200, 20, 120, 200, true},
      {"bars with a margin", spaced, {0.2f, 0.05f}, {0.01f, 0.22f}, 200, 23, 4, 88, true},
      {"vertical, from the bottom", desc(V), {0.1f, 0.4f}, {0.35f, 0.2f}, 20, 200, 40, 160, true},
      {"from silence", desc(H), {0.0f, 0.0f}, {0.25f, 0.125f}, 200, 20, 0, 100, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LevelMeter meter("meter", c.desc);
    meter(c.from);
    const juce::Image before = paint(meter, c.width, c.height);
    meter(c.to);
    const juce::Image after = paint(meter, c.width, c.height);
    const juce::Rectangle<int> area = meter.changedArea(c.from, c.to);
    int changed = 0;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        if (before.getPixelAt(x, y) == after.getPixelAt(x, y))
          continue;
        ++changed;
        EXPECT_TRUE(area.contains(x, y)) << x << "," << y;
      }
    }
    EXPECT_GT(changed, 0);
    // Along the bars, a pixel either side of the span the ends moved through, and no more.
    const bool horizontal = c.desc.orientation() == H;
    const int length = horizontal ? c.width : c.height;
    const juce::Range<int> along =
        horizontal ? area.getHorizontalRange()
                   : juce::Range<int>(length - area.getBottom(), length - area.getY());
    EXPECT_GE(along.getStart(), c.nearest - 1);
    EXPECT_LE(along.getEnd(), std::min(length, c.farthest + 1));
    const int breadth = horizontal ? area.getHeight() : area.getWidth();
    if (c.wholeBreadth)
      EXPECT_EQ(breadth, horizontal ? c.height : c.width);
    else
      EXPECT_LE(breadth, (horizontal ? c.height : c.width) / 2 + 1);
  }

  // Unchanged levels repaint nothing; another number of bars, the whole meter; a meter that
  // draws no bars, nothing.
  LevelMeter meter("meter", desc(H));
  meter.setSize(200, 20);
  EXPECT_TRUE(meter.changedArea({0.2f, 0.1f}, {0.2f, 0.1f}).isEmpty());
  EXPECT_EQ(meter.changedArea({}, {0.2f, 0.1f}), meter.getLocalBounds());
  EXPECT_EQ(meter.changedArea({0.2f, 0.1f}, {0.2f}), meter.getLocalBounds());
  LevelMeter linear("meter", desc(H, LevelMeterProto::LINEAR));
  linear.setSize(200, 20);
  EXPECT_TRUE(linear.changedArea({0.2f}, {0.4f}).isEmpty());
}

// A thread standing in for the level source's: lists arrive on it, and the meter repaints on
// the message thread.
class Sender : public juce::Thread {
 public:
  Sender() : juce::Thread("Level") {}
  void run() override {
    std::vector<float> levels(2);
    for (int i = 1; i <= 1000; ++i) {
      levels[0] = static_cast<float>(i) / 4000;
      levels[1] = static_cast<float>(i) / 8000;
      util::StateBroadcaster::instance().broadcast(levels);
    }
  }
};

TEST(LevelMeter, FollowsTheListsOfAnotherThread) {
  LevelMeter meter("meter", desc(OrientationProto::HORIZONTAL));
  Sender sender;
  sender.startThread();
  EXPECT_TRUE(orv::test::pumpUntil([&] {
    return meter.levels() == std::vector<float>{0.25f, 0.125f};
  }));
  sender.stopThread(5000);
  meter.setTooltip("Level Meter: RMS intensity for left and right tracks.");
  EXPECT_EQ(juce::String("Level Meter: RMS intensity for left and right tracks."),
            meter.getTooltip());
}

}  // namespace
}  // namespace audio
}  // namespace gui
}  // namespace orv
