// The time dial and the text time display, fed positions through the state broadcaster and
// the current track's Viewport record.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "Harness.h"
#include "orv/app/AppSettings.pb.h"
#include "orv/app/Directories.h"
#include "orv/data/DataCenter.h"
#include "orv/drav/Hooks.h"
#include "orv/gui/Translated.h"
#include "orv/translation/TranslationTables.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/thread/Looper.h"
#include "orv/widget/status/time/DialComponent.h"
#include "orv/widget/status/time/TextComponent.h"
#include "support/store/FreshStore.h"

namespace orv {
namespace widget {
namespace status {
namespace time {
namespace {

constexpr double RATE = 44100;
constexpr double PI = juce::MathConstants<double>::pi;

SampleTime samples(double seconds) { return static_cast<SampleTime>(std::llround(seconds * RATE)); }

waveform::Viewport viewport(SampleTime length, const std::vector<SampleTime>& loopPoints = {0}) {
  waveform::Viewport v;
  auto* list = v.mutable_loop_points();
  list->set_length(length);
  list->set_sample_rate(RATE);
  for (const SampleTime t : loopPoints)
    list->add_loop_point()->set_time(t);
  return v;
}

void position(SampleTime time) { util::StateBroadcaster::instance().broadcast(time); }

class TimeDisplayTest : public testing::Test {
 protected:
  void SetUp() override { orv::test::freshProgramStore(); }
  void TearDown() override {
    translation::setLanguage(app::AppSettings::EN);
    data::deleteDC();
  }

  std::vector<std::string> errors() const { return log_.messages(google::GLOG_ERROR); }

  orv::test::LogCapture log_;
};

TEST_F(TimeDisplayTest, TextShowsThePositionAsClockText) {
  Text plain;
  Text flashing;
  flashing.mutable_separator()->set_flash(true);
  const struct {
    const char* what;
    const Text& desc;
    SampleTime length;
    double seconds;
    const char* text;
  } cases[] = {
      {"minutes", plain, samples(180), 61.5, "01:01.500"},
      {"odd second, flashing", flashing, samples(180), 61.5, "01 01.500"},
      {"even second, flashing", flashing, samples(180), 62.5, "01:02.500"},
      {"a two-hour track from its start", plain, samples(7200), 61.5, "00:01:01.500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TextComponent text(c.desc);
    position(samples(c.seconds));
    EXPECT_EQ(juce::String(), text.getText());  // no track yet
    text(viewport(c.length));
    EXPECT_EQ(juce::String(c.text), text.getText());
    position(samples(c.seconds));
    EXPECT_EQ(juce::String(c.text), text.getText());
  }

  // A track closed: the empty text again.
  TextComponent text(plain);
  text(viewport(samples(180)));
  position(samples(3));
  EXPECT_EQ(juce::String("00:03.000"), text.getText());
  text(waveform::Viewport());
  EXPECT_EQ(juce::String(), text.getText());
  EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(TimeDisplayTest, DialFillsThroughTheCurrentSegment) {
  Dial desc;
  DialComponent dial(desc);
  position(samples(1));
  EXPECT_EQ(0, dial.timeAngle());  // no track yet

  dial(viewport(samples(10), {0, samples(2), samples(6)}));
  const struct {
    double seconds, ratio;
  } cases[] = {{1, 0.5}, {2, 0}, {5, 0.75}, {8, 0.5}, {10, 1}, {12, 1}};
  for (const auto& c : cases) {
    position(samples(c.seconds));
    EXPECT_NEAR(c.ratio, dial.ratio(), 1e-9) << c.seconds;
    EXPECT_NEAR(2 * PI * c.ratio, dial.timeAngle(), 1e-9) << c.seconds;
  }

  // Moves below a thousandth of a turn are not drawn; the next larger one is.
  dial(viewport(samples(10)));
  position(samples(1));
  const double drawn = dial.timeAngle();
  position(samples(1) + samples(10) / 2000);  // half a thousandth
  EXPECT_EQ(drawn, dial.timeAngle());
  position(samples(1) + samples(10) / 1000 * 3 / 2);
  EXPECT_NEAR(drawn + 2 * PI * 1.5 / 1000, dial.timeAngle(), 1e-4);
  EXPECT_EQ(errors(), std::vector<std::string>{});

  // Segments too short to measure, and times before the first loop point.
  dial(viewport(samples(10), {samples(1), samples(1) + 40}));
  position(samples(1) + 10);
  EXPECT_EQ(1.0, dial.ratio());
  dial(viewport(samples(10), {samples(1), samples(5)}));
  position(0);
  EXPECT_EQ(0.0, dial.ratio());
  const auto logged = errors();
  ASSERT_GE(logged.size(), 2u);
  EXPECT_EQ("Setting the time too small!", logged.front());
  EXPECT_EQ(0u, logged.back().find("Negative time ratio -"));
}

TEST_F(TimeDisplayTest, DialWithItsZeroAtThreeOClock) {
  Dial desc;
  desc.set_zero_point(0.25);
  for (const char* colour : {"white", "green", "red"})
    desc.mutable_widget()->mutable_colors()->add_color()->set_name(colour);
  DialComponent dial(desc);
  dial.setSize(100, 100);
  const auto paint = [&dial] {
    juce::Image image(juce::Image::ARGB, 100, 100, true);
    juce::Graphics g(image);
    dial.paintEntireComponent(g, false);
    return image;
  };
  // At the compass angle (degrees clockwise from twelve o'clock) and 30 pixels from the centre.
  const auto at = [](const juce::Image& image, double degrees) {
    const double a = degrees * PI / 180;
    return image.getPixelAt(50 + static_cast<int>(std::lround(30 * std::sin(a))),
                            50 - static_cast<int>(std::lround(30 * std::cos(a))));
  };
  EXPECT_EQ(0, at(paint(), 100).getAlpha());  // blank before any track

  dial(viewport(samples(10)));
  position(samples(1));
  EXPECT_NEAR(PI / 2, dial.zeroAngle(), 1e-9);
  const juce::Image image = paint();
  EXPECT_NE(0, at(image, 100).getAlpha());  // from 90 to 126 degrees
  EXPECT_NE(0, at(image, 120).getAlpha());
  EXPECT_EQ(0, at(image, 80).getAlpha());
  EXPECT_EQ(0, at(image, 0).getAlpha());
  EXPECT_EQ(0, at(image, 140).getAlpha());
  // Green turning to red as the segment passes.
  const juce::Colour colour = at(image, 110);
  EXPECT_GT(colour.getGreen(), colour.getRed());
}

// A position that comes from a looper before the displays have been told of it (the "timer"
// thread starts before it is broadcast) while the message thread stops the looper, without
// running its loop meanwhile, as a quit right after the start does: the displays' wait for
// the message thread gives up, and the looper stops at once.
TEST_F(TimeDisplayTest, APositionFromALooperBeingStoppedDoesNotHoldItsStopUp) {
  static std::atomic<bool> entered;
  static std::atomic<SampleTime> next;
  TextComponent text{Text()};
  DialComponent dial{Dial()};
  text(viewport(samples(180)));
  dial(viewport(samples(180), {0, samples(100)}));
  for (const double seconds : {1.0, 2.0}) {
    SCOPED_TRACE(seconds);
    entered = false;
    next = samples(seconds);
    util::thread::Looper looper(
        "timer",
        [](juce::Thread* thread) -> int {
          entered = true;
          while (!thread->threadShouldExit())
            juce::Thread::sleep(1);
          position(next);
          return util::thread::STOP_LOOPING;
        },
        0);
    ASSERT_TRUE(looper.start());
    while (!entered)
      juce::Thread::sleep(1);
    const juce::uint32 started = juce::Time::getMillisecondCounter();
    EXPECT_TRUE(looper.stop(10000)) << "the looper waited for the message thread";
    EXPECT_LT(juce::Time::getMillisecondCounter() - started, 2000u);
  }
}

// Positions from the timer thread while the message thread is busy elsewhere: the thread that
// sends them waits for nothing, and the displays show the latest once the message thread comes
// round to them.
TEST_F(TimeDisplayTest, APositionFromAnotherThreadWaitsForNoMessageThread) {
  TextComponent text{Text()};
  DialComponent dial{Dial()};
  text(viewport(samples(180)));
  dial(viewport(samples(180), {0, samples(100)}));
  class Sender : public juce::Thread {
   public:
    Sender() : juce::Thread("timer") {}
    void run() override {
      for (const double seconds : {1.0, 2.5, 50.0})
        position(samples(seconds));
    }
  } sender;
  ASSERT_TRUE(sender.startThread());
  // The message thread runs no message until the sender has ended.
  EXPECT_TRUE(sender.waitForThreadToExit(10000)) << "the sender waited for the message thread";
  sender.stopThread(10000);
  EXPECT_TRUE(orv::test::pumpUntil([&] { return text.getText() == "00:50.000"; }))
      << text.getText();
  EXPECT_NEAR(2 * PI * 0.5, dial.timeAngle(), 1e-9);
}

TEST_F(TimeDisplayTest, TooltipsFollowTheLanguage) {
  DialComponent dial{Dial()};
  TextComponent text{Text()};
  // Layout records give no tooltip of their own.
  dial.setTooltip("");
  text.setTooltip("");
  const std::string dialTip = "Time Dial: Shows graphically how much of the loop remains.";
  const std::string textTip =
      "Time Display: Shows the current playback time in minutes, seconds and millseconds.";
  EXPECT_EQ(juce::String(dialTip), dial.getTooltip());
  EXPECT_EQ(juce::String(textTip), text.getTooltip());
  translation::setLanguage(app::AppSettings::DE);
  EXPECT_EQ(gui::translated(dialTip), dial.getTooltip());
  EXPECT_NE(juce::String(dialTip), dial.getTooltip());
  EXPECT_EQ(gui::translated(textTip), text.getTooltip());
  EXPECT_NE(juce::String(textTip), text.getTooltip());
}

}  // namespace
}  // namespace time
}  // namespace status
}  // namespace widget
}  // namespace orv
