#pragma once

// The temporary files of the writes that replace a file in one step (records, caches, settings
// archives, exported audio): each is written beside its target and then renamed over it. A
// process killed in the middle leaves its temporary behind; these are found by their names and
// by what the system says of them, and only they are ever removed.

#include <juce_core/juce_core.h>

#include <functional>

namespace orv {
namespace util {
namespace file {

// A hidden sibling of `target` that no other write uses: ".<name>.tmp-<host>-<process>-<count>",
// with this computer's name, this process's id and a count of this process's temporaries.
juce::File temporaryFor(const juce::File& target);

// How long a temporary file must have stood unchanged before it counts as abandoned: far
// longer than any write takes. An export of hours of music writes its file all along.
constexpr int ABANDONED_AFTER_HOURS = 24;

// Whether `file` is a temporary file that this program made and that no write will finish: a
// regular file (not a link, a pipe or a folder), owned by this user, named by temporaryFor on
// this computer by a process that is not this one and no longer runs, and unchanged for
// ABANDONED_AFTER_HOURS. A file on a folder shared with other computers is theirs to remove.
bool isAbandonedTemporary(const juce::File& file);

// Deletes the abandoned temporary files in `directory`, and in the folders below it when
// `recursive` (links are not followed); returns how many. The listing stops early once
// `keepGoing`, when given, says false. Slow on a large folder: never on the message thread.
int removeAbandonedTemporaries(const juce::File& directory, bool recursive,
                               const std::function<bool()>& keepGoing = {});

}  // namespace file
}  // namespace util
}  // namespace orv
