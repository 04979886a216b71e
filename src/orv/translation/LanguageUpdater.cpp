/*
 * Carries the language of the settings record to setLanguage(), first through initialiseLate() at
 * construction, then at each later delivery.
 */
#include "orv/translation/LanguageUpdater.h"

#include "orv/translation/TranslationTables.h"

namespace orv {
namespace translation {

LanguageUpdater::LanguageUpdater() { initialiseLate(); }

LanguageUpdater::~LanguageUpdater() = default;

void LanguageUpdater::operator()(const app::AppSettings& settings) {
  setLanguage(settings.language());
}

}  // namespace translation
}  // namespace orv
