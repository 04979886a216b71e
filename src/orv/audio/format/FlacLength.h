#pragma once

// The length a FLAC stream really decodes to. A FLAC file cut short on disk (a download or a
// copy that stopped) keeps the frame count of its STREAMINFO, and JUCE's reader believes it:
// the track would be as long as the header says, silent past the cut.

#include <juce_core/juce_core.h>

namespace orv {
namespace audio {
namespace format {

// The frames the FLAC stream from its position on decodes to whole, at most `claimed`: the end
// of its last complete frame, found by seeking with libFLAC, which decodes the frame it seeks
// into and checks its checksum. `claimed` when the stream holds them all, or when it is not a
// stream libFLAC can seek in. Puts the position back.
juce::int64 decodableFlacFrames(juce::InputStream& stream, juce::int64 claimed);

}  // namespace format
}  // namespace audio
}  // namespace orv
