#include "orv/app/Application.h"

#include <glog/logging.h>

#include "orv/app/Display.h"
#include "orv/app/DownloadVersion.h"
#include "orv/app/HandOver.h"
#include "orv/audio/format/mpg123/Format.h"
#include "orv/gui/DialogLocker.h"
#include "orv/gui/GuiWriteable.h"
#include "orv/music/MusicFileReader.h"
#include "orv/program/JuceModel.h"
#include "orv/util/file/NativeFile.h"
#include "orv/util/thread/Callback.h"
#include "orv/util/thread/CallbackThread.h"
#include "orv/util/thread/MessageLock.h"
#include "orv/util/thread/Trash.h"

namespace orv {
namespace app {
namespace {

juce::String applicationName;

// On the 0 to 10 scale of the thread tables.
const int STARTUP_PRIORITY = 4;

}  // namespace

juce::String absolutePath(const juce::String& argument) {
  if (argument.isEmpty())
    return argument;
  // Not getChildFile: JUCE reads a name that starts with "~" as a path from the home directory.
  return util::file::absoluteFile(argument.startsWithChar('/')
                                      ? argument
                                      : juce::File::getCurrentWorkingDirectory().getFullPathName() +
                                            "/" + argument)
      .getFullPathName();
}

const juce::String& getApplicationName() { return applicationName; }

void Window::initialise() {
  queuedXEvents_ = std::make_unique<gui::QueuedXEvents>();
  dialogOwner_ = std::make_unique<gui::DialogOwner>();
  constructInstance();
  setMenuBar(program::MODEL);
  setUsingNativeTitleBar(true);
  if (juce::Component* main = getMainComponent())
    setContentNonOwned(main, false);
  // Shown by the start-up, once the last track is open.
  addToDesktop();
}

void Window::startup() {
  doStartup();
  const util::thread::MessageLock lock(juce::Thread::getCurrentThread());
  if (lock.lockWasGained())
    gui::GuiWriteable::setWriteableAll(true);
}

void Window::shutdown() {
  gui::GuiWriteable::setWriteableAll(false);
  setMenuBar(nullptr);
  doShutdown();
  dialogOwner_.reset();
  queuedXEvents_.reset();
}

GenericApplication::GenericApplication(Hook initializer, Hook shutdowner)
    : initializer_(initializer), shutdowner_(shutdowner) {}

GenericApplication::~GenericApplication() { window_.reset(); }

void GenericApplication::operator()(util::Enable value) { enable_ = value; }

void GenericApplication::initialise(const juce::String&) {
  applicationName = APPLICATION_NAME;
  audio::format::mpg123::initializeOnce();
  if (initializer_)
    initializer_(this);
  VLOG(1) << "Start-up: record types and data";
  window_.reset(createWindow());
  // The first window makes JUCE's desktop, which asks the system for its theme (under X without
  // a settings manager, by running gsettings and waiting for it).
  VLOG(1) << "Start-up: window made";
  window_->setApplication(this);
  window_->initialise();
  VLOG(1) << "Start-up: window initialised";
  watchDisplay([this] { displayLost(); });
  juce::LookAndFeel::getDefaultLookAndFeel().setUsingNativeAlertWindows(true);

  Window* window = window_.get();
  util::thread::runInNewThread("startup thread", STARTUP_PRIORITY,
                               util::thread::callback::make(window, &Window::startup));
  // The file of the first launch opens after the last track, like one handed over later.
  const juce::StringArray arguments = getCommandLineParameterArray();
  if (!arguments.isEmpty())
    window_->anotherInstanceStarted(absolutePath(arguments[0]));
  startAutomaticUpdateCheck();
  LOG(INFO) << applicationName << ": initialise finished.";
}

void GenericApplication::shutdown() {
  stopUpdateCheck();
  HandOver::stopListening();
  gui::endModal();
  // Threads that are still running (the start-up, a track opened from the recent files) use
  // the window and the instance: they go first, as far as they will.
  util::thread::trash::waitForAllThreadsToExit(THREAD_WAIT_MS);
  if (window_) {
    window_->shutdown();
    window_.reset();
  }
  util::thread::trash::waitForAllThreadsToExit(THREAD_WAIT_MS);
  // A CD's album arriving now would be stored into records that are going, or into a new store
  // made for it after them.
  music::stopAlbumLookups();
  if (shutdowner_)
    shutdowner_(this);
  LOG(INFO) << applicationName << ": shutdown finished.";
}

const juce::String GenericApplication::getApplicationName() { return APPLICATION_NAME; }

const juce::String GenericApplication::getApplicationVersion() { return APPLICATION_VERSION; }

bool GenericApplication::moreThanOneInstanceAllowed() { return true; }

void GenericApplication::anotherInstanceStarted(const juce::String& commandLine) {
  if (window_)
    window_->anotherInstanceStarted(commandLine);
}

void GenericApplication::displayLost() {
  // Quits as a quit asked for does, dialog or not: nobody can answer one any more.
  LOG(ERROR) << "Lost the connection to the display " << displayName()
             << ": storing the settings and quitting";
  setApplicationReturnValue(1);
  stopUpdateCheck();
  if (window_)
    window_->systemRequestedQuit();
  else
    quit();
}

void GenericApplication::systemRequestedQuit() {
  if (enable_.load() != util::ENABLE) {
    // The code that opened the dialog goes on with the window and the instance once it is
    // answered: the quit waits for it. The dialog comes to the front and the bell rings, so
    // that the user sees what holds the quit up.
    LOG(INFO) << "Quit waits: a dialog is up.";
    juce::ModalComponentManager::getInstance()->bringModalComponentsToFront();
    juce::LookAndFeel::getDefaultLookAndFeel().playAlertSound();
    return;
  }
  // A version offered from now on would come up in the middle of the quit.
  stopUpdateCheck();
  if (window_)
    window_->systemRequestedQuit();
  else
    quit();
}

}  // namespace app
}  // namespace orv
