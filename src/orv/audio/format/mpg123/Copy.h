#pragma once

// Conversion of interleaved decoder output into a reader's destination channels.

#include <juce_core/juce_core.h>

namespace orv {
namespace audio {
namespace format {
namespace mpg123 {

// Converts numFrames interleaved frames of sourceChannels samples into the destination
// channels, from position destOffset on. Integer encodings become full-scale 32-bit ints;
// floating-point encodings become floats written through the int pointers, as JUCE expects
// of a floating-point reader. A stereo source into one destination channel is mixed to its
// average; otherwise destination channel c takes source channel c modulo sourceChannels.
// Null destination channels are skipped.
using CopyFunction = void (*)(int* const* dest, int destChannels, juce::int64 destOffset,
                              const void* source, int sourceChannels, juce::int64 numFrames);

// The conversion for a libmpg123 output encoding, or null when the encoding is not supported.
CopyFunction getCopy(int encoding);

}  // namespace mpg123
}  // namespace format
}  // namespace audio
}  // namespace orv
