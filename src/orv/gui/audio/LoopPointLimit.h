#pragma once

// The edits that add loop points (a paste, a click, the add command) ask here first, so that a
// track never keeps more loop points than its record is read back with.

namespace orv {
namespace gui {
namespace audio {

// Whether a track may keep `count` loop points. When it may not, the user is told, with the
// limit and the count, and the caller changes nothing. Any thread: the alert comes on the
// message thread.
bool loopPointsFit(int count);

}  // namespace audio
}  // namespace gui
}  // namespace orv
