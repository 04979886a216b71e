#include "orv/gui/menu/RecentFiles.h"

#include <google/protobuf/util/message_differencer.h>

#include <algorithm>

namespace orv {
namespace gui {

void addRecentFile(const util::file::VirtualFile& file, const std::string& metadata,
                   int64_t timestamp, RecentFiles* files) {
  auto* entries = files->mutable_file();
  int index = 0;
  while (index < entries->size() &&
         !google::protobuf::util::MessageDifferencer::Equals(entries->Get(index).file(), file))
    ++index;
  // A new file takes a new entry while the list has room, else the last (the oldest) one's
  // place: a list longer than max_files (edited by hand) keeps its length.
  if (index == entries->size() && index >= std::max(1, files->max_files()))
    index = entries->size() - 1;
  RecentFile* entry = index < entries->size() ? entries->Mutable(index) : entries->Add();
  entry->set_timestamp(timestamp);
  *entry->mutable_file() = file;
  entry->set_metadata_string(metadata);

  // The entry goes first, so that it stays in front of entries stamped in the same
  // millisecond.
  std::rotate(entries->pointer_begin(), entries->pointer_begin() + index,
              entries->pointer_begin() + index + 1);
  std::stable_sort(
      entries->pointer_begin(), entries->pointer_end(),
      [](const RecentFile* a, const RecentFile* b) { return CompareRecentFiles()(*a, *b); });
}

}  // namespace gui
}  // namespace orv
