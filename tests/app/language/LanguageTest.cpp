// The user's language on the real main window under Xvfb: the stored language is the one of
// the first window, the Set Language commands switch every text at once, and in each of the
// five languages every caption of the main panel and every menu bar name fits its place,
// measured with the font it is drawn in. Each language leaves a picture of the window in the
// test program's "artefacts/language" directory, to look at.

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "orv/app/AppSettings.pb.h"
#include "orv/audio/Device.h"
#include "orv/base/Trans.h"
#include "orv/command/KeyStrokeEditor.h"
#include "orv/command/map/CommandMap.h"
#include "orv/drav/AboutWindow.h"
#include "orv/drav/Components.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/gui/FindTypedComponent.h"
#include "orv/gui/SetterToggle.h"
#include "orv/gui/SimpleLabel.h"
#include "orv/gui/TextFit.h"
#include "orv/translation/TranslationTables.h"
#include "support/app/InstanceFixture.h"
#include "support/audio/AlsaFileDevice.h"
#include "support/gui/ModalDriver.h"

namespace orv {
namespace test {
namespace {

using drav::Command;
using Language = app::AppSettings::Language;

// What one language shows where the test looks.
struct Texts {
  Language language;
  const char* title;
  std::vector<const char*> menuBar;  // the basic bar
  const char* hint;                  // the About window's first hint
  const char* mute;
};

const Texts GERMAN{app::AppSettings::DE,
                   "(keine Datei geladen)",
                   {"Datei", "Bearbeiten", "Audio", "Transport", "Auswahl", "Hilfe"},
                   "* Ziehen Sie Audiodateien auf die Wellenform.",
                   "Stumm"};
const Texts FRENCH{app::AppSettings::FR,
                   "(aucun fichier chargé)",
                   {"Fichier", "Édition", "Audio", "Transport", "Sélection", "Aide"},
                   "* Faites glisser des fichiers audio sur la forme d'onde.",
                   "Muet"};
const Texts ENGLISH{app::AppSettings::EN,
                    "(no file loaded)",
                    {"File", "Edit", "Audio", "Transport", "Select", "Help"},
                    "* Drag audio files onto the waveform.",
                    "Mute"};

juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }

juce::String joined(const std::vector<const char*>& texts) {
  juce::StringArray array;
  for (const char* text : texts)
    array.add(utf8(text));
  return array.joinIntoString(",");
}

// Where a text does not fit: the component's path, the text, its width and the room it has.
struct Misfit {
  juce::String where;
  juce::String text;
  float width;
  int room;
};

juce::String pathOf(juce::Component* component, juce::Component* top) {
  juce::String path;
  for (juce::Component* c = component; c && c != top; c = c->getParentComponent())
    path = (c->getName().isEmpty() ? juce::String("?") : c->getName()) + "/" + path;
  return path;
}

// The text of a label, a button or a toggle as its look-and-feel draws it, against the room
// it draws it in. Labels that can hold several lines get the lines they have.
void collectMisfits(juce::Component* component, juce::Component* top,
                    std::vector<Misfit>* misfits) {
  if (!component->isShowing())
    return;
  juce::LookAndFeel& look = component->getLookAndFeel();
  auto check = [&](const juce::String& text, const juce::Font& font, int room, int lines) {
    if (text.isEmpty() || room <= 0)
      return;
    const float width = font.getStringWidthFloat(text);
    const bool fits = lines > 1 ? gui::wrappedLines(text, font, static_cast<float>(room)) <= lines
                                : width <= static_cast<float>(room);
    if (!fits)
      misfits->push_back({pathOf(component, top), text, width, room});
  };
  if (auto* label = dynamic_cast<juce::Label*>(component)) {
    if (!label->isBeingEdited()) {
      const juce::Font font = look.getLabelFont(*label);
      const auto area = label->getBorderSize().subtractedFrom(label->getLocalBounds());
      const int lines =
          std::max(1, static_cast<int>(static_cast<float>(area.getHeight()) / font.getHeight()));
      check(label->getText(), font, area.getWidth(), lines);
    }
  }
  // A button is whole inside its parent.
  if (dynamic_cast<juce::Button*>(component) && component->getParentComponent() &&
      !component->getParentComponent()->getLocalBounds().contains(component->getBounds()))
    misfits->push_back({pathOf(component, top), "(outside its parent)", 0.0f, 0});
  if (auto* toggle = dynamic_cast<juce::ToggleButton*>(component)) {
    const float fontSize = std::min(15.0f, static_cast<float>(toggle->getHeight()) * 0.75f);
    const int tick = juce::roundToInt(fontSize * 1.1f);
    check(toggle->getButtonText(), juce::Font(fontSize), toggle->getWidth() - tick - 5 - 2, 1);
  } else if (auto* button = dynamic_cast<juce::TextButton*>(component)) {
    const juce::Font font = look.getTextButtonFont(*button, button->getHeight());
    const int corner = std::min(button->getHeight(), button->getWidth()) / 2;
    const int indent = std::min(juce::roundToInt(font.getHeight() * 0.6f), 2 + corner / 2);
    check(button->getButtonText(), font, button->getWidth() - 2 * indent, 1);
  }
  for (juce::Component* child : component->getChildren())
    collectMisfits(child, top, misfits);
}

// Whether the menu bar's names, each as wide as the look-and-feel makes it, fit the bar.
int menuBarWidth(juce::MenuBarComponent* bar, const juce::StringArray& names) {
  int width = 0;
  for (int i = 0; i < names.size(); ++i)
    width += bar->getLookAndFeel().getMenuBarItemWidth(*bar, i, names[i]);
  return width;
}

juce::File artefacts() {
  return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
      .getParentDirectory()
      .getChildFile("artefacts")
      .getChildFile("language");
}

class LanguageTest : public InstanceTest {
 protected:
  // Stores `language` as the Set Language command does and starts the store again from its
  // files, as the next start of the program does.
  void storeAndRestart(Language language) {
    app::AppSettings settings;
    settings.set_language(language);
    data::setProto(settings, data::global(), data::NOT_UNDOABLE);
    data::getDC()->updater()->update();
    ASSERT_TRUE(data::getDC()->updater()->write());
    drav::shutdown(nullptr);
    drav::initialize(nullptr);
  }

  // Runs the Set Language command of `language` as a key or a MIDI message would.
  void chooseLanguage(Language language) {
    ASSERT_TRUE(
        program::MODEL->commandManager().invokeDirectly(Command::SET_LANGUAGE + language, false));
    settle();
  }

  juce::Component* main() const { return instance()->components_->topComponent_.get(); }

  drav::AboutPane* aboutPane() const {
    for (juce::Component* child : main()->getChildren())
      if (auto* about = dynamic_cast<drav::AboutWindow*>(child))
        return about->pane();
    return nullptr;
  }

  // Waits until the window shows `texts` in the title, the menu bar, the About window (when
  // `about` is shown) and the Mute toggle.
  void expectShown(const Texts& texts) {
    SCOPED_TRACE(texts.language);
    EXPECT_TRUE(pumpUntil([&] { return window_->getName() == utf8(texts.title); }, 5000))
        << window_->getName();
    EXPECT_EQ(program::MODEL->getMenuBarNames().joinIntoString(","), joined(texts.menuBar));
    if (drav::AboutPane* pane = aboutPane()) {
      EXPECT_TRUE(pane->hints().getText().startsWith(utf8(texts.hint))) << pane->hints().getText();
    }
    auto* mute = dynamic_cast<juce::Button*>(gui::findComponent(main(), "MuteButton"));
    ASSERT_NE(mute, nullptr);
    EXPECT_EQ(mute->getButtonText(), utf8(texts.mute));
  }
};

TEST_F(LanguageTest, TheStoredLanguageShowsFromTheStartAndSetLanguageSwitchesAtOnce) {
  storeAndRestart(app::AppSettings::DE);
  EXPECT_EQ(translation::getLanguage(), app::AppSettings::DE);
  start();
  ASSERT_TRUE(pumpUntil([&] { return aboutPane() && aboutPane()->isVisible(); }));
  expectShown(GERMAN);
  // The key and MIDI editors list the commands under the manager's categories.
  const auto* open = program::MODEL->commandManager().getCommandForID(Command::OPEN);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->categoryName, "Datei");

  // The bank is in no menu; its command ticks the language chosen, and only that one.
  chooseLanguage(app::AppSettings::FR);
  expectShown(FRENCH);
  EXPECT_EQ(data::getProto<app::AppSettings>(data::global()).language(), app::AppSettings::FR);
  for (int offset = 0; offset <= app::AppSettings::LAST; ++offset) {
    juce::ApplicationCommandInfo info(Command::SET_LANGUAGE + offset);
    program::MODEL->getCommandInfo(info.commandID, info);
    EXPECT_EQ((info.flags & juce::ApplicationCommandInfo::isTicked) != 0,
              offset == app::AppSettings::FR)
        << offset;
  }
  EXPECT_EQ(program::MODEL->commandManager().getCommandForID(Command::OPEN)->categoryName,
            "Fichier");
  EXPECT_EQ(program::MODEL->commandManager().getNameOfCommand(Command::SET_LANGUAGE),
            utf8("Allemand (Deutsch)"));

  chooseLanguage(app::AppSettings::EN);
  expectShown(ENGLISH);
  EXPECT_EQ(program::MODEL->commandManager().getCommandForID(Command::OPEN)->categoryName, "File");
}

// Every language at the default size and at the size of the whole screen: the main panel's
// captions, the toggles, the buttons and the menu bar names fit where they are drawn.
TEST_F(LanguageTest, EveryCaptionAndMenuNameFitsInEveryLanguage) {
  startWithoutAboutWindow();
  start();
  drav::GuiSettings settings = data::getProto<drav::GuiSettings>(data::global());
  settings.set_advanced_menus(true);
  data::setProto(settings, data::global(), data::NOT_UNDOABLE);
  artefacts().createDirectory();
  for (const auto& size : {juce::Point<int>(900, 650), juce::Point<int>(1920, 1080)}) {
    window_->setSize(size.x, size.y);
    for (int language = app::AppSettings::FIRST; language <= app::AppSettings::LAST; ++language) {
      SCOPED_TRACE(juce::String(language) + " at " + size.toString());
      chooseLanguage(static_cast<Language>(language));
      pumpMessages(50);
      std::vector<Misfit> misfits;
      collectMisfits(window_.get(), window_.get(), &misfits);
      // The keyboard and MIDI editors' buttons, as the editor lays them out.
      command::CommandMap map;
      command::KeyStrokeEditor editor(&program::MODEL->commandManager(), &map);
      editor.build();
      editor.addToDesktop(0);
      editor.setVisible(true);
      pumpMessages(50);  // the tree lays its rows out asynchronously
      collectMisfits(&editor, &editor, &misfits);
      editor.removeFromDesktop();

      for (const auto& misfit : misfits)
        ADD_FAILURE() << misfit.where << " \"" << misfit.text << "\" is " << misfit.width
                      << " wide in " << misfit.room;
      auto* bar = dynamic_cast<juce::MenuBarComponent*>(window_->getMenuBarComponent());
      ASSERT_NE(bar, nullptr);
      const juce::StringArray names = program::MODEL->getMenuBarNames();
      EXPECT_EQ(names.size(), 7);
      EXPECT_LE(menuBarWidth(bar, names), bar->getWidth()) << names.joinIntoString(" ");

      const juce::File shot =
          artefacts().getChildFile(juce::String(language) + "-" + juce::String(size.x) + "x" +
                                   juce::String(size.y) + ".png");
      shot.deleteFile();
      juce::FileOutputStream stream(shot);
      juce::PNGImageFormat().writeImageToStream(
          window_->createComponentSnapshot(window_->getLocalBounds()), stream);
      LOG(INFO) << "Screenshot: " << shot.getFullPathName();
    }
  }
}

// What one language shows in the dialogs JUCE draws its own texts in.
struct DialogTexts {
  Language language;
  const char* open;        // the file chooser's button
  const char* ok;          // every OK
  const char* cancel;      // every Cancel
  const char* sampleRate;  // the audio page, with its advanced settings shown
  const char* midiInputs;
};

const DialogTexts DIALOG_TEXTS[] = {
    {app::AppSettings::DE, "Öffnen", "OK", "Abbrechen", "Abtastrate:", "Aktive MIDI-Eingänge:"},
    {app::AppSettings::EN, "Open", "OK", "Cancel", "Sample rate:", "Active MIDI inputs:"},
    {app::AppSettings::ES, "Abrir", "Aceptar", "Cancelar",
     "Frecuencia de muestreo:", "Entradas MIDI activas:"},
    {app::AppSettings::FR, "Ouvrir", "OK", "Annuler",
     "Fréquence d'échantillonnage :", "Entrées MIDI actives :"},
    {app::AppSettings::ID, "Buka", "OK", "Batal", "Laju sampel:", "Masukan MIDI aktif:"},
};

// The texts under `parent`, at any depth, of its buttons and labels that are showing.
juce::StringArray shownTexts(juce::Component* parent) {
  juce::StringArray texts;
  for (juce::Component* child : parent->getChildren()) {
    if (!child->isShowing())
      continue;
    if (auto* button = dynamic_cast<juce::Button*>(child))
      texts.add(button->getButtonText());
    if (auto* label = dynamic_cast<juce::Label*>(child))
      texts.add(label->getText());
    texts.addArray(shownTexts(child));
  }
  return texts;
}

// The toggling text buttons under `parent` that are off: the audio page's "Show advanced
// settings...".
std::vector<juce::TextButton*> togglesOff(juce::Component* parent) {
  std::vector<juce::TextButton*> off;
  for (juce::Component* child : parent->getChildren()) {
    if (auto* button = dynamic_cast<juce::TextButton*>(child);
        button && button->getClickingTogglesState() && !button->getToggleState())
      off.push_back(button);
    const auto below = togglesOff(child);
    off.insert(off.end(), below.begin(), below.end());
  }
  return off;
}

// No two showing siblings under `parent`, at any depth, overlap (a list's rows are its own).
void collectOverlaps(juce::Component* parent, juce::Component* top, std::vector<Misfit>* misfits) {
  const auto& children = parent->getChildren();
  for (int i = 0; i < children.size(); ++i) {
    if (!children[i]->isShowing())
      continue;
    for (int j = i + 1; j < children.size(); ++j)
      if (children[j]->isShowing() && children[i]->getBounds().intersects(children[j]->getBounds()))
        misfits->push_back(
            {pathOf(children[i], top) + " and " + pathOf(children[j], top), "(overlap)", 0.0f, 0});
    if (!dynamic_cast<juce::ListBox*>(children[i]))
      collectOverlaps(children[i], top, misfits);
  }
}

// The audio page with its advanced settings, the file chooser, the program's OK/Cancel box and
// an alert, in every language: JUCE's own texts are the language's, each text fits where it is
// drawn and nothing overlaps. Each dialog leaves a picture in "artefacts/language".
TEST_F(LanguageTest, TheDialogsShowEveryTextTranslatedAndWholeInEveryLanguage) {
  // A device, so that the audio page shows its settings; JUCE's own dialogs.
  const AlsaFileDevice alsa;
  gui::dialog::setDialogs(nullptr);
  startWithoutAboutWindow();
  start();
  artefacts().createDirectory();
  for (const auto& texts : DIALOG_TEXTS) {
    SCOPED_TRACE(texts.language);
    chooseLanguage(texts.language);
    const struct {
      const char* name;
      std::function<void()> open;
      std::vector<const char*> expected;
      bool advanced;  // shows the audio page's advanced settings first
    } dialogs[] = {
        {"audio",
         [] { program::MODEL->commandManager().invokeDirectly(Command::AUDIO_PREFERENCES, false); },
         {texts.sampleRate, texts.midiInputs},
         true},
        {"chooser",
         [] { program::MODEL->commandManager().invokeDirectly(Command::OPEN, false); },
         {texts.open, texts.cancel},
         false},
        // The program's own OK/Cancel box, with its own button texts.
        {"question",
         [] {
           program::MODEL->commandManager().invokeDirectly(Command::CLEAR_KEYBOARD_MAPPINGS, false);
         },
         {texts.ok, texts.cancel},
         false},
        // An alert with JUCE's own button: a file that is not there, shown from the message
        // loop once the open has failed.
        {"alert",
         [this] { window_->openFile(audioDirectory().getChildFile("gone.wav")); },
         {texts.ok},
         false},
    };
    for (const auto& d : dialogs) {
      SCOPED_TRACE(d.name);
      juce::StringArray shown;
      std::vector<Misfit> misfits;
      juce::Component* window = nullptr;
      bool advancedShown = !d.advanced;
      ModalDriver driver({
          [&] {
            auto* modal = juce::Component::getCurrentlyModalComponent();
            window = modal ? modal->getTopLevelComponent() : nullptr;
            if (!window || window == window_.get() || !window->isShowing())
              return false;
            if (!advancedShown) {
              for (juce::TextButton* button : togglesOff(window))
                button->triggerClick();
              advancedShown = true;
            }
            return true;
          },
          // Once the clicks have shown the advanced settings, and the page has grown with them.
          [&] { return !d.advanced || togglesOff(window).empty(); },
          [&] {
            shown = shownTexts(window);
            collectMisfits(window, window, &misfits);
            if (d.advanced)  // the parts of the audio page
              collectOverlaps(window, window, &misfits);
            const juce::File shot =
                artefacts().getChildFile(juce::String(texts.language) + "-" + d.name + ".png");
            shot.deleteFile();
            juce::FileOutputStream stream(shot);
            juce::PNGImageFormat().writeImageToStream(
                window->createComponentSnapshot(window->getLocalBounds()), stream);
            window->exitModalState(0);
            return true;
          },
      });
      d.open();
      EXPECT_TRUE(pumpUntil([&] { return driver.finished(); }, 30000));
      for (const char* text : d.expected)
        EXPECT_TRUE(shown.contains(utf8(text))) << text << " not in " << shown.joinIntoString("|");
      for (const auto& misfit : misfits)
        ADD_FAILURE() << misfit.where << " \"" << misfit.text << "\" is " << misfit.width
                      << " wide in " << misfit.room;
      settle();
    }
  }
  // No write of the audio thread outlives the test's outputs.
  AlsaFileDevice::closeDevice(instance()->device_->getDeviceManager());
}

// Where the lines of `text` that hold glyphs lie, laid out in `area` as the pane draws it.
juce::Rectangle<float> textBounds(const juce::AttributedString& text, juce::Rectangle<float> area) {
  juce::TextLayout layout;
  layout.createLayout(text, area.getWidth());
  juce::Rectangle<float> bounds;
  for (const juce::TextLayout::Line& line : layout)
    if (!line.runs.isEmpty()) {
      const auto x = line.getLineBoundsX();
      const auto y = line.getLineBoundsY();
      const juce::Rectangle<float> box(x.getStart(), y.getStart(), x.getLength(), y.getLength());
      bounds = bounds.isEmpty() ? box : bounds.getUnion(box);
    }
  return bounds + area.getPosition();
}

// The About window in every language: the title, the close button, the hints and the start-up
// box lie one under the other, none over another, all inside the pane, which lies inside the
// window, and the box's caption fits it.
TEST_F(LanguageTest, TheAboutWindowHoldsItsTextsWholeInEveryLanguage) {
  start();
  ASSERT_TRUE(pumpUntil([&] { return aboutPane() && aboutPane()->isVisible(); }));
  window_->setSize(900, 650);
  artefacts().createDirectory();
  drav::AboutPane* pane = aboutPane();
  // The program's licence, as each language states it.
  const std::map<int, const char*> licences = {
      {app::AppSettings::EN, "GNU General Public\nLicense, version 3 or later"},
      {app::AppSettings::DE, "GNU General Public\nLicense, Version 3 oder später"},
      {app::AppSettings::ES, "GNU General Public\nLicense, versión 3 o posterior"},
      {app::AppSettings::FR, "GNU General Public\nLicense, version 3 ou ultérieure"},
      {app::AppSettings::ID, "GNU General\nPublic License, versi 3 atau lebih baru"},
  };
  for (int language = app::AppSettings::FIRST; language <= app::AppSettings::LAST; ++language) {
    SCOPED_TRACE(language);
    chooseLanguage(static_cast<Language>(language));
    // The command fades the window out; shown again, it lays out the new texts.
    window_->startAboutWindow();
    ASSERT_TRUE(pumpUntil([&] {
      auto* about = dynamic_cast<drav::AboutWindow*>(pane->getParentComponent());
      return about->isVisible() && about->getAlpha() == 1.0f;
    }));
    ASSERT_EQ(licences.count(language), 1u);
    EXPECT_TRUE(pane->title().getText().contains(utf8(licences.at(language))))
        << pane->title().getText();
    for (const char* claim : {"rights reserved", "Rechte vorbehalten", "derechos reservados",
                              "droits réservés", "hak dilindungi"})
      EXPECT_FALSE(pane->title().getText().contains(utf8(claim))) << claim;
    const Trans last("Download the manual from the Help menu for many more commands.");
    EXPECT_TRUE(pane->hints().getText().contains(juce::String(last))) << pane->hints().getText();
    const juce::Rectangle<float> title = textBounds(pane->title(), pane->titleArea());
    const juce::Rectangle<float> hints = textBounds(pane->hints(), pane->hintsArea());
    const auto close = pane->closeButton()->getBounds().toFloat();
    const auto box = pane->displayOnStartup()->getBounds().toFloat();
    const auto inside = pane->getLocalBounds().reduced(1).toFloat();
    // One under the other.
    EXPECT_LE(title.getBottom(), close.getY()) << title.toString() << " " << close.toString();
    EXPECT_LE(close.getBottom(), hints.getY()) << close.toString() << " " << hints.toString();
    EXPECT_LE(hints.getBottom(), box.getY()) << hints.toString() << " " << box.toString();
    // Whole inside the pane, and the pane inside the window.
    for (const auto& part : {title, close, hints, box})
      EXPECT_TRUE(inside.contains(part)) << part.toString() << " in " << inside.toString();
    EXPECT_TRUE(
        main()->getLocalBounds().contains(main()->getLocalArea(pane, pane->getLocalBounds())))
        << pane->getBounds().toString();
    std::vector<Misfit> misfits;
    collectMisfits(pane, pane, &misfits);
    for (const auto& misfit : misfits)
      ADD_FAILURE() << misfit.where << " \"" << misfit.text << "\" is " << misfit.width
                    << " wide in " << misfit.room;

    const juce::File shot = artefacts().getChildFile("about-" + juce::String(language) + ".png");
    shot.deleteFile();
    juce::FileOutputStream stream(shot);
    juce::PNGImageFormat().writeImageToStream(
        window_->createComponentSnapshot(window_->getLocalBounds()), stream);
    LOG(INFO) << "Screenshot: " << shot.getFullPathName() << "; pane " << pane->getWidth() << " x "
              << pane->getHeight() << ", hints to y " << hints.getBottom() << ", box at y "
              << box.getY();
  }
}

}  // namespace
}  // namespace test
}  // namespace orv
