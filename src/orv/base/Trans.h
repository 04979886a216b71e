#pragma once

// A user-visible text. The program writes every text it shows in English, as a Trans, and a
// Trans converts to the text in the language of the program-wide settings, looked up in the
// built-in translation tables (orv/translation/TranslationTables.h). The language is read anew
// at every conversion; objects that keep converted texts on screen derive from
// orv::app::LanguageListener to convert them again when it changes.

#include <juce_core/juce_core.h>

#include <string>

#include "orv/base/Text.h"
#include "orv/base/Trans.pb.h"

namespace orv {

class Trans {
 public:
  // A text written in the code, with where it is written: Trans("Open...", __FILE__, __LINE__).
  // The file is kept from the root source directory on ("orv/base/Trans.cpp") when the path
  // holds "/src/orv/", and whole otherwise.
  Trans(const char* original, const char* file, int line);

  // A text made at run time; it translates exactly like the same text written in the code.
  explicit Trans(const std::string& text);

  Trans(const Trans&) = delete;
  Trans& operator=(const Trans&) = delete;

  // Sets the record's translation to its original. Every conversion starts with it.
  void registerTranslation() const;

  // The text in the current language: its translation when the language is one of the
  // translated ones and the table has the text, the English text otherwise (logged when the
  // table lacks it). Any thread may convert.
  operator juce::String() const;
  std::string toStdString() const;  // the same, as UTF-8

  // A copy of the text's record: original, file and line as built.
  TranslatedString record() const;

 private:
  // Guarded by the translation lock after construction.
  mutable TranslatedString string_;
};

// The buttons that every dialog shares.
extern const Trans t_OK;
extern const Trans t_CANCEL;

}  // namespace orv
