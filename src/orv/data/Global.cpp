/*
 * Each function hands out a reference to its own constant static, so callers on several threads
 * share one object without copying.
 */
#include "orv/data/Global.h"

namespace orv {
namespace data {

const util::file::VirtualFile& global() {
  static const util::file::VirtualFile file = [] {
    util::file::VirtualFile f;
    f.set_type(util::file::VirtualFile::GLOBAL);
    return f;
  }();
  return file;
}

const util::file::VirtualFile& noData() {
  static const util::file::VirtualFile file;
  return file;
}

}  // namespace data
}  // namespace orv
