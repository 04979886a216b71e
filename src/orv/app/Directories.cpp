#include "orv/app/Directories.h"

namespace orv {
namespace app {
namespace {

const char* const COMPANY_NAME = "Fenmorrow";
const char* const APPLICATION_NAME = "Dravonel";

}  // namespace

juce::File getCompanyDirectory() {
  return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
      .getChildFile(COMPANY_NAME);
}

juce::File getAppDirectory() { return getCompanyDirectory().getChildFile(APPLICATION_NAME); }

juce::File getAppFile(const juce::String& name) { return getAppDirectory().getChildFile(name); }

}  // namespace app
}  // namespace orv
