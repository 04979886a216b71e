/*
 * Checks the conversion of interleaved decoder samples into separate channel buffers. Each test
 * passes an encoding to getCopy and calls the function it returns with the destination pointers,
 * their count, a start offset, the source bytes, the source channel count and the number of
 * samples per channel. Destinations are int pointers for every encoding: integer sources arrive
 * scaled to the full 32-bit range, float sources as floats in the same slots. An encoding that
 * can't be converted gives a null function, so callers must check before calling.
 */
#include "orv/audio/format/mpg123/Copy.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <cfloat>
#include <cstring>
#include <limits>
#include <vector>

namespace orv {
namespace audio {
namespace format {
namespace mpg123 {
namespace {

// Decoder output of one encoding: the bytes of the samples, in native order.
template <typename T>
std::vector<unsigned char> bytesOf(std::initializer_list<T> samples) {
  std::vector<unsigned char> bytes(samples.size() * sizeof(T));
  std::memcpy(bytes.data(), samples.begin(), bytes.size());
  return bytes;
}

// The copy call below asks for 4 samples, so source and expected must each hold four.
struct IntCase {
  int encoding;
  std::vector<unsigned char> source;
  std::vector<int> expected;
};

// The smallest, a middle and the largest value of every integer encoding, as full-scale ints.
TEST(Copy, ConvertsIntegerEncodingsToFullScale) {
  const int MIN = std::numeric_limits<int>::min();
  const IntCase cases[] = {
      {MPG123_ENC_UNSIGNED_8,
       bytesOf<uint8_t>({0, 0x80, 0xff, 0x7f}),
       {MIN, 0, 0x7f000000, -0x1000000}},
      {MPG123_ENC_SIGNED_8, bytesOf<int8_t>({-128, 0, 127, -1}), {MIN, 0, 0x7f000000, -0x1000000}},
      {MPG123_ENC_UNSIGNED_16,
       bytesOf<uint16_t>({0, 0x8000, 0xffff, 0x7fff}),
       {MIN, 0, 0x7fff0000, -0x10000}},
      {MPG123_ENC_SIGNED_16,
       bytesOf<int16_t>({-32768, 0, 32767, -1}),
       {MIN, 0, 0x7fff0000, -0x10000}},
      {MPG123_ENC_UNSIGNED_32,
       bytesOf<uint32_t>({0, 0x80000000u, 0xffffffffu, 0x7fffffffu}),
       {MIN, 0, 0x7fffffff, -1}},
      {MPG123_ENC_SIGNED_32, bytesOf<int32_t>({MIN, 0, 0x7fffffff, -1}), {MIN, 0, 0x7fffffff, -1}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    const auto copy = getCopy(c.encoding);
    // Stops here on null, since the next step calls through the pointer.
    ASSERT_NE(copy, nullptr);
    // Mono into two destination channels, from offset 1 on.
    std::vector<int> left(5, 42), right(5, 42);
    int* dest[] = {left.data(), right.data()};
    copy(dest, 2, 1, c.source.data(), 1, 4);
    EXPECT_EQ(std::vector<int>(left.begin() + 1, left.end()), c.expected);
    EXPECT_EQ(right, left);
    // The slot before the offset keeps its filler value.
    EXPECT_EQ(left[0], 42);
  }
}

TEST(Copy, ConvertsFloatEncodingsToFloats) {
  struct Case {
    int encoding;
    std::vector<unsigned char> source;
  };
  const Case cases[] = {
      {MPG123_ENC_FLOAT_32, bytesOf<float>({-1.0f, 0.25f, 1.0f, FLT_MAX})},
      {MPG123_ENC_FLOAT_64, bytesOf<double>({-1.0, 0.25, 1.0, 1e300})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    std::vector<float> out(4);
    int* dest[] = {reinterpret_cast<int*>(out.data())};
    getCopy(c.encoding)(dest, 1, 0, c.source.data(), 1, 4);
    // 1e300 doesn't fit a float: it must come out as FLT_MAX, not infinity.
    EXPECT_EQ(out, (std::vector<float>{-1.0f, 0.25f, 1.0f, FLT_MAX}));
  }
}

// Two full-scale channels into one destination channel: the average, never wrapped around.
TEST(Copy, MixesStereoIntoOneChannelWithoutWrapping) {
  const int MIN = std::numeric_limits<int>::min();
  const int MAX = std::numeric_limits<int>::max();
  // Read in pairs. MAX and MIN sum to -1, whose half rounds towards zero to 0; likewise -3 and 0
  // give -1, not -2. Halving each sample before adding would fail: two MAX would give MAX - 1.
  const auto source = bytesOf<int32_t>({MAX, MAX, MIN, MIN, MAX, MIN, -3, 0, 3, 0});
  std::vector<int> mono(5);
  int* dest[] = {mono.data()};
  getCopy(MPG123_ENC_SIGNED_32)(dest, 1, 0, source.data(), 2, 5);
  EXPECT_EQ(mono, (std::vector<int>{MAX, MIN, 0, -1, 1}));

  const auto floats = bytesOf<float>({1.0f, 1.0f, -1.0f, 0.5f});
  std::vector<float> out(2);
  int* floatDest[] = {reinterpret_cast<int*>(out.data())};
  getCopy(MPG123_ENC_FLOAT_32)(floatDest, 1, 0, floats.data(), 2, 2);
  EXPECT_EQ(out, (std::vector<float>{1.0f, -0.25f}));
}

TEST(Copy, SpreadsSourceChannelsAndSkipsMissingDestinations) {
  const auto source = bytesOf<int16_t>({1, 2, 3, 4});
  std::vector<int> a(2), c(2);
  // Three destinations for two source channels: the null one is skipped, and the source channels
  // start over at the third.
  int* dest[] = {a.data(), nullptr, c.data()};
  getCopy(MPG123_ENC_SIGNED_16)(dest, 3, 0, source.data(), 2, 2);
  EXPECT_EQ(a, (std::vector<int>{1 << 16, 3 << 16}));  // channel 2 takes source channel 0
  EXPECT_EQ(c, a);

  // A count of zero or below writes nothing.
  std::vector<int> untouched(2, 7);
  int* one[] = {untouched.data()};
  getCopy(MPG123_ENC_SIGNED_16)(one, 1, 0, source.data(), 2, 0);
  getCopy(MPG123_ENC_SIGNED_16)(one, 1, 0, source.data(), 2, -5);
  EXPECT_EQ(untouched, (std::vector<int>{7, 7}));
}

// MPG123_ENC_ANY is a mask of many encodings, so it selects no single conversion.
TEST(Copy, RefusesOtherEncodings) {
  for (int encoding :
       std::initializer_list<int>{MPG123_ENC_SIGNED_24, MPG123_ENC_UNSIGNED_24, MPG123_ENC_ULAW_8,
                                  MPG123_ENC_ALAW_8, 0, MPG123_ENC_ANY})
    EXPECT_EQ(getCopy(encoding), nullptr) << encoding;
}

}  // namespace
}  // namespace mpg123
}  // namespace format
}  // namespace audio
}  // namespace orv
