// Key strokes in a real window: X key events sent to the window arrive through its peer's key
// handling at the command manager's key mappings, which run the model's callbacks.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orv/command/map/CommandMap.h"
#include "orv/util/Cuttable.h"
#include "support/program/ModelFixture.h"

// After JUCE's headers: Xlib's macros (KeyPress, None) would rename JUCE's names.
#include "XKeys.h"

namespace orv {
namespace test {
namespace {

// JUCE looks these atoms up without making them, and a bare X server without a window manager
// has none of them: make them over a connection that stays open so that the server keeps them.
Display* windowManagerAtoms() {
  static Display* display = [] {
    Display* opened = XOpenDisplay(nullptr);
    if (opened) {
      // Xlib's own handler ends the process on any error, such as a property of an atom that
      // a bare server lacks; JUCE installs an ignoring one only inside an application.
      XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
      for (const char* name :
           {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "WM_CHANGE_STATE",
            "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
            "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_PID",
            "_MOTIF_WM_HINTS", "_NET_WM_ICON", "_NET_WM_NAME", "UTF8_STRING", "XdndAware"})
        XInternAtom(opened, name, False);
      XSync(opened, False);
    }
    return opened;
  }();
  return display;
}

// Tells which command a key stroke ran, QUIT included, which the model hands to the running
// application (none here) instead of a callback.
class Invoked : public juce::ApplicationCommandManagerListener {
 public:
  void applicationCommandInvoked(
      const juce::ApplicationCommandTarget::InvocationInfo& info) override {
    ids.push_back(info.commandID);
  }
  void applicationCommandListChanged() override {}

  std::vector<int> ids;
};

class KeyWindowTest : public ModelTest {
 protected:
  void SetUp() override {
    display_ = windowManagerAtoms();
    ASSERT_NE(display_, nullptr) << "no X display: run the tests under xvfb-run";
    ModelTest::SetUp();
    data::getDC()->registrar()->registerInstance(
        command::KeyStrokeCommandMapProto::default_instance(), false,
        data::AddressProto::GLOBAL_SCOPE);
    build();
    juce::ApplicationCommandManager& manager = model_->commandManager();
    manager.setFirstCommandTarget(model_.get());
    manager.registerAllCommandsForTarget(model_.get());
    manager.addListener(&invoked_);
    command::loadKeyboardBindings(&manager);

    window_.setBounds(0, 0, 200, 100);
    window_.addKeyListener(manager.getKeyMappings());
    window_.addToDesktop(0);
    window_.setVisible(true);
    ASSERT_NE(window_.getPeer(), nullptr);
    XSync(display_, False);
  }

  void TearDown() override {
    window_.removeFromDesktop();
    if (model_)  // not when there was no display
      model_->commandManager().removeListener(&invoked_);
    ModelTest::TearDown();
  }

  void press(KeySym symbol, unsigned int state = 0) {
    XKeys(display_, &window_).press(symbol, state);
  }

  // Presses a key and waits until it has run a command; the command it ran, or 0.
  int run(KeySym symbol, unsigned int state = 0) {
    const size_t before = invoked_.ids.size();
    XKeys keys(display_, &window_);
    keys.press(symbol, state);
    int turns = 0;
    const bool ran = pumpUntil(
        [&] {
          if (++turns % 10 == 0)
            keys.wake();
          return invoked_.ids.size() > before;
        },
        10000);
    if (!ran)
      return 0;
    return invoked_.ids.back();
  }

  Display* display_ = nullptr;
  Invoked invoked_;
  juce::Component window_;
};

TEST_F(KeyWindowTest, DefaultKeysRunTheirCommands) {
  const struct {
    KeySym symbol;
    unsigned int state;
    int command;
  } cases[] = {
      {XK_1, 0, Id::JUMP + 5},
      {XK_3, 0, Id::JUMP + 7},
      {XK_Right, ControlMask, Id::JUMP_SELECTED + 4},
      {XK_Left, Mod1Mask, Id::SELECT_ONLY + 1},
      {XK_Right, Mod1Mask | ShiftMask, Id::SELECT_ONLY + 4},
      {XK_apostrophe, ControlMask, Id::ZOOM_TO_SELECTION},
      {XK_KP_Multiply, 0, Id::ZOOM_TO_SELECTION},
      {XK_c, ControlMask, Id::COPY},
      {XK_q, ControlMask, Id::QUIT},
  };
  // Copy runs where there is something to copy.
  struct Copyable : util::Cuttable {
    bool canCopy() const override { return true; }
    bool canCut() const override { return false; }
    bool canPaste(const std::string&) const override { return false; }
    bool paste(const std::string&) override { return false; }
    std::string cuttableName() const override { return "text"; }
    std::string copy() const override { return "text"; }
    void cut() override {}
  } copyable;
  util::setDefaultCuttable(&copyable);
  for (const auto& key : cases)
    EXPECT_EQ(run(key.symbol, key.state), key.command) << XKeysymToString(key.symbol);
  util::setDefaultCuttable(nullptr);
  EXPECT_EQ(program_->calls(Id::JUMP + 5), 1);
  EXPECT_EQ(program_->calls(Id::JUMP + 7), 1);
  EXPECT_EQ(program_->calls(Id::ZOOM_TO_SELECTION), 2);
  EXPECT_EQ(program_->calls(Id::JUMP), 0);
}

// JUCE binds a key only to a command the manager knows: the standard ids are the model's own
// commands, registered and bound with the rest, and building the tables reports none of them.
TEST_F(KeyWindowTest, StandardIdsAreRegisteredAndBound) {
  const struct {
    int id;
    const char* key;
  } cases[] = {{Id::QUIT, "ctrl + q"},        {Id::DEL, "delete"},     {Id::CUT, "ctrl + x"},
               {Id::COPY, "ctrl + c"},        {Id::PASTE, "ctrl + v"}, {Id::SELECT_ALL, "ctrl + a"},
               {Id::DESELECT_ALL, "ctrl + d"}};
  juce::ApplicationCommandManager& manager = model_->commandManager();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const juce::ApplicationCommandInfo* registered = manager.getCommandForID(c.id);
    ASSERT_NE(registered, nullptr);
    EXPECT_TRUE(registered->shortName.isNotEmpty());
    std::vector<std::string> keys;
    for (const auto& key : manager.getKeyMappings()->getKeyPressesAssignedToCommand(c.id))
      keys.push_back(key.getTextDescription().toStdString());
    EXPECT_THAT(keys, testing::Contains(command::CommandMap::keyboardKey(c.key)));
  }
  for (const std::string& error : errors())
    EXPECT_EQ(error.find("Out of range keypress command."), std::string::npos) << error;
}

TEST_F(KeyWindowTest, DisabledFirstCommandLeavesTheKeyIdle) {
  model_->setProperty("cant_copy", true);
  model_->commandManager().commandStatusChanged();
  press(XK_c, ControlMask);
  // Key events arrive in order: once the next key ran, Ctrl+C has been handled.
  EXPECT_EQ(run(XK_1), Id::JUMP + 5);
  EXPECT_EQ(invoked_.ids, std::vector<int>{Id::JUMP + 5});
  EXPECT_EQ(program_->calls(Id::COPY), 0);
  EXPECT_EQ(program_->calls(Id::COPY_ALL_LOOP_POINTS), 0);
}

TEST_F(KeyWindowTest, StoredMapMovesAKey) {
  EXPECT_EQ(run(XK_s), Id::TOGGLE_STRETCH_ENABLE);

  command::CommandMap map;
  map.addCommands(command::keyboardMapInForce());
  map.removeKey("s");
  map.add("s", Id::TOGGLE_WHOLE_SONG_LOOP);
  command::KeyStrokeCommandMapProto stored;
  *stored.mutable_map() = map.getProto();
  data::setProto(stored, data::global(), data::NOT_UNDOABLE);
  command::loadKeyboardBindings(&model_->commandManager());

  EXPECT_EQ(run(XK_s), Id::TOGGLE_WHOLE_SONG_LOOP);
  EXPECT_EQ(run(XK_w), Id::TOGGLE_WHOLE_SONG_LOOP);
}

}  // namespace
}  // namespace test
}  // namespace orv
