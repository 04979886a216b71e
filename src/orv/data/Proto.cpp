/*
 * Stores whole messages: the two shorter overloads only choose the record, by the message's full
 * type name and a virtual file, and hand over to the first.
 */
#include "orv/data/Proto.h"

#include <glog/logging.h>

namespace orv {
namespace data {

void setProto(const google::protobuf::Message& m, Data* data, Undoable undoable) {
  if (!data)
    return;
  // CopyFrom ends the program when the types differ, so this check must come first.
  if (data->getTypeName() != m.GetTypeName()) {
    LOG(ERROR) << "Tried to store a " << m.GetTypeName() << " in a record of type "
               << data->getTypeName();
    return;
  }
  Opener<> opener(data, undoable);
  opener->CopyFrom(m);
}

void setProto(const google::protobuf::Message& m, const util::file::VirtualFile& file,
              Undoable undoable) {
  setProto(m, getDC()->map()->getData(m.GetTypeName(), file), undoable);
}

void setProto(const google::protobuf::Message& m, Undoable undoable) {
  setProto(m, global(), undoable);
}

}  // namespace data
}  // namespace orv
