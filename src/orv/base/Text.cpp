#include "orv/base/Text.h"

namespace orv {

juce::String fillPlaceholders(const juce::String& text, const juce::StringArray& arguments) {
  juce::String result = text;
  int from = 0;
  for (const auto& argument : arguments) {
    const int at = result.indexOf(from, "%s");
    if (at < 0)
      break;
    result = result.replaceSection(at, 2, argument);
    from = at + argument.length();
  }
  return result;
}

}  // namespace orv
