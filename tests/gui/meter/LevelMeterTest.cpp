// The level meter painted into an image, and fed through the state broadcaster from another
// thread as the level source's thread feeds it.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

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
