#pragma once

#include <juce_core/juce_core.h>

#include <memory>

#include "orv/app/Application.h"

namespace orv {
namespace drav {

// The program's only document window.
class DravWindow : public app::Window {
 public:
  DravWindow();
  ~DravWindow() override;

  // Puts the window on the desktop once it is set up, shows it and starts the threads that
  // deliver and write changed records.
  void initialise() override;
  // Stops those threads; the changes they leave are delivered and written by the shutdown hook.
  void shutdown() override;

 private:
  std::unique_ptr<juce::Thread> updateDataThread_;
  std::unique_ptr<juce::Thread> writeDataThread_;
};

}  // namespace drav
}  // namespace orv
