#include "orv/app/Directories.h"

#include <cstdlib>

#include "orv/base/Text.h"

namespace orv {
namespace app {
namespace {

const char* const COMPANY_NAME = "Fenmorrow";
const char* const APPLICATION_NAME = "Dravonel";

}  // namespace

juce::File getConfigDirectory() {
  // JUCE looks for XDG_CONFIG_HOME in user-dirs.dirs, where it never stands, and falls back on
  // ~/.config. A relative or empty value is to be ignored.
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome && configHome[0] == '/')
    return juce::File(toJuce(configHome));
  return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
}

juce::File getCompanyDirectory() { return getConfigDirectory().getChildFile(COMPANY_NAME); }

juce::File getAppDirectory() { return getCompanyDirectory().getChildFile(APPLICATION_NAME); }

SettingsCopy copyEarlierSettings() {
  SettingsCopy copy;
  copy.to = getAppDirectory();
  copy.from = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                  .getChildFile(COMPANY_NAME)
                  .getChildFile(APPLICATION_NAME);
  if (copy.to == copy.from || copy.to.exists() || !copy.from.isDirectory())
    return copy;
  // Copied beside the target and renamed into place, so that a copy broken off leaves no
  // half-filled settings folder behind; a launch at the same moment may win the rename.
  const juce::File partial = copy.to.getSiblingFile(copy.to.getFileName() + ".copying." +
                                                    juce::String(juce::Random().nextInt64()));
  copy.outcome = copy.to.getParentDirectory().createDirectory().wasOk() &&
                         copy.from.copyDirectoryTo(partial) && partial.moveFileTo(copy.to)
                     ? SettingsCopy::COPIED
                     : SettingsCopy::FAILED;
  partial.deleteRecursively();
  if (copy.outcome == SettingsCopy::FAILED && copy.to.isDirectory())
    copy.outcome = SettingsCopy::NOTHING;
  return copy;
}

juce::File getAppFile(const juce::String& name) { return getAppDirectory().getChildFile(name); }

}  // namespace app
}  // namespace orv
