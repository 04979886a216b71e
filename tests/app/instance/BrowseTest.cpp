// The one file dialog of every command, JUCE's own here (there is no zenity or kdialog), in both
// its forms, driven through its window's peer while it runs its modal loop: the name typed is
// the name returned, whatever its characters; Cancel returns the non-existent file; saving over
// an existing file asks first.

#include <functional>

#include "Click.h"
#include "orv/drav/GuiListener.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/drav/callbacks/GlobalCallbacks.h"
#include "support/app/InstanceFixture.h"
#include "support/gui/ModalDriver.h"

namespace orv {
namespace test {
namespace {

using Driver = ModalDriver;

template <typename T>
T* topModal() {
  auto* modal = dynamic_cast<T*>(juce::Component::getCurrentlyModalComponent());
  return modal && modal->isShowing() && modal->getPeer() ? modal : nullptr;
}

// The child of `parent`, at any depth, of type T for which `match` holds.
template <typename T>
T* findChild(juce::Component* parent, const std::function<bool(T*)>& match) {
  for (juce::Component* child : parent->getChildren()) {
    if (auto* found = dynamic_cast<T*>(child); found && match(found))
      return found;
    if (T* below = findChild<T>(child, match))
      return below;
  }
  return nullptr;
}

juce::Button* button(juce::Component* window, const juce::String& text) {
  return findChild<juce::Button>(
      window, [&](juce::Button* b) { return b->isShowing() && b->getButtonText() == text; });
}

// The file name box of the dialog's browser.
juce::TextEditor* nameBox(juce::FileChooserDialogBox* box) {
  return findChild<juce::TextEditor>(box, [](juce::TextEditor* editor) {
    return dynamic_cast<juce::FileBrowserComponent*>(editor->getParentComponent()) != nullptr;
  });
}

// A step: once the dialog is up, its name box takes the keyboard focus, the text is typed into
// it key by key and Return pressed, all in one go: the tests share the display, and another
// test's window may take the focus between two turns of the message loop. The box shows what was
// typed before Return goes, or the step is tried again.
Driver::Step typeNameAndReturn(const juce::String& text) {
  return [text] {
    auto* box = topModal<juce::FileChooserDialogBox>();
    juce::TextEditor* name = box ? nameBox(box) : nullptr;
    if (!name)
      return false;
    name->grabKeyboardFocus();
    if (!name->hasKeyboardFocus(false))
      return false;
    name->selectAll();
    juce::ComponentPeer* peer = box->getPeer();
    for (const auto c : text)
      peer->handleKeyPress(juce::KeyPress(static_cast<int>(c), juce::ModifierKeys(), c));
    if (name->getText() != text)
      return false;
    peer->handleKeyPress(juce::KeyPress(juce::KeyPress::returnKey));
    return true;
  };
}

// Clicks the button of that text once the top modal window is a T that has it.
template <typename T>
Driver::Step clickIn(const juce::String& text) {
  return [text] {
    auto* window = topModal<T>();
    juce::Button* b = window ? button(window, text) : nullptr;
    if (!b)
      return false;
    clickThroughPeer(b);
    return true;
  };
}

class BrowseTest : public InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    // JUCE's own dialogs, not the recording ones.
    gui::dialog::setDialogs(nullptr);
  }

  static void useTreeView(bool treeView) {
    drav::GuiSettings settings = data::getProto<drav::GuiSettings>(data::global());
    settings.set_use_tree_view_in_file_dialogs(treeView);
    data::setProto(settings, data::global(), data::NOT_UNDOABLE);
  }

  // The dialog's answer while the driver runs its steps.
  static juce::File browse(drav::SaveOrOpen kind, const juce::File& start,
                           std::vector<Driver::Step> steps, bool* finished) {
    Driver driver(std::move(steps));
    const juce::File chosen = drav::browseForFile("Choose", start, kind, "*");
    *finished = driver.finished();
    return chosen;
  }
};

TEST_F(BrowseTest, TheNameTypedIsTheNameReturned) {
  const juce::File directory = audioDirectory();
  const juce::String name = "Take #2, live: a;b.wav";
  for (const bool treeView : {false, true}) {
    SCOPED_TRACE(treeView ? "tree view" : "list");
    useTreeView(treeView);
    bool finished = false;
    const juce::File chosen = browse(drav::SAVE, directory, {typeNameAndReturn(name)}, &finished);
    EXPECT_TRUE(finished);
    EXPECT_EQ(chosen.getFullPathName(), directory.getFullPathName() + "/" + name);
  }
}

TEST_F(BrowseTest, CancelReturnsTheNonexistentFile) {
  const juce::File existing = audioDirectory().getChildFile("there.wav");
  ASSERT_TRUE(existing.replaceWithText("audio"));
  for (const auto kind : {drav::SAVE, drav::OPEN}) {
    SCOPED_TRACE(kind == drav::SAVE ? "save" : "open");
    bool finished = false;
    const juce::File chosen =
        browse(kind, existing, {clickIn<juce::FileChooserDialogBox>("Cancel")}, &finished);
    EXPECT_TRUE(finished);
    EXPECT_EQ(chosen, juce::File());
  }
}

// The question comes before the dialog returns: answered Cancel, the dialog stays; answered
// Overwrite, the file is returned, still as it was.
TEST_F(BrowseTest, SavingOverAnExistingFileAsksFirst) {
  const juce::File existing = audioDirectory().getChildFile("Take #3.wav");
  ASSERT_TRUE(existing.replaceWithText("keep"));
  juce::String question;
  bool finished = false;
  const juce::File chosen =
      browse(drav::SAVE, existing.getParentDirectory(),
             {typeNameAndReturn(existing.getFileName()),
              [&] {
                auto* alert = topModal<juce::AlertWindow>();
                if (alert)
                  question = alert->getName();
                return alert != nullptr;
              },
              clickIn<juce::AlertWindow>("Cancel"), clickIn<juce::FileChooserDialogBox>("Save"),
              clickIn<juce::AlertWindow>("Overwrite")},
             &finished);
  EXPECT_TRUE(finished);
  EXPECT_EQ(question, "File already exists");
  EXPECT_EQ(chosen, existing);
  EXPECT_EQ(existing.loadFileAsString(), "keep");
}

// Export Settings and Import Settings ask through the program's one file dialog: each shows its
// own title, and the dialog has a file tree exactly while the setting asks for one. Cancelled,
// neither writes nor reads anything.
TEST_F(BrowseTest, SettingsExportAndImportFollowTheTreeViewSetting) {
  const struct {
    const char* what;
    void (*command)();
    const char* title;
  } cases[] = {
      {"export", &drav::callbacks::exportSettings, "Select A File To Save Exported Settings"},
      {"import", &drav::callbacks::importSettings,
       "Select A Zip File Containing Exported Settings"},
  };
  for (const bool treeView : {false, true}) {
    useTreeView(treeView);
    for (const auto& c : cases) {
      SCOPED_TRACE(juce::String(c.what) + (treeView ? ", tree view" : ", list"));
      juce::String title;
      bool hasTree = false;
      Driver driver({[&] {
                       auto* box = topModal<juce::FileChooserDialogBox>();
                       if (!box)
                         return false;
                       title = box->getName();
                       hasTree = findChild<juce::FileTreeComponent>(
                                     box, [](juce::FileTreeComponent*) { return true; }) != nullptr;
                       return true;
                     },
                     clickIn<juce::FileChooserDialogBox>("Cancel")});
      c.command();
      EXPECT_TRUE(driver.finished());
      EXPECT_EQ(title, c.title);
      EXPECT_EQ(hasTree, treeView);
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace orv
