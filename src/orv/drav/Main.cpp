#include <glog/logging.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include <string>
#include <vector>

#include "orv/app/Application.h"
#include "orv/app/CommandLine.h"
#include "orv/app/Directories.h"
#include "orv/app/Display.h"
#include "orv/app/HandOver.h"
#include "orv/base/Text.h"
#include "orv/drav/DravWindow.h"
#include "orv/drav/Hooks.h"

namespace {

using DravonelApplication = orv::app::Application<orv::drav::DravWindow>;

// A write into a pipe or socket whose reader has gone (an ALSA output into a FIFO, a streaming
// set-up), or past the file-size limit (ulimit -f, a service's LimitFSIZE), is then an error of
// that write (EPIPE, EFBIG), which its owner reports, rather than a signal that ends the
// program with every pending edit. Set before any thread starts, so that every thread
// inherits it.
void ignoreSignalsOfFailedWrites() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

// The log goes to its files only: a normal start prints nothing on the terminal. A fatal error
// is still shown there, and GLOG_stderrthreshold (or GLOG_logtostderr) chooses otherwise.
void keepTheLogOffTheTerminal() {
  if (!std::getenv("GLOG_stderrthreshold"))
    FLAGS_stderrthreshold = google::GLOG_FATAL;
}

// A reason the program can't start, which the user who started it must see: into the log, and on
// the terminal when the log does not go there already.
void sayWhyItEnds(const std::string& reason) {
  LOG(ERROR) << reason;
  if (!FLAGS_logtostderr && !FLAGS_alsologtostderr && FLAGS_stderrthreshold > google::GLOG_ERROR)
    std::fprintf(stderr, "dravonel: %s\n", reason.c_str());
}

void logSettingsCopy(const orv::app::SettingsCopy& copy) {
  if (copy.outcome == orv::app::SettingsCopy::COPIED)
    LOG(INFO) << "Copied the settings from " << copy.from.getFullPathName() << " to "
              << copy.to.getFullPathName();
  else if (copy.outcome == orv::app::SettingsCopy::FAILED)
    LOG(ERROR) << "Couldn't copy the settings from " << copy.from.getFullPathName() << " to "
               << copy.to.getFullPathName();
}

// Without a display the window can't be made: says so in one line.
bool displayCanBeOpened() {
  if (orv::app::canOpenDisplay())
    return true;
  sayWhyItEnds("Can't open the display " + orv::app::displayName().toStdString() +
               ": Dravonel needs an X display (is DISPLAY set, and its server running?)");
  return false;
}

}  // namespace

juce::JUCEApplicationBase* juce_CreateApplication() {
  auto* application = new DravonelApplication(&orv::drav::initialize, &orv::drav::shutdown);
  LOG(INFO) << "Logging initialized";
  // JUCE's message manager exists now: later launches can be heard.
  orv::app::HandOver::startListening();
  return application;
}

// JUCE's standard entry, after the hand-over: a launch while another instance runs on the same
// data directory hands it its file and exits.
int main(int argc, char* argv[]) {
  const orv::app::CommandLine commandLine = orv::app::parseCommandLine(argc, argv);
  if (commandLine.action != orv::app::CommandLine::RUN)
    return orv::app::answerCommandLine(commandLine);
  ignoreSignalsOfFailedWrites();
  const orv::app::SettingsCopy copied = orv::app::copyEarlierSettings();
  // glog writes to the temporary directory until it is told otherwise.
  orv::drav::DravWindow::setUpLogFiles();
  keepTheLogOffTheTerminal();
  google::InitGoogleLogging("Dravonel");
  logSettingsCopy(copied);

  const juce::String path = orv::app::absolutePath(commandLine.file);
  switch (orv::app::HandOver::claim(orv::app::getAppDirectory(), path)) {
    case orv::app::HandOver::HANDED_OVER: return 0;
    case orv::app::HandOver::NO_ANSWER:
      sayWhyItEnds("The running Dravonel did not answer");
      return 1;
    case orv::app::HandOver::REFUSED:
      sayWhyItEnds("Dravonel runs already on this data directory and can't be reached");
      return 1;
    case orv::app::HandOver::RUN: break;
  }
  if (!displayCanBeOpened()) {
    orv::app::HandOver::stopListening();
    return 1;
  }
  orv::drav::DravWindow::clearOldLogFiles();
  // JUCE reads its arguments as UTF-8 and walks past the end of malformed bytes: it gets them as
  // toJuce keeps them, each stray byte a stand-in that well-formed text can hold. It gets the
  // file alone, without the options before it.
  std::vector<std::string> arguments{orv::toJuce(argv[0]).toStdString()};
  if (commandLine.file.isNotEmpty())
    arguments.push_back(commandLine.file.toStdString());
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments)
    pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
  const int result =
      juce::JUCEApplicationBase::main(static_cast<int>(arguments.size()), pointers.data());
  orv::app::HandOver::stopListening();
  return result;
}
