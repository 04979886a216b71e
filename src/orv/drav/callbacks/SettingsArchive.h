#pragma once

// Settings archives as the settings export writes them: the maker's directory, with the
// program's data directory under "Dravonel/".

#include <juce_core/juce_core.h>

namespace orv {
namespace drav {
namespace callbacks {

// The limits of an archive that is taken in.
const int MAXIMUM_ARCHIVE_ENTRIES = 10000;
const juce::int64 MAXIMUM_ARCHIVE_BYTES = juce::int64(256) << 20;

// Unpacks the program's part of the settings archive `archive` into `staged`, the entries under
// `folder` + "/" without that prefix; entries outside it are skipped. An old `staged` is
// replaced. The whole archive is refused, and `staged` left absent, when it cannot be read,
// has more than MAXIMUM_ARCHIVE_ENTRIES entries, would unpack to more than
// MAXIMUM_ARCHIVE_BYTES or holds nothing of the program's; when any entry's name is absolute or
// holds a backslash or an empty, "." or ".." part; or when a program entry is a symbolic link.
// The files are written to a sibling directory first, which becomes `staged` only once
// everything is in it.
bool stageSettingsArchive(const juce::File& archive, const juce::String& folder,
                          const juce::File& staged);

}  // namespace callbacks
}  // namespace drav
}  // namespace orv
