#pragma once

// The five built-in translation tables and the lookup of a text in them, and the current
// language.
//
// Each table is an orv.TranslatedStrings record in text form, compiled in as a named
// resource; each becomes a map from lookup key (the English text, "###" and the hint) to the
// translated text. The maps are built together on the first conversion in a language other
// than English and live until the process exits.
//
// The translation lock serialises every conversion and the building of the tables. It comes
// before a record's lock in the lock order and is never taken inside one.

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orv/app/AppSettings.pb.h"
#include "orv/base/Trans.pb.h"
#include "orv/util/Broadcaster.h"

namespace orv {
namespace translation {

using Language = app::AppSettings::Language;

// From lookup key to translated text.
using StringMap = std::map<std::string, std::string>;
// One map per language, indexed by Language (DE, EN, ES, FR, ID); the English one stays null,
// since English texts are never looked up.
using Translations = std::vector<std::unique_ptr<StringMap>>;

// The translation lock: process-wide and re-entrant.
juce::CriticalSection& lock();

// The lookup key of a text: original, "###", hint.
std::string makeHash(const TranslatedString& string);

// The map of one table's text. A later entry with the same key replaces an earlier one; an
// entry without translation maps to the empty text. A text that doesn't parse is reported by
// the text reader and gives the entries read before the error.
std::unique_ptr<StringMap> makeStringMap(const std::string& table);

// The tables, built on the first call. Call with the translation lock held and keep the
// result only while holding it.
const Translations& getTranslations();

// `string`'s text in the current language: its original for EN and NONE; otherwise the
// table's translation, or the original when the table lacks it, which is logged as
// "Couldn't translate " and the original. Takes the translation lock.
std::string translate(const TranslatedString& string);

// The language of every conversion; EN until set.
Language getLanguage();

// Makes `language` the language of later conversions and of JUCE's own texts, then calls
// languageChanged() on every live orv::app::LanguageListener (also when the language is unchanged),
// on this thread. The owner of the program-wide orv.app.AppSettings record calls it with the
// record's language on binding and after every change of the record. Called on another thread than
// the message thread, hold the message-manager lock: listeners update their components.
void setLanguage(Language language);

// The texts without hint of `language`'s table in JUCE's translation format ("english" =
// "translated" lines), which setLanguage() gives JUCE for its own texts; empty for English.
juce::String juceMappings(Language language);

// What setLanguage() delivers the language through; each LanguageListener listens to it.
util::Broadcaster<Language>& languageBroadcaster();

// For tests: how often the tables have been built in this process, and dropping them so that
// the next conversion in a translated language builds them again.
int translationsBuildCount();
void deleteTranslations();

}  // namespace translation
}  // namespace orv
