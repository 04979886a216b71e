/*
 * Ends an opener's life: the undo step is taken before the change is reported, and an empty record
 * gets neither, only a log line.
 */
#include "orv/data/Opener.h"

#include <glog/logging.h>

namespace orv {
namespace data {
namespace detail {

bool closeOpener(Data* data, const google::protobuf::Message& before, Undoable undoable) {
  if (data->isEmpty()) {
    LOG(ERROR) << "Opening empty data " << data->getTypeName();
    return false;
  }
  const bool pushed = undoable == UNDOABLE && data->pushOnUndoStack(before);
  data->reportChange();
  return pushed;
}

}  // namespace detail
}  // namespace data
}  // namespace orv
