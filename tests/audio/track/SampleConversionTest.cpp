// The conversions between the 16-bit track in memory and integer and float audio.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "orv/audio/Frames.h"

namespace orv {
namespace audio {
namespace {

// Division truncates toward zero where an arithmetic right shift would round down: -65535 gives 0,
// not -1, and the lowest int plus 1 gives -32767, not -32768.
TEST(SampleConversionTest, integerSamplesAreDividedBy65536TowardZero) {
  const struct {
    int32_t in;
    short out;
  } cases[] = {
      {0, 0},
      {1, 0},
      {-1, 0},
      {65535, 0},
      {65536, 1},
      {-65535, 0},
      {-65536, -1},
      {-65537, -1},
      {-131072, -2},
      {0x12345678, 0x1234},
      {-0x12345678, -0x1234},
      {std::numeric_limits<int32_t>::max(), 32767},
      {std::numeric_limits<int32_t>::min(), -32768},
      {std::numeric_limits<int32_t>::min() + 1, -32767},
      {std::numeric_limits<int32_t>::min() + 65536, -32767},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shortFromInt(c.in), c.out) << c.in;
}

TEST(SampleConversionTest, floatSamplesAreScaledFlooredAndClamped) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float in;
    short out;
  } cases[] = {
      {1.0f, 32767},
      {-1.0f, -32768},
      {0.0f, -1},
      {-0.0f, -1},
      {0.5f, 16383},
      {-0.5f, -16385},
      {1.0f / 65535.0f, 0},
      {1.0000001f, 32767},
      {1.5f, 32767},
      {-1.5f, -32768},
      {1e30f, 32767},
      {-1e30f, -32768},
      {std::numeric_limits<float>::max(), 32767},
      {std::numeric_limits<float>::lowest(), -32768},
      {inf, 32767},
      {-inf, -32768},
      {nan, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shortFromFloat(c.in), c.out) << c.in;
}

// The floats are odd multiples of 1/65535, so no short plays as exactly 0: 0 and -1 lie just above
// and just below it.
TEST(SampleConversionTest, shortsPlayAsFloatsFromMinusOneToOne) {
  EXPECT_EQ(floatFromShort(-32768), -1.0f);
  EXPECT_EQ(floatFromShort(32767), 1.0f);
  EXPECT_NEAR(floatFromShort(0), 1.0f / 65535.0f, 1e-9f);
  EXPECT_NEAR(floatFromShort(-1), -1.0f / 65535.0f, 1e-9f);
  EXPECT_NE(floatFromShort(0), 0.0f);
  EXPECT_NE(floatFromShort(-1), 0.0f);
}

// Because the way back floors, a float even slightly too low would return s - 1.
TEST(SampleConversionTest, everyShortSurvivesTheTripThroughFloat) {
  // Below the lowest float, -1, so the first comparison holds too.
  float previous = -2.0f;
  for (int s = -32768; s <= 32767; ++s) {
    const float x = floatFromShort(static_cast<short>(s));
    ASSERT_GT(x, previous) << s;
    ASSERT_EQ(shortFromFloat(x), s);
    previous = x;
  }
}

}  // namespace
}  // namespace audio
}  // namespace orv
