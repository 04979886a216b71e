#include "orv/app/DownloadVersion.h"

#include <glog/logging.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

#include "orv/app/AppSettings.pb.h"
#include "orv/app/Site.h"
#include "orv/base/Trans.h"
#include "orv/data/Proto.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/drav/callbacks/Launch.h"
#include "orv/gui/Dialog.h"
#include "orv/util/net/HttpGet.h"

namespace orv {
namespace app {

const char* const RUNNING_VERSION = "8.1.1";

namespace {

const char* const NAME = "Dravonel";
const char* const VERSION_FILE = "currentversion/";
const int STOP_WAIT_MS = 3000;

const Trans t_NEW_VERSION("A new version of Dravonel, %s, is available.", __FILE__, __LINE__);
const Trans t_LIKE_TO_DOWNLOAD("Would you like to download it?", __FILE__, __LINE__);
const Trans t_DOWNLOAD_AND_QUIT("Download new version and quit this older one.", __FILE__,
                                __LINE__);
const Trans t_RUN_THIS_OLDER_VERSION("Run this older version (%s).", __FILE__, __LINE__);
const Trans t_COULDNT_UPDATE("Couldn't update to version %s", __FILE__, __LINE__);
const Trans t_CLICK_TO_CONTINUE("Click to continue.", __FILE__, __LINE__);

juce::int64 now() { return juce::Time::currentTimeMillis(); }

class DownloadThread : public juce::Thread {
 public:
  explicit DownloadThread(const juce::String& version)
      : juce::Thread("DownloadThread"), version_(version) {}
  ~DownloadThread() override { stopThread(STOP_WAIT_MS); }

  // Receives the outcome on this thread, unless it was asked to stop.
  std::function<void(const VersionFile&)> done;

  void run() override {
    const VersionFile file = fetchVersionFile(version_);
    if (!threadShouldExit() && done)
      done(file);
  }

 private:
  const juce::String version_;
};

// The check now running or last run, and the number of the last one started: an outcome
// arriving for an earlier number is dropped. Message thread only.
std::unique_ptr<DownloadThread> check;
int checkNumber = 0;
// Whether the check started last has yet to deliver its outcome, and those that asked while it
// had not: each gets the outcome too.
bool outcomePending = false;
std::vector<UpdateCheckDone> waiting;

}  // namespace

juce::String versionFileAddress() { return getWebSite().base() + VERSION_FILE; }

juce::String downloadAddress(const juce::String& version) {
  return getWebSite().base() + NAME + "." + version;
}

VersionFile fetchVersionFile(const juce::String& running) {
  const WebSite site = getWebSite();
  util::net::HttpRequest request;
  request.host = site.host;
  request.port = site.port;
  request.path = "/dravonel/" + juce::String(VERSION_FILE);
  request.totalTimeoutMs = VERSION_TIMEOUT_MS;
  request.maxReplyBytes = VERSION_MAX_BYTES;
  const util::net::HttpReply reply = util::net::httpGet(request);
  if (juce::Thread::currentThreadShouldExit())
    return {};
  if (!reply.ok())
    LOG(WARNING) << "Version file " << versionFileAddress() << ": " << reply.error;
  return readVersionReply(reply, running);
}

bool isPaused(juce::int64 lastDownload, juce::int64 time) {
  return time - lastDownload <= UPDATE_PAUSE_MS;
}

void offerDownload(const juce::String& newVersion) {
  juce::LookAndFeel::getDefaultLookAndFeel().setUsingNativeAlertWindows(true);
  auto& dialogs = gui::dialog::dialogs();
  const juce::String title = juce::String(t_NEW_VERSION).replace("%s", newVersion);
  if (!dialogs.ask(juce::MessageBoxIconType::WarningIcon, title,
                   title + juce::String(t_LIKE_TO_DOWNLOAD), t_DOWNLOAD_AND_QUIT,
                   juce::String(t_RUN_THIS_OLDER_VERSION).replace("%s", RUNNING_VERSION))) {
    LOG(INFO) << "New version download cancelled";
    return;
  }
  drav::callbacks::openWithDesktop(downloadAddress(newVersion), [newVersion](bool opened) {
    if (!opened) {
      gui::dialog::dialogs().showAlert({juce::MessageBoxIconType::WarningIcon,
                                        juce::String(t_COULDNT_UPDATE).replace("%s", newVersion),
                                        {},
                                        t_CLICK_TO_CONTINUE});
      return;
    }
    // Not undoable: an undo must not bring back the offer at the next start.
    AppSettings settings = data::getProto<AppSettings>(data::global());
    settings.set_last_update_finished(now());
    data::setProto(settings, data::NOT_UNDOABLE);
  });
}

bool startUpdateCheck(bool manual, UpdateCheckDone done) {
  if (outcomePending) {
    // The user who asks must hear the outcome of the check that runs already.
    if (manual && done) {
      LOG(INFO) << "An update check is still running: its outcome is reported";
      waiting.push_back(std::move(done));
      return true;
    }
    LOG(WARNING) << "An update check is still running";
    return false;
  }
  // The last check has delivered its outcome; its thread is ending, if it has not ended.
  if (check)
    check->stopThread(STOP_WAIT_MS);
  if (!manual &&
      isPaused(data::getProto<AppSettings>(data::global()).last_update_finished(), now())) {
    LOG(INFO) << "Current: " << RUNNING_VERSION << " new: ";
    return false;
  }
  check = std::make_unique<DownloadThread>(RUNNING_VERSION);
  const int number = ++checkNumber;
  check->done = [number, done](const VersionFile& file) {
    juce::MessageManager::callAsync([number, done, file] {
      if (number != checkNumber)
        return;
      outcomePending = false;
      if (file.outcome == VersionFile::NEWER)
        offerDownload(file.newVersion);
      if (done)
        done(file.outcome);
      for (const auto& waiter : std::exchange(waiting, {}))
        waiter(file.outcome);
    });
  };
  if (!check->startThread()) {
    LOG(ERROR) << "Couldn't start the update check";
    check.reset();
    return false;
  }
  outcomePending = true;
  return true;
}

bool startAutomaticUpdateCheck() {
  return data::getProto<drav::GuiSettings>(data::global()).auto_check_for_updates() &&
         startUpdateCheck(false);
}

bool isUpdateCheckRunning() { return check && check->isThreadRunning(); }

void stopUpdateCheck() {
  ++checkNumber;
  outcomePending = false;
  waiting.clear();
  check.reset();
}

}  // namespace app
}  // namespace orv
