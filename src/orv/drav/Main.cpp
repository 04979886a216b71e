#include <glog/logging.h>

#include "orv/app/Application.h"
#include "orv/app/Directories.h"
#include "orv/app/HandOver.h"
#include "orv/base/Text.h"
#include "orv/drav/DravWindow.h"
#include "orv/drav/Hooks.h"

namespace {

using DravonelApplication = orv::app::Application<orv::drav::DravWindow>;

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
    case orv::app::HandOver::RUN: break;
  }
  juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
  const int result = juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
  orv::app::HandOver::stopListening();
  return result;
}
