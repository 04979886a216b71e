#include <glog/logging.h>
#include <signal.h>

#include <string>
#include <vector>

#include "orv/app/Application.h"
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

// Without a display the window can't be made: says so in one line.
bool displayCanBeOpened() {
  if (orv::app::canOpenDisplay())
    return true;
  LOG(ERROR) << "Can't open the display " << orv::app::displayName()
             << ": Dravonel needs an X display (is DISPLAY set, and its server running?)";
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
  ignoreSignalsOfFailedWrites();
  // glog writes to the temporary directory until it is told otherwise.
  orv::drav::DravWindow::setUpLogFiles();
  google::InitGoogleLogging("Dravonel");

  const juce::String path =
      argc > 1 ? orv::app::absolutePath(orv::toJuce(argv[1])) : juce::String();
  switch (orv::app::HandOver::claim(orv::app::getAppDirectory(), path)) {
    case orv::app::HandOver::HANDED_OVER: return 0;
    case orv::app::HandOver::NO_ANSWER:
      LOG(ERROR) << "The running Dravonel did not answer";
      return 1;
    case orv::app::HandOver::REFUSED:
      LOG(ERROR) << "Dravonel runs already on this data directory and can't be reached";
      return 1;
    case orv::app::HandOver::RUN: break;
  }
  if (!displayCanBeOpened()) {
    orv::app::HandOver::stopListening();
    return 1;
  }
  orv::drav::DravWindow::clearOldLogFiles();
  // JUCE reads its arguments as UTF-8 and walks past the end of malformed bytes: it gets them as
  // toJuce keeps them, each stray byte a stand-in that well-formed text can hold.
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i)
    arguments.push_back(orv::toJuce(argv[i]).toStdString());
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments)
    pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
  const int result = juce::JUCEApplicationBase::main(argc, pointers.data());
  orv::app::HandOver::stopListening();
  return result;
}
