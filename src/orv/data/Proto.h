#pragma once

// Typed reading and writing of stored records. A record is found by its full type name and a
// virtual file; program-wide records are stored under global().

#include <google/protobuf/message.h>

#include "orv/data/Data.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataMap.h"
#include "orv/data/Global.h"
#include "orv/data/Opener.h"
#include "orv/data/Undoable.h"
#include "orv/util/file/VirtualFile.pb.h"

namespace orv {
namespace data {

// The record of T for `file`; null when T is not registered.
template <typename T>
Data* getData(const util::file::VirtualFile& file) {
  return getDC()->map()->getData(T::default_instance().GetTypeName(), file);
}

// A copy of the record's value; the default T when there is no record or it is not a T.
template <typename T>
T getProto(Data* data) {
  T value;
  if (data) {
    const Reader<T> reader(data);
    if (reader.get())
      value.CopyFrom(*reader);
  }
  return value;
}

template <typename T>
T getProto(const util::file::VirtualFile& file) {
  return getProto<T>(getData<T>(file));
}

// Replaces the record's value with a copy of `m` and reports the change, whether or not the
// value differs. Nothing happens without a record or when `m` is of another type.
void setProto(const google::protobuf::Message& m, Data* data, Undoable undoable);
void setProto(const google::protobuf::Message& m, const util::file::VirtualFile& file,
              Undoable undoable);
// The program-wide record.
void setProto(const google::protobuf::Message& m, Undoable undoable);

}  // namespace data
}  // namespace orv
