// The stereo source over constant two-channel signals: each setting, in its current and its
// earlier record form, applied to part of a block.

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>

#include "Harness.h"
#include "orv/audio/source/Stereo.h"
#include "support/TextRecord.h"
#include "support/audio/Signals.h"

namespace orv {
namespace audio {
namespace source {
namespace {

StereoProto parse(const std::string& text) { return orv::test::textRecord<StereoProto>(text); }

// The same value at each position of a channel, so an expected output does not depend on where a
// block starts. The values are captured by copy, as the source outlives this call.
test::FunctionSource* constant(float left, float right) {
  return new test::FunctionSource([=](int c, juce::int64) { return c == 0 ? left : right; }, 1000);
}

// Differs from every input and expected output in the table, so a sample written outside the
// region, or left unwritten inside it, shows up.
constexpr float OUTSIDE = 9.0f;

// A record in text form, the setting it must be read as, and one constant input sample per channel
// with the output expected for it.
struct Case {
  std::string record;
  StereoProto::Value value;
  float left, right;
  float expectedLeft, expectedRight;
};

class StereoTable : public ::testing::TestWithParam<Case> {};

// Only the block's part of the buffer is processed; what lies before and after it keeps its
// sentinel value.
TEST_P(StereoTable, AppliesTheSettingToTheBlock) {
  const Case& c = GetParam();
  Stereo stereo(constant(c.left, c.right));
  stereo.setStereo(parse(c.record));

  // Whichever form was set, the record read back carries the setting in `value` alone, with the
  // earlier fields cleared.
  const StereoProto taken = stereo.stereo();
  EXPECT_EQ(taken.value(), c.value);
  EXPECT_FALSE(taken.has_type());
  EXPECT_FALSE(taken.has_side());

  juce::AudioBuffer<float> buffer(2, 64);
  for (int ch = 0; ch < 2; ++ch)
    juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), OUTSIDE, 64);
  // The region is samples 10 to 49 of the 64.
  stereo.getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 10, 40));
  for (int i = 0; i < 64; ++i) {
    const bool inside = i >= 10 && i < 50;
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(buffer.getSample(0, i), inside ? c.expectedLeft : OUTSIDE);
    EXPECT_FLOAT_EQ(buffer.getSample(1, i), inside ? c.expectedRight : OUTSIDE);
  }
}

// The mixing rows follow from their inputs: LEFT_AND_RIGHT gives both channels the mean, (0.3 -
// 0.7) / 2 = -0.2; ELIMINATE_CENTER_MONO gives both half the difference, (0.2 - 0.6) / 2 = -0.2,
// so equal channels cancel to 0. FLIP_POLARITY negates the left channel only. In the earlier form,
// SINGLE without a side means left, and a side given with PASSTHROUGH or FLIP has no effect. Where
// both forms are present, `value` wins even when it is UNCHANGED, so its presence has to decide
// and not whether it differs from the default.
INSTANTIATE_TEST_SUITE_P(
    Values, StereoTable,
    ::testing::Values(
        Case{"", StereoProto::UNCHANGED, 0.3f, -0.7f, 0.3f, -0.7f},
        Case{"value: UNCHANGED", StereoProto::UNCHANGED, 0.3f, -0.7f, 0.3f, -0.7f},
        Case{"value: LEFT_ONLY", StereoProto::LEFT_ONLY, 0.3f, -0.7f, 0.3f, 0.3f},
        Case{"value: RIGHT_ONLY", StereoProto::RIGHT_ONLY, 0.3f, -0.7f, -0.7f, -0.7f},
        Case{"value: LEFT_AND_RIGHT", StereoProto::LEFT_AND_RIGHT, 1.0f, 0.0f, 0.5f, 0.5f},
        Case{"value: LEFT_AND_RIGHT", StereoProto::LEFT_AND_RIGHT, 0.3f, -0.7f, -0.2f, -0.2f},
        Case{"value: FLIP_POLARITY", StereoProto::FLIP_POLARITY, 0.3f, 0.3f, -0.3f, 0.3f},
        Case{"value: ELIMINATE_CENTER", StereoProto::ELIMINATE_CENTER, 0.2f, 0.6f, -0.2f, 0.8f},
        Case{"value: ELIMINATE_CENTER_MONO", StereoProto::ELIMINATE_CENTER_MONO, 0.4f, 0.4f, 0.0f,
             0.0f},
        Case{"value: ELIMINATE_CENTER_MONO", StereoProto::ELIMINATE_CENTER_MONO, 0.2f, 0.6f, -0.2f,
             -0.2f},
        // Records of the earlier form.
        Case{"type: PASSTHROUGH side: RIGHT", StereoProto::UNCHANGED, 0.3f, -0.7f, 0.3f, -0.7f},
        Case{"side: RIGHT", StereoProto::UNCHANGED, 0.3f, -0.7f, 0.3f, -0.7f},
        Case{"type: SINGLE", StereoProto::LEFT_ONLY, 0.3f, -0.7f, 0.3f, 0.3f},
        Case{"type: SINGLE side: LEFT", StereoProto::LEFT_ONLY, 0.3f, -0.7f, 0.3f, 0.3f},
        Case{"type: SINGLE side: RIGHT", StereoProto::RIGHT_ONLY, 0.3f, -0.7f, -0.7f, -0.7f},
        Case{"type: SINGLE side: LEFT_PLUS_RIGHT", StereoProto::LEFT_AND_RIGHT, 1.0f, 0.0f, 0.5f,
             0.5f},
        Case{"type: FLIP", StereoProto::FLIP_POLARITY, 0.3f, 0.3f, -0.3f, 0.3f},
        Case{"type: FLIP side: RIGHT", StereoProto::FLIP_POLARITY, 0.3f, 0.3f, -0.3f, 0.3f},
        Case{"type: CENTER_ELIMINATION", StereoProto::ELIMINATE_CENTER, 0.2f, 0.6f, -0.2f, 0.8f},
        Case{"type: CENTER_ELIMINATION_MONO", StereoProto::ELIMINATE_CENTER_MONO, 0.2f, 0.6f, -0.2f,
             -0.2f},
        // A record with both forms goes by `value`.
        Case{"value: RIGHT_ONLY type: FLIP", StereoProto::RIGHT_ONLY, 0.3f, -0.7f, -0.7f, -0.7f},
        Case{"value: UNCHANGED type: SINGLE side: RIGHT", StereoProto::UNCHANGED, 0.3f, -0.7f, 0.3f,
             -0.7f}));

// One source is kept throughout and each setting is made between pulls, so a change has to take
// hold on a source that has already played. The three pulls of 32 samples stay well inside the
// 1000 of the signal.
TEST(Stereo, StartsUnchangedAndFollowsEveryChange) {
  Stereo stereo(constant(0.2f, 0.6f));
  auto out = test::pull(stereo, 32, 32);
  EXPECT_FLOAT_EQ(out[0][5], 0.2f);
  EXPECT_FLOAT_EQ(out[1][5], 0.6f);

  stereo.setStereo(parse("type: SINGLE side: RIGHT"));
  out = test::pull(stereo, 32, 32);
  EXPECT_FLOAT_EQ(out[0][5], 0.6f);

  // A record with no field set returns the source to unchanged; it does not keep the previous
  // setting.
  stereo.setStereo(StereoProto());
  out = test::pull(stereo, 32, 32);
  EXPECT_FLOAT_EQ(out[0][5], 0.2f);
  EXPECT_FLOAT_EQ(out[1][5], 0.6f);
}

// A device with other than two channels: the block passes unchanged, and the error is logged
// once for the setting rather than for every block.
TEST(Stereo, OtherChannelCountsPlayUnchangedAndAreReportedOnce) {
  // One channel too few and one too many.
  for (const int channels : {1, 3}) {
    SCOPED_TRACE(channels);
    // Each channel has its own level, 0.1, 0.2 and 0.3, so a channel copied or mixed into another
    // would be noticed.
    Stereo stereo(
        new test::FunctionSource([](int c, juce::int64) { return 0.1f * (c + 1); }, 1000));
    stereo.setStereo(parse("value: ELIMINATE_CENTER_MONO"));
    test::LogCapture log;
    // Five blocks of 64; sample 100, checked below, lies in the second, so playing on unchanged is
    // tested after the block that reports the error.
    const auto out = test::pull(stereo, 5 * 64, 64, channels);
    for (int c = 0; c < channels; ++c)
      EXPECT_FLOAT_EQ(out[size_t(c)][100], 0.1f * (c + 1));
    // Exactly one message for the five blocks, although the setting could be applied to none of
    // them.
    EXPECT_EQ(log.messages(google::ERROR), std::vector<std::string>{"wrong number of channels"});

    // A new setting is reported anew.
    stereo.setStereo(parse("value: LEFT_ONLY"));
    // Two more blocks under the new setting add a single message. The capture still holds the
    // first one, which makes two in all.
    test::pull(stereo, 2 * 64, 64, channels);
    EXPECT_EQ(log.messages(google::ERROR).size(), 2u);
  }
}

}  // namespace
}  // namespace source
}  // namespace audio
}  // namespace orv
