/*
 * Turns the interleaved samples of a libmpg123 encoding into separate channels of 32-bit ints or
 * floats. getCopy picks an instantiation of Copy by encoding once, and the sample types then
 * settle which overloads of convert and average its loops use, so nothing tests the encoding per
 * sample. No state is kept between calls.
 */
#include "orv/audio/format/mpg123/Copy.h"

#include <mpg123.h>

#include <cfloat>
#include <cstdint>

namespace orv {
namespace audio {
namespace format {
namespace mpg123 {

namespace {

// Each conversion is written as arithmetic on values that fit, never as a shift of a
// negative number or a narrowing of an out-of-range value.
inline int32_t convert(uint8_t x) { return (int32_t(x) - 0x80) * 0x1000000; }
inline int32_t convert(int8_t x) { return int32_t(x) * 0x1000000; }
// Unsigned samples have their silence at mid-range: 0x8000 gives 0, 0 gives the lowest int32_t and
// 0xffff gives 0x7fff0000.
inline int32_t convert(uint16_t x) { return (int32_t(x) - 0x8000) * 0x10000; }
inline int32_t convert(int16_t x) { return int32_t(x) * 0x10000; }
// Subtracts in 64 bits, since the upper half of the unsigned range doesn't fit an int32_t until
// the bias is gone.
inline int32_t convert(uint32_t x) { return int32_t(int64_t(x) - 0x80000000LL); }
inline int32_t convert(int32_t x) { return x; }
inline float convert(float x) { return x; }
// Clamps first because casting a double beyond float's range is undefined; a NaN fails both
// comparisons and stays a NaN.
inline float convert(double x) {
  return x > FLT_MAX ? FLT_MAX : x < -FLT_MAX ? -FLT_MAX : float(x);
}

// Truncates towards zero like the integer division of the 33-bit sum.
inline int32_t average(int32_t a, int32_t b) { return int32_t((int64_t(a) + b) / 2); }
inline float average(float a, float b) { return (a + b) * 0.5f; }

template <typename Sample, typename Out>
struct Copy {
  static void copy(int* const* dest, int destChannels, juce::int64 destOffset, const void* source,
                   int sourceChannels, juce::int64 numFrames) {
    if (numFrames <= 0 || destChannels <= 0 || sourceChannels <= 0)
      return;

    auto in = static_cast<const Sample*>(source);
    if (destChannels == 1 && sourceChannels == 2) {
      if (auto out = reinterpret_cast<Out*>(dest[0])) {
        out += destOffset;
        // Samples are widened before they are averaged, which keeps the half: 16-bit 1 and 2
        // become 65536 and 131072, and average to 98304.
        for (juce::int64 i = 0; i < numFrames; ++i)
          out[i] = average(convert(in[2 * i]), convert(in[2 * i + 1]));
      }
      return;
    }

    for (int c = 0; c < destChannels; ++c) {
      if (auto out = reinterpret_cast<Out*>(dest[c])) {
        out += destOffset;
        // With a stereo source and three destinations the channels taken are 0, 1 and 0.
        auto from = in + c % sourceChannels;
        for (juce::int64 i = 0; i < numFrames; ++i)
          out[i] = convert(from[i * sourceChannels]);
      }
    }
  }
};

}  // namespace

// Matches the whole encoding value, so 24-bit output gets null and createReader refuses the
// stream. The output type must be float exactly where the reader reports floating-point data.
CopyFunction getCopy(int encoding) {
  switch (encoding) {
    case MPG123_ENC_UNSIGNED_8: return &Copy<uint8_t, int32_t>::copy;
    case MPG123_ENC_SIGNED_8: return &Copy<int8_t, int32_t>::copy;
    case MPG123_ENC_UNSIGNED_16: return &Copy<uint16_t, int32_t>::copy;
    case MPG123_ENC_SIGNED_16: return &Copy<int16_t, int32_t>::copy;
    case MPG123_ENC_UNSIGNED_32: return &Copy<uint32_t, int32_t>::copy;
    case MPG123_ENC_SIGNED_32: return &Copy<int32_t, int32_t>::copy;
    case MPG123_ENC_FLOAT_32: return &Copy<float, float>::copy;
    case MPG123_ENC_FLOAT_64: return &Copy<double, float>::copy;
    default: return nullptr;
  }
}

}  // namespace mpg123
}  // namespace format
}  // namespace audio
}  // namespace orv
