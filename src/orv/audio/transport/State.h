#pragma once

namespace orv {
namespace audio {
namespace transport {

// Whether the player's transport is playing. The player broadcasts it through the state
// broadcaster whenever playback starts or stops.
enum State {
  STOPPED = 0,
  RUNNING = 1,
};

}  // namespace transport
}  // namespace audio
}  // namespace orv
