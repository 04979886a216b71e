#include "orv/drav/DravWindow.h"

#include "orv/drav/Hooks.h"
#include "orv/util/thread/Priority.h"

namespace orv {
namespace drav {
namespace {

const int RECORD_THREAD_PRIORITY = 4;
const int UPDATE_DATA_PERIOD = 51;
const int WRITE_DATA_PERIOD = 1003;
const int STOP_TIMEOUT = 2500;

// Calls its function again and again; the result says what comes next: -2 stop, -4 wait one
// period, any other negative value wait until notified, else wait that many milliseconds.
class RecordThread : public juce::Thread {
 public:
  RecordThread(const juce::String& name, int (*function)(juce::Thread*), int period)
      : juce::Thread(name), function_(function), period_(period) {}
  ~RecordThread() override { stopThread(STOP_TIMEOUT); }

  void run() override {
    while (!threadShouldExit()) {
      const int result = function_(this);
      if (result == -2)
        return;
      wait(result == -4 ? period_ : result);
    }
  }

 private:
  int (*const function_)(juce::Thread*);
  const int period_;
};

}  // namespace

DravWindow::DravWindow()
    : app::Window("Dravonel 8", juce::Colours::lightgrey, juce::DocumentWindow::allButtons),
      updateDataThread_(
          std::make_unique<RecordThread>("updateData", &updateData, UPDATE_DATA_PERIOD)),
      writeDataThread_(
          std::make_unique<RecordThread>("writeData", &writeData, WRITE_DATA_PERIOD)) {}

DravWindow::~DravWindow() = default;

void DravWindow::initialise() {
  setUsingNativeTitleBar(true);
  setResizable(true, false);
  centreWithSize(900, 600);
  setVisible(true);

  const auto priority = util::thread::toJucePriority(RECORD_THREAD_PRIORITY);
  updateDataThread_->startThread(priority);
  writeDataThread_->startThread(priority);
}

void DravWindow::shutdown() {
  updateDataThread_->stopThread(STOP_TIMEOUT);
  writeDataThread_->stopThread(STOP_TIMEOUT);
}

}  // namespace drav
}  // namespace orv
