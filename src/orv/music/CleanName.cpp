/*
 * Trims a file name in two passes, first the extensions and then a track number, which is cut only
 * if the indices found pass a final check.
 */
#include "orv/music/CleanName.h"

#include <cstring>

namespace orv {
namespace music {

juce::String cleanName(const juce::String& original) {
  juce::String name = original;
  for (const char* suffix : {".wav", ".mp3", ".aif"})
    if (name.endsWith(suffix))
      name = name.dropLastCharacters(static_cast<int>(strlen(suffix)));

  const int length = name.length();
  int i = 0;
  while (i < length && juce::CharacterFunctions::isWhitespace(name[i]))
    ++i;
  while (i < length && name[i] < 256 && juce::CharacterFunctions::isDigit(name[i]))
    ++i;
  int j = i;
  while (j < length && juce::CharacterFunctions::isWhitespace(name[j]))
    ++j;
  // "01Intro" keeps its number, as j equals i.
  if (j > i && j <= length / 2)
    name = name.substring(j);
  return name;
}

}  // namespace music
}  // namespace orv
