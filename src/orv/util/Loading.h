#pragma once

namespace orv {
namespace util {

// Broadcast through the state broadcaster, under the message-manager lock, as a track switch
// starts loading the new track and once it is done.
enum Loading { NOT_LOADING = 0, LOADING = 1 };

}  // namespace util
}  // namespace orv
