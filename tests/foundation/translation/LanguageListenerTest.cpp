// Language changes reaching the objects that show translated texts: every live listener, once
// per change, already seeing the new language; none that is gone; and changes delivered from
// another thread under the message-manager lock while listeners come and go on the message
// thread.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Harness.h"
#include "orv/app/LanguageListener.h"
#include "orv/base/Trans.h"
#include "orv/translation/TranslationTables.h"
#include "orv/util/thread/MessageLock.h"

namespace orv {
namespace app {
namespace {

using translation::setLanguage;

// Shows one translated text, and writes each text it shows, with its own id, into a log that
// outlives it.
class Caption : public LanguageListener {
 public:
  Caption(int id, std::vector<std::pair<int, std::string>>* log) : id_(id), log_(log) {}
  void languageChanged() override { log_->push_back({id_, t_CANCEL.toStdString()}); }

 private:
  const int id_;
  std::vector<std::pair<int, std::string>>* log_;
};

class LanguageListenerTest : public ::testing::Test {
 protected:
  ~LanguageListenerTest() override { setLanguage(AppSettings::EN); }
};

TEST_F(LanguageListenerTest, EveryChangeReachesEveryLiveListenerInTheNewLanguage) {
  std::vector<std::pair<int, std::string>> log;
  std::map<int, std::unique_ptr<Caption>> captions;
  for (int id = 1; id <= 4; ++id)
    captions[id] = std::make_unique<Caption>(id, &log);
  captions.erase(2);

  struct Step {
    AppSettings::Language language;
    int removeBefore;  // a caption to destroy before the change, or 0
    int addBefore;     // a caption to make before the change, or 0
    std::vector<std::pair<int, std::string>> shown;
  };
  const Step steps[] = {
      {AppSettings::DE, 0, 0, {{1, "Abbrechen"}, {3, "Abbrechen"}, {4, "Abbrechen"}}},
      // The same language again still reaches everybody: any change of the settings does.
      {AppSettings::DE, 0, 0, {{1, "Abbrechen"}, {3, "Abbrechen"}, {4, "Abbrechen"}}},
      {AppSettings::FR, 3, 5, {{1, "Annuler"}, {4, "Annuler"}, {5, "Annuler"}}},
      {AppSettings::NONE, 1, 0, {{4, "Cancel"}, {5, "Cancel"}}},
      {AppSettings::ID, 0, 2, {{2, "Batal"}, {4, "Batal"}, {5, "Batal"}}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.language);
    if (step.removeBefore)
      captions.erase(step.removeBefore);
    if (step.addBefore)
      captions[step.addBefore] = std::make_unique<Caption>(step.addBefore, &log);
    log.clear();
    setLanguage(step.language);
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, step.shown);
  }

  // Making a listener delivers nothing by itself.
  log.clear();
  Caption late(9, &log);
  EXPECT_TRUE(log.empty());
}

// Counts the texts it shows, and flags a delivery that reaches it half destroyed.
class Counter : public LanguageListener {
 public:
  explicit Counter(std::atomic<int>* shown) : shown_(shown) {}
  ~Counter() override { alive_ = false; }
  void languageChanged() override {
    EXPECT_TRUE(alive_);
    EXPECT_TRUE(juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager());
    const std::string text = t_CANCEL.toStdString();
    EXPECT_TRUE(text == "Abbrechen" || text == "Cancel") << text;
    ++*shown_;
  }

 private:
  bool alive_ = true;
  std::atomic<int>* shown_;
};

// Delivers changes the way the record store does: on its own thread, holding the
// message-manager lock.
class Deliverer : public juce::Thread {
 public:
  static constexpr int CHANGES = 200;

  Deliverer() : juce::Thread("deliverer") {}
  ~Deliverer() override { stopThread(5000); }

  void run() override {
    for (int i = 0; i < CHANGES && !threadShouldExit(); ++i) {
      const util::thread::MessageLock mml(this);
      if (!mml.lockWasGained())
        return;
      setLanguage(i % 2 ? AppSettings::EN : AppSettings::DE);
      ++delivered;
    }
  }

  std::atomic<int> delivered{0};
};

TEST_F(LanguageListenerTest, ChangesFromAnotherThreadWhileListenersComeAndGo) {
  std::atomic<int> shown{0};
  std::vector<std::unique_ptr<Counter>> counters;
  for (int i = 0; i < 8; ++i)
    counters.push_back(std::make_unique<Counter>(&shown));
  const Counter steady(&shown);

  Deliverer deliverer;
  deliverer.startThread();
  int turn = 0;
  EXPECT_TRUE(test::pumpUntil(
      [&] {
        // Replace one listener each turn, on the message thread, between deliveries.
        counters[static_cast<size_t>(turn++ % 8)] = std::make_unique<Counter>(&shown);
        return deliverer.delivered.load() == Deliverer::CHANGES;
      },
      20000));
  EXPECT_TRUE(deliverer.stopThread(5000));
  EXPECT_GE(shown.load(), Deliverer::CHANGES);
}

// JUCE's own texts (its file chooser, alert buttons and audio device selector, which it passes
// through TRANS) follow the language, from the program's tables; English
// gives JUCE's originals back.
TEST_F(LanguageListenerTest, JucesOwnTextsFollowTheLanguage) {
  const struct {
    AppSettings::Language language;
    const char* newFolder;
    const char* exists;
    const char* sampleRate;
  } cases[] = {
      {AppSettings::DE, "Neuer Ordner", "Es gibt bereits eine Datei namens: FLNM", "Abtastrate:"},
      {AppSettings::ES, "Nueva carpeta", "Ya hay un archivo llamado: FLNM",
       "Frecuencia de muestreo:"},
      {AppSettings::FR, "Nouveau dossier", "Il existe déjà un fichier nommé : FLNM",
       "Fréquence d'échantillonnage :"},
      {AppSettings::ID, "Folder Baru", "Sudah ada berkas bernama: FLNM", "Laju sampel:"},
      {AppSettings::EN, "New Folder", "There's already a file called: FLNM", "Sample rate:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    setLanguage(c.language);
    EXPECT_EQ(TRANS("New Folder"), juce::String::fromUTF8(c.newFolder));
    EXPECT_EQ(TRANS("There's already a file called: FLNM"), juce::String::fromUTF8(c.exists));
    EXPECT_EQ(TRANS("Sample rate:"), juce::String::fromUTF8(c.sampleRate));
    EXPECT_EQ(TRANS("Cancel"), juce::String(t_CANCEL));
    EXPECT_EQ(juce::Time::getMonthName(11, true), TRANS("Dec"));
  }
  // The mappings parse as JUCE's translation files do.
  const juce::String mappings = translation::juceMappings(AppSettings::DE);
  const juce::LocalisedStrings parsed(mappings, false);
  EXPECT_EQ(parsed.translate("OK"), "OK");
  EXPECT_EQ(parsed.translate("Cancel"), "Abbrechen");
  EXPECT_TRUE(translation::juceMappings(AppSettings::EN).isEmpty());
}

}  // namespace
}  // namespace app
}  // namespace orv
