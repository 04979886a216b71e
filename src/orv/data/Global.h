#pragma once

#include "orv/util/file/VirtualFile.pb.h"

namespace orv {
namespace data {

// The program-wide virtual file: its only field is type GLOBAL. Every program-wide record is
// stored under it. Built on first use.
const util::file::VirtualFile& global();

// The empty virtual file (type NONE, nothing set): no current file. Built on first use.
const util::file::VirtualFile& noData();

}  // namespace data
}  // namespace orv
