/*
 * Turns the stored recent-files list into menu names, index for index, and tells equal names apart
 * by appending suffixes in rounds. Without a program the result is empty.
 */
#include "orv/gui/menu/RecentFilesStrategy.h"

#include <set>
#include <unordered_map>

#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/program/Program.h"

namespace orv {
namespace gui {
namespace {

// Bounds the loop when suffixes don't make the names differ; names may then still be equal.
const int MAX_ROUNDS = 5;

}  // namespace

std::vector<std::string> getRecentFileNames() {
  std::vector<std::string> names;
  if (!program::PROGRAM)
    return names;
  const RecentFilesStrategy& strategy = program::PROGRAM->recentFilesStrategy();
  const RecentFiles files = data::getProto<RecentFiles>(data::global());
  for (const RecentFile& file : files.file())
    names.push_back(strategy.getTitle(file));

  for (int round = 0; round < MAX_ROUNDS; ++round) {
    std::unordered_map<std::string, size_t> first;
    // One set serves all clashes of a round: names a, b, a, b give 0, 1, 2, 3, and only entry 0
    // gets isFirst, not entry 1.
    std::set<size_t> dupes;
    for (size_t i = 0; i < names.size(); ++i) {
      const auto inserted = first.emplace(names[i], i);
      if (!inserted.second) {
        dupes.insert(i);
        dupes.insert(inserted.first->second);
      }
    }
    if (dupes.empty())
      break;
    for (const size_t d : dupes)
      names[d] += strategy.getDupeSuffix(files.file(static_cast<int>(d)), d == *dupes.begin());
  }
  return names;
}

}  // namespace gui
}  // namespace orv
