#include "orv/drav/DravWindow.h"

namespace orv {
namespace drav {

DravWindow::DravWindow()
    : app::Window("Dravonel 8", juce::Colours::lightgrey, juce::DocumentWindow::allButtons) {}

DravWindow::~DravWindow() = default;

void DravWindow::initialise() {
  setUsingNativeTitleBar(true);
  setResizable(true, false);
  centreWithSize(900, 600);
  setVisible(true);
}

}  // namespace drav
}  // namespace orv
