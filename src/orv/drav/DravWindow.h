#pragma once

#include "orv/app/Application.h"

namespace orv {
namespace drav {

// The program's only document window.
class DravWindow : public app::Window {
 public:
  DravWindow();
  ~DravWindow() override;

  void initialise() override;
};

}  // namespace drav
}  // namespace orv
