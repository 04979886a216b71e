#pragma once

#include <juce_core/juce_core.h>

namespace orv {
namespace audio {
namespace util {

// The audio thread's word to the threads that share the processor with it (the fill thread)
// that playback is short of processor time. Every function is lock-free and allocates nothing,
// so the audio thread may call them.
namespace lateness {

// A block took the audio thread longer than the share of its playing time it may take.
void reportLateBlock() noexcept;

// Whether a late block was reported within the last `milliseconds`.
bool lateWithin(juce::uint32 milliseconds) noexcept;

// Every late block reported since the program started.
juce::uint32 lateBlocks() noexcept;

}  // namespace lateness

}  // namespace util
}  // namespace audio
}  // namespace orv
