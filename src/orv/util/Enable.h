#pragma once

namespace orv {
namespace util {

// Broadcast by the dialog locker: DISABLE while a modal dialog is up, ENABLE when it closes.
enum Enable { DISABLE = 0, ENABLE = 1 };

}  // namespace util
}  // namespace orv
