// The application object's answer to a quit request while a dialog is up: the quit waits for
// the dialog, which comes to the front, and the bell tells the user so.

#include <gtest/gtest.h>

#include "Harness.h"
#include "orv/app/Application.h"
#include "orv/gui/DialogLocker.h"
#include "orv/gui/LookAndFeel.h"

namespace orv {
namespace test {
namespace {

class WindowlessApplication : public app::GenericApplication {
 public:
  WindowlessApplication() : GenericApplication(nullptr, nullptr) {}
  app::Window* createWindow() override { return nullptr; }
};

TEST(ApplicationTest, AQuitWhileADialogIsUpRingsAndBringsTheDialogForward) {
  ASSERT_TRUE(prepareXDisplay());
  LogCapture log;
  gui::LookAndFeel look;
  juce::LookAndFeel::setDefaultLookAndFeel(&look);
  WindowlessApplication application;
  gui::DialogLocker::getDisableBroadcaster()->addListener(&application);
  juce::Component dialog;
  dialog.setBounds(50, 50, 200, 100);
  dialog.addToDesktop(0);
  dialog.setVisible(true);
  dialog.enterModalState(false);
  {
    const gui::DialogLocker locker;
    ASSERT_TRUE(locker.holdsSlot());
    application.systemRequestedQuit();
    EXPECT_EQ(look.getAlertCount(), 1);
    EXPECT_TRUE(log.contains(google::GLOG_INFO, "Quit waits: a dialog is up."));
    EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    auto& desktop = juce::Desktop::getInstance();
    EXPECT_EQ(desktop.getComponent(desktop.getNumComponents() - 1), &dialog);
  }
  dialog.exitModalState(0);
  gui::DialogLocker::getDisableBroadcaster()->removeListener(&application);
  juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

}  // namespace
}  // namespace test
}  // namespace orv
