/*
 * Turns texts into the current language. A conversion builds its key with makeHash() and looks it
 * up in tables that getTranslations() builds on demand, all under one re-entrant lock, so these
 * functions can nest. The current language sits outside that lock in an atomic. setLanguage()
 * stores it, gives JUCE the hintless texts and then broadcasts, in that order.
 */
#include "orv/translation/TranslationTables.h"

#include <glog/logging.h>

#include <atomic>

#include "orv/data/Copy.h"
#include "orv/util/Resources.h"

namespace orv {
namespace translation {
namespace {

// The table resources by Language value.
const char* const TABLES[] = {
    "deTranslatedStrings_def", "enTranslatedStrings_def", "esTranslatedStrings_def",
    "frTranslatedStrings_def", "idTranslatedStrings_def",
};
constexpr int TABLE_COUNT = static_cast<int>(sizeof(TABLES) / sizeof(TABLES[0]));
// Checks the count alone: the order of TABLES has to follow the Language values, because
// getTranslations() uses the value as the index.
static_assert(TABLE_COUNT == app::AppSettings::LAST + 1, "one table per language");

// Guarded by the translation lock.
std::unique_ptr<Translations>& translations() {
  static std::unique_ptr<Translations> tables;
  return tables;
}
int builds = 0;

std::atomic<int> currentLanguage{app::AppSettings::EN};

// A text as JUCE's translation files quote it.
juce::String quoted(const std::string& text) {
  return "\"" +
         juce::String::fromUTF8(text.c_str())
             .replace("\"", "\\\"")
             .replace("\n", "\\n")
             .replace("\r", "\\r")
             .replace("\t", "\\t") +
         "\"";
}

}  // namespace

juce::String juceMappings(Language language) {
  const juce::ScopedLock sl(lock());
  if (language == app::AppSettings::NONE || language == app::AppSettings::EN)
    return {};
  const Translations& tables = getTranslations();
  if (language < 0 || language >= static_cast<int>(tables.size()) || !tables[language])
    return {};
  juce::String mappings;
  const std::string noHint = "###";
  for (const auto& [key, translation] : *tables[language]) {
    // Only keys with an empty hint pass: "OK###" gives "OK", while "Open###menu" is skipped. The
    // size test also drops a bare "###", which would give JUCE an empty source text.
    if (translation.empty() || key.size() <= noHint.size() ||
        key.compare(key.size() - noHint.size(), noHint.size(), noHint) != 0)
      continue;
    mappings << quoted(key.substr(0, key.size() - noHint.size())) << " = " << quoted(translation)
             << "\n";
  }
  return mappings;
}

juce::CriticalSection& lock() {
  static juce::CriticalSection translationLock;
  return translationLock;
}

// Original "Open" with hint "menu" gives "Open###menu"; without a hint it gives "Open###".
std::string makeHash(const TranslatedString& string) {
  return string.original() + "###" + string.hint();
}

std::unique_ptr<StringMap> makeStringMap(const std::string& table) {
  TranslatedStrings strings;
  copy::copy(table, &strings);
  auto map = std::make_unique<StringMap>();
  for (const auto& entry : strings.str())
    (*map)[makeHash(entry)] = entry.translation();
  return map;
}

const Translations& getTranslations() {
  const juce::ScopedLock sl(lock());
  auto& tables = translations();
  if (!tables) {
    tables = std::make_unique<Translations>(TABLE_COUNT);
    for (int i = 0; i < TABLE_COUNT; ++i) {
      if (i != app::AppSettings::EN)
        (*tables)[i] = makeStringMap(util::getNamedResource(TABLES[i]));
    }
    ++builds;
  }
  return *tables;
}

std::string translate(const TranslatedString& string) {
  const juce::ScopedLock sl(lock());
  // Read once, so that the test for English and the lookup agree even if setLanguage() stores
  // another language meanwhile.
  const Language language = getLanguage();
  if (language == app::AppSettings::NONE || language == app::AppSettings::EN)
    return string.original();

  const Translations& tables = getTranslations();
  if (language >= 0 && language < static_cast<int>(tables.size()) && tables[language]) {
    const StringMap& map = *tables[language];
    const auto found = map.find(makeHash(string));
    if (found != map.end())
      return found->second;
  }
  LOG(ERROR) << "Couldn't translate " << string.original();
  return string.original();
}

Language getLanguage() { return static_cast<Language>(currentLanguage.load()); }

void setLanguage(Language language) {
  // Stored before the broadcast, so that listeners converting their texts during it already get
  // the new language.
  currentLanguage.store(language);
  // JUCE's own texts (its file chooser, alert buttons, the audio device selector) follow.
  const juce::String mappings = juceMappings(language);
  // JUCE takes ownership of the new object; nullptr removes the mappings, which brings back JUCE's
  // built-in texts.
  juce::LocalisedStrings::setCurrentMappings(
      mappings.isEmpty() ? nullptr : new juce::LocalisedStrings(mappings, false));
  languageBroadcaster().broadcast(language);
}

util::Broadcaster<Language>& languageBroadcaster() {
  static util::Broadcaster<Language> broadcaster;
  return broadcaster;
}

int translationsBuildCount() {
  const juce::ScopedLock sl(lock());
  return builds;
}

// Leaves any reference from getTranslations() dangling, hence the rule to keep one only under the
// lock. The build count is not reset, so the next build raises it further.
void deleteTranslations() {
  const juce::ScopedLock sl(lock());
  translations().reset();
}

}  // namespace translation
}  // namespace orv
