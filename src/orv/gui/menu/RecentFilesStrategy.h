#pragma once

// How the program names its recent files in the menus.

#include <string>
#include <vector>

#include "orv/gui/menu/RecentFiles.pb.h"

namespace orv {
namespace gui {

class RecentFilesStrategy {
 public:
  virtual ~RecentFilesStrategy() = default;

  // The menu text of an entry.
  virtual std::string getTitle(const RecentFile& file) const = 0;

  // The text appended to an entry whose name another entry has too; `isFirst` is true for the
  // first such entry of a round.
  virtual std::string getDupeSuffix(const RecentFile& file, bool isFirst) const = 0;

  // The command id of the first recent file: entry i is this id plus i.
  virtual int getRecentFileCommand() const = 0;
};

// One distinct name per entry of the stored recent-files list, in its order: each entry's
// title, with suffixes appended to the names that are still equal, for at most five rounds.
// Uses the program's strategy; message thread.
std::vector<std::string> getRecentFileNames();

}  // namespace gui
}  // namespace orv
