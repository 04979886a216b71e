// Texts converted through the built-in tables: every entry of every table, texts the tables
// lack, English and no language, the one-time building of the tables under racing threads,
// and where a text written in the code says it is written.

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "orv/base/Text.h"
#include "orv/base/Trans.h"
#include "orv/translation/TranslationTables.h"
#include "orv/util/Resources.h"

namespace orv {
namespace {

using app::AppSettings;
using translation::setLanguage;

// Parses a built-in table by its resource name. A failed parse is reported without ending the
// test, since googletest's ASSERT macros can't be used in a function that returns a value. The
// caller then gets whatever was read, so it has to check the size itself.
TranslatedStrings table(const std::string& resource) {
  TranslatedStrings strings;
  EXPECT_TRUE(
      google::protobuf::TextFormat::ParseFromString(util::getNamedResource(resource), &strings))
      << resource;
  return strings;
}

class TransTest : public ::testing::Test {
 protected:
  // The language is shared by the whole process. Resetting it in the destructor also covers a test
  // that an ASSERT ends early, so German or French doesn't leak into the next one.
  ~TransTest() override { setLanguage(AppSettings::EN); }
};

TEST_F(TransTest, EveryEntryOfEveryTableConvertsToItsTranslation) {
  struct Case {
    AppSettings::Language language;
    const char* resource;
  };
  const Case cases[] = {
      {AppSettings::DE, "deTranslatedStrings_def"},
      {AppSettings::ES, "esTranslatedStrings_def"},
      {AppSettings::FR, "frTranslatedStrings_def"},
      {AppSettings::ID, "idTranslatedStrings_def"},
  };
  // One capture spans all four languages, so a single missed lookup in any of them shows up in the
  // check after the loop.
  test::LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resource);
    setLanguage(c.language);
    const auto strings = table(c.resource);
    // Without this an empty table would pass, because the loop over its entries would check
    // nothing.
    ASSERT_GT(strings.str_size(), 0);
    EXPECT_EQ(strings.str_size(), table("enTranslatedStrings_def").str_size());
    for (const auto& entry : strings.str()) {
      SCOPED_TRACE(entry.original());
      // Made at run time and written in the code alike.
      const Trans made(entry.original());
      // Path and line are made up. They must not influence the lookup, so this object has to
      // convert exactly like the one made without them.
      const Trans written(entry.original().c_str(), "/build/src/orv/some/Where.cpp", 12);
      EXPECT_EQ(juce::String(made), toJuce(entry.translation()));
      EXPECT_EQ(juce::String(written), toJuce(entry.translation()));
      EXPECT_EQ(made.toStdString(), entry.translation());
    }
  }
  EXPECT_TRUE(log.messages(google::GLOG_ERROR).empty());
}

TEST_F(TransTest, KnownTextsComeOutAsTheTablesWriteThem) {
  struct Case {
    AppSettings::Language language;
    const Trans& text;
    const char* expected;  // UTF-8
  };
  // These objects exist before any language is set, and the rows below hold references to them.
  // The same t_CANCEL has to come out as "Abbrechen", "Annuler", "Batal" and "Cancel" in turn, so
  // the translation must be looked up at conversion and not fixed at construction.
  const Trans semitones("semitones", __FILE__, __LINE__);
  const Trans off(std::string("%s off"));
  const Case cases[] = {
      {AppSettings::DE, t_OK, "OK"},
      {AppSettings::DE, t_CANCEL, "Abbrechen"},
      {AppSettings::DE, semitones, "Halbt\xc3\xb6ne"},
      {AppSettings::DE, off, "%s aus"},
      {AppSettings::ES, t_OK, "Aceptar"},
      {AppSettings::FR, t_CANCEL, "Annuler"},
      {AppSettings::ID, t_CANCEL, "Batal"},
      {AppSettings::EN, t_CANCEL, "Cancel"},
      {AppSettings::NONE, semitones, "semitones"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    setLanguage(c.language);
    // The UTF-8 wrapper is needed because juce::String takes a plain char pointer as ASCII, which
    // would garble the two bytes of the "ö".
    EXPECT_EQ(juce::String(c.text), juce::String(juce::CharPointer_UTF8(c.expected)));
    EXPECT_EQ(c.text.toStdString(), c.expected);
  }
}

TEST_F(TransTest, TextsTheTableLacksStayEnglishAndAreLoggedAtEveryConversion) {
  const std::vector<std::string> unknown = {
      "No such text in any table",
      "OK ",              // a blank more than the table's "OK"
      "cancel",           // another case
      "Halbt\xc3\xb6ne",  // a translation is no original
  };
  setLanguage(AppSettings::DE);
  for (const auto& text : unknown) {
    SCOPED_TRACE(text);
    // A new capture for each text, so that the exact comparison below counts only this text's
    // messages.
    test::LogCapture log;
    const Trans trans(text);
    EXPECT_EQ(juce::String(trans), toJuce(text));
    EXPECT_EQ(trans.toStdString(), text);
    // Two messages, one for the conversion to juce::String and one for toStdString(). A text
    // reported only the first time would give one and fail.
    EXPECT_EQ(log.messages(google::GLOG_ERROR),
              std::vector<std::string>(2, "Couldn't translate " + text));
  }
}

TEST_F(TransTest, EnglishAndNoLanguageNeverBuildTheTables) {
  // Drops tables that an earlier test may have built. The build count isn't assumed to start again
  // at zero, so the checks compare it with the value read here.
  translation::deleteTranslations();
  const int builds = translation::translationsBuildCount();
  test::LogCapture log;
  for (const auto language : {AppSettings::EN, AppSettings::NONE}) {
    setLanguage(language);
    EXPECT_EQ(juce::String(t_CANCEL), "Cancel");
    EXPECT_EQ(Trans(std::string("No such text in any table")).toStdString(),
              "No such text in any table");
  }
  EXPECT_EQ(translation::translationsBuildCount(), builds);
  // No line of any severity is expected, not even for the unknown text, which in German logs an
  // error at each conversion.
  EXPECT_TRUE(log.lines().empty());

  setLanguage(AppSettings::FR);
  EXPECT_EQ(juce::String(t_CANCEL), "Annuler");
  setLanguage(AppSettings::DE);
  EXPECT_EQ(juce::String(t_CANCEL), "Abbrechen");
  // French and German together cost one build, so a change of language must not trigger another.
  EXPECT_EQ(translation::translationsBuildCount(), builds + 1);
}

TEST_F(TransTest, FirstConversionsRacingOnSeveralThreadsBuildTheTablesOnce) {
  setLanguage(AppSettings::DE);
  constexpr int ROUNDS = 5;
  constexpr int THREADS = 4;
  for (int round = 0; round < ROUNDS; ++round) {
    // Each round has to start without tables, otherwise only the first would race to build them.
    translation::deleteTranslations();
    const int builds = translation::translationsBuildCount();
    std::atomic<int> ready{0};
    // Sized in advance so that the threads write to separate elements and nothing is reallocated.
    // Thread i owns 2i and 2i + 1; thread 3 fills elements 6 and 7 of the 8.
    std::vector<std::string> results(THREADS * 2);
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
      // `i` is captured by value because the loop goes on changing it while the threads run. The
      // rest is shared by reference and outlives them through the joins below.
      threads.emplace_back([&, i] {
        ++ready;
        // Holds each thread until all four have started, so that their first conversions fall as
        // close together as possible.
        while (ready.load() < THREADS)
          std::this_thread::yield();
        // The same shared text on every thread, and one of each thread's own.
        results[2 * i] = t_CANCEL.toStdString();
        results[2 * i + 1] = Trans(std::string("Cancel")).toStdString();
      });
    }
    for (auto& thread : threads)
      thread.join();
    EXPECT_EQ(translation::translationsBuildCount(), builds + 1) << "round " << round;
    EXPECT_EQ(results, std::vector<std::string>(THREADS * 2, "Abbrechen"));
  }
}

TEST_F(TransTest, ATextWrittenInTheCodeKeepsItsPathFromTheSourceRoot) {
  struct Case {
    const char* file;
    const char* kept;
  };
  // The expected part starts at the "orv/" of the last "/src/orv/" in the path, which is why the
  // third row skips the earlier match. A path with "/lib/orv/", or one that begins with "src/" and
  // so has no slash before it, stays whole.
  const Case cases[] = {
      {"/home/ana/dravonel/src/orv/base/Trans.cpp", "orv/base/Trans.cpp"},
      {"../../src/orv/drav/callbacks/SaveFile.cpp", "orv/drav/callbacks/SaveFile.cpp"},
      {"/home/ana/src/orv/dravonel/src/orv/gui/Dialog.h", "orv/gui/Dialog.h"},
      {"/home/ana/dravonel/lib/orv/gui/Dialog.h", "/home/ana/dravonel/lib/orv/gui/Dialog.h"},
      {"src/orv/base/Trans.cpp", "src/orv/base/Trans.cpp"},
      {"Trans.cpp", "Trans.cpp"},
  };
  for (const auto& c : cases) {
    const auto record = Trans("Save", c.file, 7).record();
    EXPECT_EQ(record.file(), c.kept);
    EXPECT_EQ(record.line(), 7u);
    EXPECT_EQ(record.original(), "Save");
    EXPECT_EQ(record.translation(), "Save");
    EXPECT_FALSE(record.has_hint());
  }

  const auto made = Trans(std::string("Save")).record();
  EXPECT_FALSE(made.has_file());
  EXPECT_FALSE(made.has_line());

  // The shared buttons are where the tables say they are.
  const auto strings = table("enTranslatedStrings_def");
  // Compares the position each shared object reports with the one stored in the English table, so
  // the two can't drift apart unnoticed.
  for (const Trans* text : {&t_OK, &t_CANCEL}) {
    const auto record = text->record();
    SCOPED_TRACE(record.original());
    bool found = false;
    for (const auto& entry : strings.str()) {
      if (entry.original() == record.original()) {
        found = true;
        EXPECT_EQ(record.file(), entry.file());
        EXPECT_EQ(record.line(), entry.line());
      }
    }
    // Without this check a button missing from the table would pass, since no entry would have
    // been compared.
    EXPECT_TRUE(found);
  }
}

// Keys are the original, then "###", then the hint, which may be empty. Uses plain TEST because
// nothing here depends on the current language.
TEST(TranslationTables, MapsOfTableTexts) {
  struct Case {
    const char* name;
    const char* table;
    translation::StringMap expected;
  };
  // The raw strings pass backslashes on untouched, so protobuf's parser decodes the octal escapes:
  // \303\266 becomes the bytes C3 B6, an "ö". In the row with the stray brace, parsing stops
  // there, so "Open" and "Close" are kept and "Save" is missing from the expected map.
  const Case cases[] = {
      {"one key per text; no translation maps to the empty text",
       R"(str { original: "Open" translation: "Öffnen" index: 2 }
          str { original: "Close" index: 3 }
          max_index: 3)",
       {{"Open###", "Öffnen"}, {"Close###", ""}}},
      {"a hint makes another key; the same key again replaces the earlier entry",
       R"(str { original: "Open" translation: "Öffnen" }
          str { original: "Open" hint: "menu" translation: "Öffnen..." }
          str { original: "Open" translation: "Aufmachen" })",
       {{"Open###", "Aufmachen"}, {"Open###menu", "Öffnen..."}}},
      {"file and line play no part",
       R"(str { original: "Save" translation: "Sichern" file: "orv/a/B.cpp" line: 4 })",
       {{"Save###", "Sichern"}}},
      {"octal escapes are UTF-8",
       R"(str { original: "semitones" translation: "Halbt\303\266ne" })",
       {{"semitones###", "Halbt\xc3\xb6ne"}}},
      {"a table that doesn't parse keeps what was read before the error",
       R"(str { original: "Open" translation: "Öffnen" }
          str { original: "Close" translation: "Schließen" }
          }
          str { original: "Save" translation: "Sichern" })",
       {{"Open###", "Öffnen"}, {"Close###", "Schließen"}}},
      {"an empty table", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(*translation::makeStringMap(c.table), c.expected);
  }

  TranslatedString withHint;
  withHint.set_original("Open");
  withHint.set_hint("menu");
  // Checks the key function directly, on a record with a hint and on one made by a Trans, which
  // has none.
  EXPECT_EQ(translation::makeHash(withHint), "Open###menu");
  EXPECT_EQ(translation::makeHash(Trans(std::string("Open")).record()), "Open###");
}

}  // namespace
}  // namespace orv
