#pragma once

// Deleting a folder with everything in it, or nothing at all.

#include <juce_core/juce_core.h>

namespace orv {
namespace util {
namespace file {

// Deletes `directory` and everything in it; links inside are deleted, never followed. It is
// first moved aside (to a hidden sibling), so that nothing is written into it meanwhile; then
// every entry in it is tried: an entry that its folder lets be renamed can be deleted as well,
// whatever stands in the way (permissions, an immutable or append-only file, a mount point).
// Only when every entry passes is anything deleted. On any failure the folder is moved back,
// and false is returned with the system's reason in `reason` (when not null). A folder that is
// not there is deleted already.
bool deleteWhole(const juce::File& directory, juce::String* reason = nullptr);

}  // namespace file
}  // namespace util
}  // namespace orv
