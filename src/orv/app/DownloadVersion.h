#pragma once

// The check for a newer version on the maker's web site: a "DownloadThread" fetches the
// version file, and the message thread offers to open the download page.

#include <juce_core/juce_core.h>

#include <functional>

namespace orv {
namespace util::net {
struct HttpReply;
}
namespace app {

// The running version.
extern const char* const RUNNING_VERSION;
// The automatic check's pause after a download was started, in milliseconds (one day).
const juce::int64 UPDATE_PAUSE_MS = 86400000;
// The bounds of the exchange with the site.
const int VERSION_TIMEOUT_MS = 2000;
const int VERSION_MAX_BYTES = 4096;

// What the version file told.
struct VersionFile {
  enum Outcome {
    NO_ANSWER,   // no file, an empty one or one that names no version
    UP_TO_DATE,  // it names a version that is not newer
    NEWER,       // it names a newer version: newVersion is offered
  };
  Outcome outcome = NO_ANSWER;
  juce::String newVersion;
};

// The most digits a part of a version has: a longer run from the site is no version, and
// would stretch the offer's dialog beyond the screen.
const int MAX_VERSION_PART_DIGITS = 9;

// A version as the site may write it: one to four dot-separated runs of one to
// MAX_VERSION_PART_DIGITS ASCII digits.
bool isVersion(const juce::String& token);
// Negative, 0 or positive as a is older than, the same as or newer than b; parts compare as
// numbers, a missing part counts 0. Both must be versions.
int compareVersions(const juce::String& a, const juce::String& b);

// The version file's text judged against `running`, with the log lines of each failure.
VersionFile readVersionFile(const juce::String& text, const juce::String& running);
// The same for the whole reply of the site: a reply that failed, or a file that is not UTF-8,
// names no version.
VersionFile readVersionReply(const util::net::HttpReply& reply, const juce::String& running);
// Fetches and judges the version file, within VERSION_TIMEOUT_MS and VERSION_MAX_BYTES; a stop
// request of the calling thread ends it at once.
VersionFile fetchVersionFile(const juce::String& running);

// The version file's address and the download page of `version`.
juce::String versionFileAddress();
juce::String downloadAddress(const juce::String& version);

// Whether the automatic check pauses at `now` after a download started at `lastDownload`
// (both wall-clock milliseconds).
bool isPaused(juce::int64 lastDownload, juce::int64 now);

// Asks whether to open the download page of `newVersion`; on OK opens it and, when it opened,
// stores the time (not undoably). Message thread.
void offerDownload(const juce::String& newVersion);

// Starts a check on the thread "DownloadThread", unless one is running; message thread. The
// automatic check (manual false) is skipped within UPDATE_PAUSE_MS of the last download
// started. The outcome arrives on the message thread: NEWER gives offerDownload, and `done`, when
// given, then gets the outcome. False when no check started.
using UpdateCheckDone = std::function<void(VersionFile::Outcome)>;
bool startUpdateCheck(bool manual, UpdateCheckDone done = {});
// The check at start-up: startUpdateCheck(false) when the user allows automatic checks
// (GuiSettings.auto_check_for_updates).
bool startAutomaticUpdateCheck();
// Whether a check started by startUpdateCheck is still fetching.
bool isUpdateCheckRunning();
// Stops a check still running and drops its outcome; at quit. Message thread.
void stopUpdateCheck();

}  // namespace app
}  // namespace orv
