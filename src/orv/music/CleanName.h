#pragma once

// The name a track file is shown under in lists of files.

#include <juce_core/juce_core.h>

namespace orv {
namespace music {

// `name` without a trailing ".wav", ".mp3" or ".aif" (each dropped in turn, case-sensitive)
// and without a leading track number and the white space after it, when what stays is at
// least as long as what is dropped: "01 Intro.mp3" becomes "Intro", "1 A.wav" "1 A".
juce::String cleanName(const juce::String& name);

}  // namespace music
}  // namespace orv
