/*
 * Carries the program's window from start-up to quit: it builds the `Instance`, opens files handed
 * over by a second start of the program, and ends on a thread of its own. `nextFile_` and
 * `startupFinished_`, both under `lock_`, decide whether the start-up or the newcomer's call opens
 * a file. `startupDone_` holds the quit back until the start-up is through. The quit then stores
 * the play state, lets pending records drain, offers failed writes to the user and shuts the
 * instance down before the application is told to end.
 */
#include "orv/drav/DravWindow.h"

#include <glog/logging.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "orv/app/Directories.h"
#include "orv/app/WriteFailureAlert.h"
#include "orv/data/Copy.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/data/RecordFile.h"
#include "orv/drav/AboutWindow.h"
#include "orv/drav/Components.h"
#include "orv/drav/CurrentFile.h"
#include "orv/drav/Instance.h"
#include "orv/drav/LegacyDatabase.pb.h"
#include "orv/gui/GuiWriteable.h"
#include "orv/gui/WindowIcon.h"
#include "orv/music/MusicFileReader.h"
#include "orv/program/JuceModel.h"
#include "orv/util/MessageMaker.h"
#include "orv/util/Resources.h"
#include "orv/util/file/NativeFile.h"
#include "orv/util/thread/MessageLock.h"
#include "orv/widget/waveform/Waveform.h"

namespace orv {
namespace drav {
namespace {

// The quit's waits for records still to be delivered.
const int SHUTDOWN_PAUSE_MS = 50;
// Together with the pause above, pending records get at most 9 times 50 ms, or 450 ms.
const int MAX_PENDING_WAITS = 9;

// The sizes of the program's icon in the icon theme, each compiled in as "icon_<size>_png".
const int ICON_SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
const int STANDARD_ICON_SIZE = 32;

}  // namespace

// The quit needs its own thread because it waits for work done on the message thread, which could
// never run if that thread did the waiting.
class DravWindow::ShutdownThread : public juce::Thread {
 public:
  explicit ShutdownThread(DravWindow* window) : juce::Thread("Shutdown"), window_(window) {}
  // A negative timeout makes JUCE wait as long as it takes after asking the thread to exit, so
  // `run` can't outlive the window it uses.
  ~ShutdownThread() override { stopThread(-1); }
  void run() override { window_->runShutdown(this); }

 private:
  DravWindow* const window_;
};

DravWindow::DravWindow()
    : app::Window("Dravonel", juce::Colours::azure, juce::DocumentWindow::allButtons) {}

DravWindow::~DravWindow() {
  aboutWindow_.reset();
  // The thread is joined before the instance goes, since `runShutdown` uses the instance until
  // near its end.
  shutdownThread_.reset();
  instance_.reset();
}

// Runs once in a process, however many windows call `init`.
void DravWindow::setUpLogFiles() {
  static bool done = false;
  if (done)
    return;
  done = true;
  const juce::File directory = app::getAppDirectory();
  // The directory has to exist before the first line is logged: glog creates its files but not the
  // directory they go in.
  directory.createDirectory();
  // Indexed by glog's severity numbers, so the names must stay in that order, from 0 for INFO to 3
  // for FATAL.
  const char* const names[] = {"INFO", "WARNING", "ERROR", "FATAL"};
  for (int severity = google::GLOG_INFO; severity <= google::GLOG_FATAL; ++severity) {
    google::SetLogSymlink(severity, "");
    const juce::String base =
        directory.getChildFile(juce::String(names[severity]) + ".log.").getFullPathName();
    google::SetLogDestination(severity, base.toRawUTF8());
  }
}

void DravWindow::clearOldLogFiles() {
  static bool done = false;
  if (done)
    return;
  // The dot is part of the match: without it, process 23 would also keep the files of process 123.
  done = true;
  // glog names each file "<severity>.log.<date>-<time>.<process id>".
  const juce::String own = "." + juce::String(::getpid());
  const juce::File directory = app::getAppDirectory();
  for (const char* pattern : {"*.log.*", "il.*"}) {
    for (const auto& file : directory.findChildFiles(juce::File::findFiles, false, pattern))
      if (!file.getFileName().endsWith(own))
        file.deleteFile();
  }
}

void DravWindow::init() {
  setUpLogFiles();
  clearOldLogFiles();
}

// JUCE also calls this when the window leaves the desktop; there is no peer then, and nothing to
// give icons to.
void DravWindow::parentHierarchyChanged() {
  app::Window::parentHierarchyChanged();
  juce::ComponentPeer* peer = getPeer();
  if (!peer)
    return;
  // The sizes of the icon theme, drawn for each; JUCE's one image is the 32-pixel one.
  std::vector<juce::Image> icons;
  juce::Image standard;
  for (const int size : ICON_SIZES) {
    const std::string png = util::getNamedResource("icon_" + std::to_string(size) + "_png");
    const juce::Image icon = juce::ImageFileFormat::loadFrom(png.data(), png.size());
    if (!icon.isValid()) {
      // A size that can't be read is left out, and the others are still set.
      LOG(ERROR) << "Can't read the program's icon of " << size << " pixels";
      continue;
    }
    icons.push_back(icon);
    if (size == STANDARD_ICON_SIZE)
      standard = icon;
  }
  if (standard.isValid())
    peer->setIcon(standard);
  gui::writeWindowIcons(peer, icons);
}

// The old instance is destroyed before the new one is built, so the two never exist side by side.
// `instance_` is assigned before `init` runs, so `getMainComponent` can already reach the new
// instance from there.
void DravWindow::constructInstance() {
  instance_.reset();
  instance_ = std::make_unique<Instance>(this);
  instance_->init();
}

juce::Component* DravWindow::getMainComponent() {
  return instance_ && instance_->components_ ? instance_->components_->topComponent_.get()
                                             : nullptr;
}

void DravWindow::doStartup() {
  instance_->startup();
  juce::File next;
  {
    // Setting the flag and taking the file happen under one lock, so a file from
    // `anotherInstanceStarted` is opened by one side only: here if it came before this block,
    // there if it came after.
    const juce::ScopedLock sl(lock_);
    startupFinished_ = true;
    next = nextFile_;
  }
  if (next != juce::File())
    openFile(next);
  // Signalled after the file is opened, so that a quit waits for that too.
  startupDone_.signal();
}

void DravWindow::doShutdown() {
  if (instance_)
    instance_->shutdown();
}

void DravWindow::anotherInstanceStarted(const juce::String& commandLine) {
  // A quoted path loses its quotes here: "/music/a b.wav" with them becomes the plain path, spaces
  // kept. An empty command line just brings the window forward.
  const juce::String path = commandLine.trim().unquoted();
  if (path.isEmpty()) {
    toFront(true);
    return;
  }
  // A relative path would belong to the other process's working directory, which isn't known here.
  if (!path.startsWithChar('/')) {
    LOG(ERROR) << "Not an absolute path: " << path;
    return;
  }
  const juce::File file = util::file::absoluteFile(path);
  bool finished;
  {
    const juce::ScopedLock sl(lock_);
    nextFile_ = file;
    finished = startupFinished_;
  }
  // Before that the start-up opens it, after the last track.
  if (finished)
    openFile(file);
}

// Records and music take different ways: a "drav" file is merged into the program's data, anything
// else becomes the current track. Before the instance has its current file, nothing happens.
void DravWindow::openFile(const juce::File& file) {
  if (!instance_ || !instance_->currentFile_)
    return;
  if (file.hasFileExtension("drav"))
    openRecordFile(file);
  else
    instance_->currentFile_->setFile(file, true);
}

void DravWindow::openRecordFile(const juce::File& file) {
  std::string bytes;
  juce::String error;
  std::unique_ptr<google::protobuf::Message> record;
  // The size limit keeps a huge file from being read into memory. The type name found in the file
  // selects the message to parse into, through the registrar. A failed read and a failed parse
  // both leave `record` null.
  if (util::file::readFile(file, static_cast<size_t>(MAX_RECORD_FILE_BYTES), &bytes, &error))
    record = data::parseRecordFile(bytes, [](const std::string& typeName) {
      return data::getDC()->registrar()->makeMessage(typeName);
    });
  else
    LOG(ERROR) << error;
  if (!record) {
    LOG(ERROR) << "Couldn't read fenmorrow file " << file.getFullPathName();
    return;
  }
  // Only this one type is accepted, and it is stored in the global record as an undoable change;
  // any other is logged and dropped.
  if (record->GetTypeName() == LegacyDatabase::default_instance().GetTypeName())
    data::setProto(*record, data::global(), data::UNDOABLE);
  else
    LOG(ERROR) << "Database type" << record->GetTypeName();
}

void DravWindow::systemRequestedQuit() {
  // The exchange lets a single caller through, even when two requests come at once, so a second
  // thread is never started over the first.
  if (quitting_.exchange(true)) {
    LOG(INFO) << "Already quitting.";
    return;
  }
  LOG(INFO) << "Quit requested.";
  shutdownThread_ = std::make_unique<ShutdownThread>(this);
  shutdownThread_->startThread();
}

// The order matters: the play state is saved while the player still exists, and the records it
// changes get time to be delivered before the instance is shut down.
void DravWindow::runShutdown(juce::Thread* thread) {
  // A quit during the start-up waits for it: it starts the loopers and uses the window.
  if (!startupDone_.wait(STARTUP_WAIT_MS))
    LOG(ERROR) << "Start-up still running at quit.";
  if (instance_ && instance_->currentFile_)
    instance_->currentFile_->saveState();
  LOG(INFO) << "Dravonel: shutdown starting.";
  juce::Thread::sleep(SHUTDOWN_PAUSE_MS);
  {
    // A GUI write younger than the GUI pass's delay (a name just typed) is made now.
    const util::thread::MessageLock lock(thread);
    if (lock.lockWasGained())
      gui::GuiWriteable::writePending();
  }
  data::DataUpdater* updater = data::getDC()->updater();
  for (int waits = 0; updater->hasUpdates(); ++waits) {
    if (waits >= MAX_PENDING_WAITS) {
      LOG(ERROR) << "Data center shut down with updates pending.";
      break;
    }
    juce::Thread::sleep(SHUTDOWN_PAUSE_MS);
  }
  // Settings that still can't be written would be lost without a word: the user hears which,
  // and tries again or quits anyway, on the message thread.
  const auto asked = std::make_shared<juce::WaitableEvent>();
  juce::MessageManager::callAsync([asked] {
    app::writeBeforeQuit();
    asked->signal();
  });
  // Waits in short steps with no overall limit, since the user may take time to answer. The exit
  // check is what ends it when the window is destroyed first: the message thread may then be
  // waiting for this one and never reach the callback.
  while (!asked->wait(SHUTDOWN_PAUSE_MS) && !thread->threadShouldExit()) {
  }
  LOG(INFO) << "Juce: shutdown starting.";
  if (instance_)
    instance_->shutdown();
  // Posted last, as the application must end on the message thread and only after the instance is
  // shut down.
  juce::MessageManager::callAsync([] { juce::JUCEApplicationBase::quit(); });
}

// The window is built on first use and kept, since `stopAboutWindow` only fades it out; later
// calls fade the same one in again. Without a main component to place it on, nothing is shown.
void DravWindow::startAboutWindow() {
  if (!aboutWindow_) {
    juce::Component* main = getMainComponent();
    if (!main)
      return;
    aboutWindow_ = std::make_unique<AboutWindow>(this, main);
  }
  juce::Desktop::getInstance().getAnimator().fadeIn(aboutWindow_.get(), 1500);
}

void DravWindow::stopAboutWindow() {
  if (aboutWindow_)
    juce::Desktop::getInstance().getAnimator().fadeOut(aboutWindow_.get(), 750);
}

void DravWindow::paint(juce::Graphics& g) { g.fillAll(juce::Colours::lightgrey); }

void DravWindow::activeWindowStatusChanged() {
  // The window can change its active state before the model or the components exist, so each is
  // checked.
  if (program::MODEL) {
    program::MODEL->updateMenusAsync();
    program::MODEL->updateCommandStatesAsync();
  }
  if (instance_ && instance_->components_ && instance_->components_->waveform_)
    instance_->components_->waveform_->repaint();
}

// Only a restored window is redrawn; a minimised one has nothing to show.
void DravWindow::minimisationStateChanged(bool isNowMinimised) {
  if (!isNowMinimised && instance_ && instance_->components_ && instance_->components_->waveform_)
    instance_->components_->waveform_->repaint();
}

}  // namespace drav
}  // namespace orv
