#pragma once

// A fresh record store for each test: the store of the test before is gone with every record
// and registered type, and so are the application directory and the record files in it.

#include "orv/app/Directories.h"
#include "orv/data/DataCenter.h"
#include "orv/drav/Hooks.h"

namespace orv {
namespace test {

// Drops the record store and the application directory; the next use of the store builds an
// empty one, with no types registered.
inline void freshStore() {
  data::deleteDC();
  app::getAppDirectory().deleteRecursively();
}

// A fresh store with the program's own record types registered, as the program starts it.
inline void freshProgramStore() {
  freshStore();
  drav::initialize(nullptr);
}

}  // namespace test
}  // namespace orv
