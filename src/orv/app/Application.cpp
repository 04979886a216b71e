#include "orv/app/Application.h"

#include <glog/logging.h>

#include "orv/util/thread/Trash.h"

namespace orv {
namespace app {
namespace {

juce::String applicationName;

}  // namespace

const juce::String& getApplicationName() { return applicationName; }

GenericApplication::GenericApplication(Hook initializer, Hook shutdowner)
    : initializer_(initializer), shutdowner_(shutdowner) {}

GenericApplication::~GenericApplication() = default;

void GenericApplication::initialise(const juce::String& commandLine) {
  applicationName = "Dravonel";
  if (initializer_)
    initializer_(this);
  window_.reset(createWindow());
  window_->initialise();
  LOG(INFO) << applicationName << ": initialise finished.";
}

void GenericApplication::shutdown() {
  if (window_) {
    window_->shutdown();
    window_.reset();
  }
  util::thread::trash::waitForAllThreadsToExit(1000);
  if (shutdowner_)
    shutdowner_(this);
  LOG(INFO) << applicationName << ": shutdown finished.";
}

const juce::String GenericApplication::getApplicationName() { return "Dravonel"; }

const juce::String GenericApplication::getApplicationVersion() { return "8.1.1"; }

bool GenericApplication::moreThanOneInstanceAllowed() { return false; }

void GenericApplication::anotherInstanceStarted(const juce::String& commandLine) {
  if (window_)
    window_->anotherInstanceStarted(commandLine);
}

void GenericApplication::systemRequestedQuit() {
  if (window_)
    window_->systemRequestedQuit();
  else
    quit();
}

}  // namespace app
}  // namespace orv
