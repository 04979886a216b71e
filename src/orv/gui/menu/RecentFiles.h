#pragma once

// The recent-files list: the tracks the user has left, newest first.

#include <cstdint>
#include <string>

#include "orv/gui/menu/RecentFiles.pb.h"
#include "orv/util/file/VirtualFile.pb.h"

namespace orv {
namespace gui {

// The order of the list: by timestamp, newest first.
struct CompareRecentFiles {
  bool operator()(const RecentFile& a, const RecentFile& b) const {
    return a.timestamp() > b.timestamp();
  }
};

// Records that `file` was left at `timestamp` (milliseconds since 1970), with `metadata` (a
// description of it as protobuf text): its entry, found by equality of the whole file, or a new
// one, gets the new values and moves to the front; the list is sorted newest first. A new entry
// is appended while the list holds fewer than max_files entries (at least one), else it
// replaces the last entry: the list never grows beyond max_files and is never shortened.
void addRecentFile(const util::file::VirtualFile& file, const std::string& metadata,
                   int64_t timestamp, RecentFiles* files);

}  // namespace gui
}  // namespace orv
