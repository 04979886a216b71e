#include "orv/base/Trans.h"

#include <string>

#include "orv/translation/TranslationTables.h"

namespace orv {

// Every dialog's buttons; the translation tables give these lines as where they are written.
const Trans t_OK("OK", __FILE__, __LINE__);
const Trans t_CANCEL("Cancel", __FILE__, __LINE__);

namespace {

// The path from the root source directory on: ".../src/orv/base/Trans.cpp" becomes
// "orv/base/Trans.cpp". A path outside any "src/orv" tree stays whole.
std::string sourcePath(const char* file) {
  const std::string path = file ? file : "";
  const auto root = path.rfind("/src/orv/");
  return root == std::string::npos ? path : path.substr(root + std::string("/src/").size());
}

}  // namespace

Trans::Trans(const char* original, const char* file, int line) {
  string_.set_original(original ? original : "");
  string_.set_file(sourcePath(file));
  string_.set_line(static_cast<unsigned>(line));
  registerTranslation();
}

Trans::Trans(const std::string& text) {
  string_.set_original(text);
  registerTranslation();
}

void Trans::registerTranslation() const {
  // Conversions of one shared text may run on several threads at once.
  const juce::ScopedLock sl(translation::lock());
  string_.set_translation(string_.original());
}

TranslatedString Trans::record() const {
  const juce::ScopedLock sl(translation::lock());
  return string_;
}

std::string Trans::toStdString() const {
  const juce::ScopedLock sl(translation::lock());
  registerTranslation();
  return translation::translate(string_);
}

Trans::operator juce::String() const {
  const std::string text = toStdString();
  return toJuce(text);
}

}  // namespace orv
