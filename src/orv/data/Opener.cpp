#include "orv/data/Opener.h"

#include <glog/logging.h>

namespace orv {
namespace data {
namespace detail {

void closeOpener(Data* data, const google::protobuf::Message& before, Undoable undoable) {
  if (data->isEmpty()) {
    LOG(ERROR) << "Opening empty data " << data->getTypeName();
    return;
  }
  if (undoable == UNDOABLE)
    data->pushOnUndoStack(before);
  data->reportChange();
}

}  // namespace detail
}  // namespace data
}  // namespace orv
