// The application object's answer to a quit request while a dialog is up: the quit waits for
// the dialog, which comes to the front, and the bell tells the user so; and its shutdown, which
// stops the CD album lookups before the record store goes.

#include <gtest/gtest.h>

#include <atomic>

#include "Harness.h"
#include "orv/app/Application.h"
#include "orv/data/Proto.h"
#include "orv/gui/DialogLocker.h"
#include "orv/gui/LookAndFeel.h"
#include "orv/music/Metadata.pb.h"
#include "orv/music/MusicFileReader.h"
#include "orv/util/cd/CD.h"
#include "orv/util/cd/CDDB.h"
#include "orv/util/file/VirtualFile.h"
#include "support/audio/CddbTestServer.h"
#include "support/audio/DiscImages.h"
#include "support/store/FreshStore.h"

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

// The album lookups the shutdown hook, which tears the record store down, found running.
std::atomic<int> lookupsAtTheHook{-1};

class HookedApplication : public app::GenericApplication {
 public:
  HookedApplication()
      : GenericApplication(nullptr, [](app::GenericApplication*) {
          lookupsAtTheHook = music::runningAlbumLookups();
        }) {}
  app::Window* createWindow() override { return nullptr; }
};

TEST(ApplicationTest, TheShutdownStopsCdAlbumLookupsBeforeTheStoreGoes) {
  ASSERT_TRUE(prepareXDisplay());
  freshProgramStore();
  // A server that says nothing until the test is over.
  juce::WaitableEvent over(true);
  CddbTestServer server([&over](Session& session) {
    while (!over.wait(20) && !session.stopping()) {
    }
  });
  util::cd::CDDBServer address;
  address.host = "127.0.0.1";
  address.port = server.port();
  util::cd::setCDDBServer(address);
  const util::file::VirtualFile track = insertedTrack(makeDisc("lookup disc", {{true, 150}}), "1");
  { music::MusicFileReader opened(track); }
  ASSERT_TRUE(pumpUntil([&] { return server.connections() == 1; }));
  ASSERT_EQ(music::runningAlbumLookups(), 1);

  {
    HookedApplication application;
    const juce::uint32 began = juce::Time::getMillisecondCounter();
    application.shutdown();
    EXPECT_LT(juce::Time::getMillisecondCounter() - began,
              juce::uint32(music::ALBUM_LOOKUP_STOP_MS));
  }
  EXPECT_EQ(lookupsAtTheHook.load(), 0);
  over.signal();
  EXPECT_FALSE(data::getProto<music::Metadata>(track).has_album_title());
  util::cd::setDiscImages({});
  util::cd::setCDDBServer({});
  data::deleteDC();
}

}  // namespace
}  // namespace test
}  // namespace orv
