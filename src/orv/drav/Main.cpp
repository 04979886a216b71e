#include <glog/logging.h>

#include "orv/app/Application.h"
#include "orv/drav/DravWindow.h"
#include "orv/drav/Hooks.h"

namespace {

using DravonelApplication = orv::app::Application<orv::drav::DravWindow>;

}  // namespace

juce::JUCEApplicationBase* juce_CreateApplication() {
  auto* application = new DravonelApplication(&orv::drav::initialize, &orv::drav::shutdown);
  google::InitGoogleLogging("Dravonel");
  LOG(INFO) << "Logging initialized";
  return application;
}

// JUCE's standard entry: records the arguments, runs the message loop and deletes the
// application object at the end.
int main(int argc, char* argv[]) {
  juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
  return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
