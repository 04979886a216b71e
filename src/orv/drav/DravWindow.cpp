#include "orv/drav/DravWindow.h"

#include "orv/drav/Hooks.h"
#include "orv/music/MusicFileReader.h"
#include "orv/util/thread/Looper.h"
#include "orv/util/thread/Priority.h"

namespace orv {
namespace drav {
namespace {

const int RECORD_THREAD_PRIORITY = 4;
const int UPDATE_DATA_PERIOD = 51;
const int WRITE_DATA_PERIOD = 1003;

}  // namespace

DravWindow::DravWindow()
    : app::Window("Dravonel 8", juce::Colours::lightgrey, juce::DocumentWindow::allButtons),
      updateDataThread_(
          std::make_unique<util::thread::Looper>("updateData", &updateData, UPDATE_DATA_PERIOD)),
      writeDataThread_(
          std::make_unique<util::thread::Looper>("writeData", &writeData, WRITE_DATA_PERIOD)) {}

DravWindow::~DravWindow() = default;

void DravWindow::initialise() {
  // Each of these would rebuild a native window that is already on the desktop.
  setUsingNativeTitleBar(true);
  setResizable(true, false);
  centreWithSize(900, 600);
  addToDesktop();
  setVisible(true);

  const auto priority = util::thread::toJucePriority(RECORD_THREAD_PRIORITY);
  updateDataThread_->startThread(priority);
  writeDataThread_->startThread(priority);
}

void DravWindow::shutdown() {
  // Their albums would be stored after the record store is gone.
  music::stopAlbumLookups();
  updateDataThread_->stopThread(util::thread::Looper::STOP_TIMEOUT);
  writeDataThread_->stopThread(util::thread::Looper::STOP_TIMEOUT);
}

}  // namespace drav
}  // namespace orv
