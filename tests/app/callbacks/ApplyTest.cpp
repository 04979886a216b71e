// The edit functions of the track's volume, speed, pitch and loop points: their steps, the
// controls' ranges they keep to, and when they report no change.

#include <gtest/gtest.h>

#include "orv/audio/AudioSettings.pb.h"
#include "orv/data/Proto.h"
#include "orv/drav/Hooks.h"
#include "orv/drav/callbacks/ApplyCallbacks.h"

namespace orv {
namespace drav {
namespace callbacks {
namespace {

// Each test hands a bare Stretch, Gain or Viewport message to the edit functions, which change it
// in place through the pointer, and then reads back the fields. A message goes through several
// calls in a row, so an expectation depends on the steps before it. The speed nudges also take
// their step from the settings record in the data store, which the tests share.
class ApplyTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { initialize(nullptr); }
  // Puts default settings back, so that the 50 percent step stored by the speed test can't reach a
  // test that runs after it.
  void SetUp() override { data::setProto(audio::AudioSettings(), data::NOT_UNDOABLE); }
};

TEST_F(ApplyTest, SpeedNudgesStayInsideTheSpeedControlsRange) {
  audio::stretch::Stretch stretch;
  nudgeSpeedUp(&stretch);
  EXPECT_DOUBLE_EQ(stretch.time_percent(), 110.0);
  nudgeSpeedUp(&stretch);
  // Steps multiply rather than add: 110 * 1.1 = 121, and a step down divides by the same factor,
  // which brings back 110 up to rounding.
  EXPECT_NEAR(stretch.time_percent(), 121.0, 1e-9);
  nudgeSpeedDown(&stretch);
  EXPECT_NEAR(stretch.time_percent(), 110.0, 1e-9);

  // From 110, six steps give about 194.9 and the seventh would give 214.4, so it ends at 200
  // exactly and the remaining steps must leave it there.
  for (int i = 0; i < 40; ++i)
    nudgeSpeedUp(&stretch);
  EXPECT_DOUBLE_EQ(stretch.time_percent(), 200.0);
  nudgeSpeedDown(&stretch);
  // The step down starts from the limited value: 200 / 1.1 = 181.818.
  EXPECT_NEAR(stretch.time_percent(), 181.818, 1e-3);
  for (int i = 0; i < 60; ++i)
    nudgeSpeedDown(&stretch);
  EXPECT_DOUBLE_EQ(stretch.time_percent(), 5.0);

  // The step is read at each nudge.
  audio::AudioSettings settings;
  settings.set_speed_nudge_percent(50);
  data::setProto(settings, data::NOT_UNDOABLE);
  stretch.set_time_percent(100);
  nudgeSpeedUp(&stretch);
  EXPECT_DOUBLE_EQ(stretch.time_percent(), 150.0);
}

TEST_F(ApplyTest, VolumeNudgesStopAtTheVolumeControlsEndsAndReportNoChangeThere) {
  audio::Gain gain;
  for (int i = 0; i < 11; ++i)
    EXPECT_TRUE(nudgeVolumeUp(&gain)) << i;
  EXPECT_DOUBLE_EQ(gain.gain(), 11.0);
  // The twelfth step still moves the gain, from 11 to 12, so it reports a change; the ones after
  // it can't.
  EXPECT_TRUE(nudgeVolumeUp(&gain));
  for (int i = 0; i < 8; ++i)
    EXPECT_FALSE(nudgeVolumeUp(&gain));
  EXPECT_DOUBLE_EQ(gain.gain(), 12.0);

  // A full step would end at -36.5. The shortened step to -36 still counts as a change.
  gain.set_gain(-35.5);
  EXPECT_TRUE(nudgeVolumeDown(&gain));
  EXPECT_DOUBLE_EQ(gain.gain(), -36.0);
  EXPECT_FALSE(nudgeVolumeDown(&gain));

  // Muted or dimmed: no change at all.
  for (const bool dim : {false, true}) {
    audio::Gain quiet;
    // 3 is far from both ends, so only the mute or dim flag can be what stops the nudge.
    quiet.set_gain(3);
    dim ? quiet.set_dim(true) : quiet.set_mute(true);
    EXPECT_FALSE(nudgeVolumeUp(&quiet));
    EXPECT_FALSE(nudgeVolumeDown(&quiet));
    EXPECT_DOUBLE_EQ(quiet.gain(), 3.0);
  }
}

TEST_F(ApplyTest, PitchTogglesAndClearedLoops) {
  audio::stretch::Stretch stretch;
  stretch.set_semitone_shift(23.5);
  nudgePitch<1>(&stretch);
  EXPECT_DOUBLE_EQ(stretch.semitone_shift(), 24.0);
  nudgePitch<1>(&stretch);
  EXPECT_DOUBLE_EQ(stretch.semitone_shift(), 24.0);
  stretch.set_semitone_shift(-24);
  nudgePitch<-1>(&stretch);
  EXPECT_DOUBLE_EQ(stretch.semitone_shift(), -24.0);

  audio::Gain gain;
  gain.set_gain(-7);
  muteVolumeToggle(&gain);
  dimVolumeToggle(&gain);
  EXPECT_TRUE(gain.mute() && gain.dim());
  muteVolumeToggle(&gain);
  EXPECT_FALSE(gain.mute());
  resetGainToUnity(&gain);
  // An unset gain reads as 0 too, so the presence check is what shows that the reset stored a
  // value.
  EXPECT_TRUE(gain.has_gain());
  EXPECT_DOUBLE_EQ(gain.gain(), 0.0);

  widget::waveform::Viewport viewport;
  auto* list = viewport.mutable_loop_points();
  // No point is selected here, so the selection found after clearing must come from clearLoops.
  for (const int time : {0, 100, 200, 300, 400})
    list->add_loop_point()->set_time(time);
  list->set_length(1000);
  list->set_sample_rate(8000);
  clearLoops(&viewport);
  ASSERT_EQ(list->loop_point_size(), 1);
  EXPECT_TRUE(list->loop_point(0).has_time() && list->loop_point(0).time() == 0);
  EXPECT_TRUE(list->loop_point(0).selected());
  EXPECT_EQ(list->length(), 1000);
  EXPECT_DOUBLE_EQ(list->sample_rate(), 8000.0);
}

}  // namespace
}  // namespace callbacks
}  // namespace drav
}  // namespace orv
