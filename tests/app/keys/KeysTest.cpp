// The default key map on the running program: key strokes sent to the main window reach their
// commands through the window's peer and the command manager's key mappings, and each leaves
// its mark on the track's records.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ReadAhead.h"
#include "orv/audio/PlayState.pb.h"
#include "orv/audio/source/Stereo.pb.h"
#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/audio/util/BufferFiller.h"
#include "orv/audio/util/Gain.pb.h"
#include "orv/data/UndoStack.h"
#include "orv/drav/Components.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/gui/audio/Loops.h"
#include "orv/util/Mode.pb.h"
#include "orv/widget/waveform/Cursor.h"
#include "orv/widget/waveform/Waveform.h"
#include "support/app/InstanceFixture.h"
#include "support/audio/AlsaFileDevice.h"

// After JUCE's headers: Xlib's macros (KeyPress, None) would rename JUCE's names.
#include "Click.h"
#include "XKeys.h"

namespace orv {
namespace test {
namespace {

using widget::waveform::Viewport;

constexpr SampleTime RATE = 44100;

// Tells how many commands have run, whichever way they came.
class Invocations : public juce::ApplicationCommandManagerListener {
 public:
  void applicationCommandInvoked(const juce::ApplicationCommandTarget::InvocationInfo&) override {
    ++count;
  }
  void applicationCommandListChanged() override {}
  int count = 0;
};

juce::String seconds(SampleTime t) { return juce::String(static_cast<double>(t) / RATE, 3); }

std::string number(double value) {
  return juce::String(value, 3).trimCharactersAtEnd("0").trimCharactersAtEnd(".").toStdString();
}

class KeysTest : public InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    startWithoutAboutWindow();
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    start();
    track_ = track("keys.wav", 60.0);
    open(track_);
    file_ = util::file::toVirtualFile(track_, true);
    instance()->model_->commandManager().addListener(&invocations_);
    ASSERT_TRUE(pumpUntil([this] { return window_->isShowing(); }));
  }

  void TearDown() override {
    if (window_)
      instance()->model_->commandManager().removeListener(&invocations_);
    InstanceTest::TearDown();
    if (display_)
      XCloseDisplay(display_);
  }

  // What the keys may change, field by field.
  std::map<std::string, std::string> state() const {
    const auto view = data::getProto<Viewport>(file_);
    juce::StringArray loops;
    std::string marks;
    for (const auto& point : view.loop_points().loop_point()) {
      loops.add(seconds(point.time()));
      marks += point.selected() ? 'x' : '.';
    }
    const auto gain = data::getProto<audio::Gain>(file_);
    const auto stretch = data::getProto<audio::stretch::Stretch>(file_);
    const auto& current = instance()->currentFile_->file();
    return {
        {"file", current.path_size() ? current.path(current.path_size() - 1) : ""},
        {"loops", loops.joinIntoString(",").toStdString()},
        {"sel", marks},
        {"time", seconds(instance()->currentTime_->time()).toStdString()},
        {"zoom", (seconds(view.zoom().begin()) + "-" + seconds(view.zoom().end())).toStdString()},
        {"gain", number(gain.gain())},
        {"mute", std::to_string(gain.mute())},
        {"speed", juce::String(stretch.time_percent(), 3).toStdString()},
        {"pitch", number(stretch.semitone_shift())},
        {"stretch", std::to_string(stretch.time_enabled())},
        {"mode", std::to_string(data::getProto<util::Mode>(data::global()).click())},
        {"play", std::to_string(data::getProto<audio::PlayState>(file_).is_playing())},
    };
  }

  // The state, with `ignored` fields shown as "*".
  static std::string text(std::map<std::string, std::string> fields,
                          const std::vector<std::string>& ignored = {}) {
    std::string out;
    for (const auto& name : ignored)
      fields[name] = "*";
    for (const auto& field : fields)
      out += field.first + "=" + field.second + " ";
    return out;
  }

  // The state every case starts from, and what it reads. The keys go to the waveform, which
  // takes the focus at a click on it: a focused slider would take the arrow keys itself.
  std::map<std::string, std::string> reset() {
    if (instance()->currentFile_->file().path_size() == 0)
      open(track_);
    juce::Component* waveform = instance()->components_->waveform_;
    waveform->grabKeyboardFocus();
    pumpUntil([waveform] { return waveform->hasKeyboardFocus(false); });
    audio::PlayState stopped = data::getProto<audio::PlayState>(file_);
    stopped.set_is_playing(false);
    data::setProto(stopped, file_, data::NOT_UNDOABLE);
    // The time first: the view follows it, and the "timer" thread may report the old one
    // first.
    auto view = data::getProto<Viewport>(file_);
    for (auto& point : *view.mutable_loop_points()->mutable_loop_point())
      point.set_selected(true);
    data::setProto(view, file_, data::NOT_UNDOABLE);
    settle();
    pumpUntil([this] {
      instance()->currentTime_->jumpToTime(15 * RATE);
      return pumpUntil([this] { return instance()->currentTime_->time() == 15 * RATE; }, 500);
    });
    settle();

    view = data::getProto<Viewport>(file_);
    auto* list = view.mutable_loop_points();
    list->clear_loop_point();
    for (const int s : {0, 10, 20, 30}) {
      auto* point = list->add_loop_point();
      point->set_time(s * RATE);
      point->set_selected(s == 10 || s == 30);
    }
    view.mutable_zoom()->set_begin(10 * RATE);
    view.mutable_zoom()->set_end(20 * RATE);
    data::setProto(view, file_, data::NOT_UNDOABLE);
    data::setProto(audio::Gain(), file_, data::NOT_UNDOABLE);
    data::setProto(audio::stretch::Stretch(), file_, data::NOT_UNDOABLE);
    util::Mode mode;
    mode.set_click(util::Mode::ZOOM_OUT);
    data::setProto(mode, data::global(), data::NOT_UNDOABLE);
    settle();
    data::getDC()->undoStack()->clear();
    return {
        {"file", "keys.wav"},
        {"loops", "0.000,10.000,20.000,30.000"},
        {"sel", ".x.x"},
        {"time", "15.000"},
        {"zoom", "10.000-20.000"},
        {"gain", "0"},
        {"mute", "0"},
        {"speed", "100.000"},
        {"pitch", "0"},
        {"stretch", "1"},
        {"mode", "6"},
        {"play", "0"},
    };
  }

  // Waits until `wanted` commands in all have run, waking the display now and then.
  bool waitForCommands(XKeys* keys, int wanted) {
    int turns = 0;
    return pumpUntil(
        [&] {
          if (++turns % 10 == 0)
            keys->wake();
          return invocations_.count >= wanted;
        },
        10000);
  }

  Display* display_ = nullptr;
  Invocations invocations_;
  juce::File track_;
  util::file::VirtualFile file_;
};

struct Key {
  KeySym symbol;
  unsigned int state;
};

TEST_F(KeysTest, DefaultKeysChangeTheTracksRecords) {
  const unsigned int ctrl = ControlMask, alt = Mod1Mask, shift = ShiftMask;
  const struct {
    const char* name;
    std::vector<Key> keys;
    // The fields that change, as state() shows them; "*" for one that is not looked at.
    std::map<std::string, std::string> changes;
  } cases[] = {
      // Loop points: the new one takes the selection of the segment it splits.
      {"l", {{XK_l, 0}}, {{"loops", "0.000,10.000,15.000,20.000,30.000"}, {"sel", ".xx.x"}}},
      {"ctrl+l",
       {{XK_l, ctrl}},
       {{"loops", "0.000,10.000,15.000,20.000,30.000"}, {"sel", ".xx.x"}}},
      {"ctrl+b", {{XK_b, ctrl}}, {{"loops", "0.000"}, {"sel", "x"}}},
      // Selection.
      {"w", {{XK_w, 0}}, {{"sel", ".x.."}}},
      {"w twice", {{XK_w, 0}, {XK_w, 0}}, {{"sel", "xxxx"}}},
      {"ctrl+a", {{XK_a, ctrl}}, {{"sel", "xxxx"}}},
      {"ctrl+d", {{XK_d, ctrl}}, {{"sel", "...."}}},
      {"ctrl+i", {{XK_i, ctrl}}, {{"sel", "x.x."}, {"time", "0.000"}, {"zoom", "0.000-10.000"}}},
      {"alt+left",
       {{XK_Left, alt}},
       {{"sel", "x..."}, {"time", "0.000"}, {"zoom", "0.000-10.000"}}},
      {"alt+right",
       {{XK_Right, alt}},
       {{"sel", "..x."}, {"time", "20.000"}, {"zoom", "19.500-29.500"}}},
      {"alt+shift+left",
       {{XK_Left, alt | shift}},
       {{"sel", "x..."}, {"time", "0.000"}, {"zoom", "0.000-10.000"}}},
      {"alt+shift+right",
       {{XK_Right, alt | shift}},
       {{"sel", "...x"}, {"time", "30.000"}, {"zoom", "29.500-39.500"}}},
      {"ctrl+1", {{XK_1, ctrl}}, {{"sel", "xx.x"}}},
      {"ctrl+2", {{XK_2, ctrl}}, {{"sel", "...x"}, {"time", "30.000"}, {"zoom", "29.500-39.500"}}},
      {"n", {{XK_n, 0}}, {{"sel", "..x."}, {"time", "20.000"}, {"zoom", "19.500-29.500"}}},
      // Jumps: into a segment that is not selected, which joins the selection.
      {"1", {{XK_1, 0}}, {{"sel", "xx.x"}, {"time", "0.000"}, {"zoom", "0.000-10.000"}}},
      {"3", {{XK_3, 0}}, {{"sel", ".xxx"}, {"time", "20.000"}, {"zoom", "19.500-29.500"}}},
      {"0", {{XK_0, 0}}, {{"time", "10.000"}}},  // segment 10 of 4 is segment 2
      {"ctrl+right", {{XK_Right, ctrl}}, {{"time", "30.000"}, {"zoom", "29.500-39.500"}}},
      {"ctrl+left", {{XK_Left, ctrl}}, {{"time", "10.000"}}},
      {"shift+@", {{XK_at, shift}}, {{"time", "30.000"}, {"zoom", "29.500-39.500"}}},
      // Shift and 8 is a jump, not the zoom of "*", which only the keypad's key reaches.
      {"shift+*", {{XK_asterisk, shift}}, {{"time", "30.000"}, {"zoom", "29.500-39.500"}}},
      {"shift+!", {{XK_exclam, shift}}, {{"time", "10.000"}}},
      // Two segments selected: the time nudges step between them.
      {"right", {{XK_Right, 0}}, {{"time", "30.000"}, {"zoom", "29.500-39.500"}}},
      {"left", {{XK_Left, 0}}, {{"time", "30.000"}, {"zoom", "29.500-39.500"}}},
      // Volume, speed and pitch.
      {"up", {{XK_Up, 0}}, {{"gain", "1"}}},
      {"down", {{XK_Down, 0}}, {{"gain", "-1"}}},
      {".", {{XK_period, 0}}, {{"mute", "1"}}},
      {"+", {{XK_plus, shift}}, {{"speed", "110.000"}}},
      {"=", {{XK_equal, 0}}, {{"speed", "110.000"}}},
      {"-", {{XK_minus, 0}}, {{"speed", "90.909"}}},
      {"_", {{XK_underscore, shift}}, {{"speed", "90.909"}}},
      {"ctrl+up", {{XK_Up, ctrl}}, {{"pitch", "1"}}},
      {"ctrl+down", {{XK_Down, ctrl}}, {{"pitch", "-1"}}},
      {"s", {{XK_s, 0}}, {{"stretch", "0"}}},
      // Undo and redo.
      {"up up ctrl+z", {{XK_Up, 0}, {XK_Up, 0}, {XK_z, ctrl}}, {{"gain", "1"}}},
      {"up up ctrl+z ctrl+z shift+ctrl+z",
       {{XK_Up, 0}, {XK_Up, 0}, {XK_z, ctrl}, {XK_z, ctrl}, {XK_z, ctrl | shift}},
       {{"gain", "1"}}},
      // Click modes.
      {"alt+a", {{XK_a, alt}}, {{"mode", "2"}}},
      {"alt+d", {{XK_d, alt}}, {{"mode", "1"}}},
      {"alt+t", {{XK_t, alt}}, {{"mode", "3"}}},
      {"alt+z", {{XK_z, alt}}, {{"mode", "5"}}},
      // Zooms: the selection runs from 10 s to the end.
      {"ctrl+'", {{XK_apostrophe, ctrl}}, {{"zoom", "7.500-60.000"}}},
      {"numpad *", {{XK_KP_Multiply, 0}}, {{"zoom", "7.500-60.000"}}},
      {"ctrl+-", {{XK_minus, ctrl}}, {{"zoom", "7.421-22.579"}}},
      {"ctrl+shift+-", {{XK_minus, ctrl | shift}}, {{"zoom", "0.000-60.000"}}},
      // Transport and files.
      {"space", {{XK_space, 0}}, {{"play", "1"}, {"time", "*"}}},
      {"return", {{XK_Return, 0}}, {{"play", "1"}, {"time", "*"}}},
      {"ctrl+w", {{XK_w, ctrl}}, {{"file", ""}, {"time", "*"}, {"play", "*"}}},
      {"ctrl+w ctrl+r", {{XK_w, ctrl}, {XK_r, ctrl}}, {{"time", "15.000"}}},
  };
  XKeys keys(display_, window_.get());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto expected = reset();
    EXPECT_EQ(text(state()), text(expected));
    std::vector<std::string> ignored;
    for (const auto& change : c.changes) {
      if (change.second == "*")
        ignored.push_back(change.first);
      else
        expected[change.first] = change.second;
    }
    const int before = invocations_.count;
    for (const Key& key : c.keys)
      keys.press(key.symbol, key.state);
    EXPECT_TRUE(waitForCommands(&keys, before + static_cast<int>(c.keys.size())))
        << invocations_.count - before << " of " << c.keys.size() << " keys ran a command";
    pumpUntil([&] { return text(state(), ignored) == text(expected, ignored); }, 5000);
    EXPECT_EQ(text(state(), ignored), text(expected, ignored));
  }
}

// A key that an X call read off the connection ahead of JUCE's event loop runs its command,
// though the server sends nothing after it: the program hands Xlib's queue to JUCE itself.
TEST_F(KeysTest, AKeyReadAheadOfTheEventLoopRunsItsCommand) {
  auto expected = reset();
  // Until then the waveform repaints as the track's picture fills in, and each paint brings an
  // event from the server that would wake JUCE's reader anyway.
  ASSERT_TRUE(
      pumpUntil([this] { return instance()->bufferFiller_->thumbnail().isFullyLoaded(); }, 20000));
  settle();
  XKeys keys(display_, window_.get());
  for (const int round : {1, 2, 3}) {
    SCOPED_TRACE(round);
    const int before = invocations_.count;
    keys.press(XK_equal);
    // The server has sent the key on once it has answered this connection.
    XSync(display_, False);
    readXEventsAheadOfJuce();
    EXPECT_TRUE(pumpUntil([&] { return invocations_.count > before; }, 5000));
  }
  expected["speed"] = "133.100";
  pumpUntil([&] { return text(state()) == text(expected); }, 5000);
  EXPECT_EQ(text(state()), text(expected));
}

// Cut, copy and paste go to the loop table while it has the focus, and the Edit menu offers
// what the keys do: Ctrl+X takes the selected loop points to the clipboard, Ctrl+V brings them
// back at once, with no other focus change or GUI pass between.
TEST_F(KeysTest, CutAndPasteActOnTheFocusedLoopTable) {
  reset();
  const auto enabled = [this](int id) {
    juce::ApplicationCommandInfo info(id);
    instance()->model_->getCommandInfo(id, info);
    return (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
  };
  // A selected segment can be cut and copied whatever has the focus.
  EXPECT_TRUE(enabled(drav::Command::CUT));
  EXPECT_TRUE(enabled(drav::Command::COPY));
  juce::SystemClipboard::copyTextToClipboard("not loop points");
  EXPECT_FALSE(enabled(drav::Command::PASTE));

  juce::Component* table = instance()->components_->loops_;
  // Another test program's window on the display may take the focus for a moment.
  ASSERT_TRUE(pumpUntil(
      [&] {
        window_->toFront(true);
        table->grabKeyboardFocus();
        return pumpUntil([table] { return table->hasKeyboardFocus(true); }, 500);
      },
      20000));
  XKeys keys(display_, window_.get());
  const auto press = [&](KeySym symbol, const char* loops) {
    const int wanted = invocations_.count + 1;
    keys.press(symbol, ControlMask);
    EXPECT_TRUE(waitForCommands(&keys, wanted));
    EXPECT_TRUE(pumpUntil([&] { return state()["loops"] == loops; }, 5000)) << state()["loops"];
  };
  press(XK_x, "0.000,20.000");
  EXPECT_TRUE(enabled(drav::Command::PASTE));
  EXPECT_FALSE(enabled(drav::Command::CUT));
  press(XK_v, "0.000,10.000,20.000,30.000");
}

// A value typed into the Speed box goes to the box alone, digits and all; after Return the
// keys act on the window again. The keys are the server's own, typed into the window that has
// the X focus.
TEST_F(KeysTest, KeysTypedIntoABoxStayThereAndReturnGivesThemBack) {
  auto expected = reset();
  std::function<juce::Label*(juce::Component*)> findLabel = [&](juce::Component* c) {
    if (auto* label = dynamic_cast<juce::Label*>(c))
      if (dynamic_cast<juce::Slider*>(c->getParentComponent()) &&
          c->getParentComponent()->getName() == "SpeedSlider.slider")
        return label;
    for (juce::Component* child : c->getChildren())
      if (juce::Label* found = findLabel(child))
        return found;
    return static_cast<juce::Label*>(nullptr);
  };
  juce::Label* box = findLabel(instance()->components_->topComponent_.get());
  ASSERT_NE(box, nullptr);
  XKeys keys(display_, window_.get());
  // A click on the box opens its editor, all of its text selected.
  ASSERT_TRUE(pumpUntil(
      [&] {
        window_->toFront(true);
        keys.focus();
        clickThroughPeer(box);
        return pumpUntil(
            [box] {
              return box->getCurrentTextEditor() &&
                     box->getCurrentTextEditor()->hasKeyboardFocus(false);
            },
            500);
      },
      20000));
  const int before = invocations_.count;
  // Each would run a command if it reached the window.
  for (const KeySym symbol : {XK_5, XK_l, XK_BackSpace, XK_0})
    keys.type(symbol);
  ASSERT_TRUE(pumpUntil(
      [&] { return box->getCurrentTextEditor() && box->getCurrentTextEditor()->getText() == "50"; },
      5000));
  keys.type(XK_Return);
  expected["speed"] = "50.000";
  EXPECT_TRUE(pumpUntil([&] { return text(state()) == text(expected); }, 5000));
  EXPECT_EQ(text(state()), text(expected));
  EXPECT_EQ(invocations_.count, before);

  // The box keeps no focus that would take the window's keys: a digit jumps, and the arrow
  // keys change the volume, not the slider.
  keys.type(XK_3);
  EXPECT_TRUE(pumpUntil([&] { return invocations_.count >= before + 1; }, 5000));
  keys.type(XK_Up);
  EXPECT_TRUE(pumpUntil([&] { return invocations_.count >= before + 2; }, 5000));
  expected["sel"] = ".xxx";
  expected["time"] = "20.000";
  expected["zoom"] = "19.500-29.500";
  expected["gain"] = "1";
  pumpUntil([&] { return text(state()) == text(expected); }, 5000);
  EXPECT_EQ(text(state()), text(expected));
  EXPECT_FALSE(box->hasKeyboardFocus(true));
  EXPECT_EQ(box->getCurrentTextEditor(), nullptr);

  // Keys that arrive together, as from a quick typist or on a busy message thread (this one
  // reads them all at its next turn): Return ends the box before the digit after it, which
  // jumps.
  ASSERT_TRUE(pumpUntil(
      [&] {
        clickThroughPeer(box);
        return pumpUntil([box] { return box->getCurrentTextEditor() != nullptr; }, 500);
      },
      20000));
  const int together = invocations_.count;
  for (const KeySym symbol : {XK_8, XK_0, XK_Return, XK_1})
    keys.type(symbol);
  EXPECT_TRUE(pumpUntil([&] { return invocations_.count > together; }, 5000));
  EXPECT_TRUE(pumpUntil([&] { return state()["speed"] == "80.000"; }, 5000)) << state()["speed"];
  EXPECT_EQ(box->getCurrentTextEditor(), nullptr);
  EXPECT_EQ(invocations_.count, together + 1);
}

// A user's quick hand on the server's own mouse and keyboard (XTEST): clicks and keys 2 ms
// apart, sent from a thread of its own while the message thread goes on with its work, so
// that each event meets whatever the program is doing as it comes.
class QuickHand {
 public:
  static constexpr auto PACE = std::chrono::milliseconds(2);

  struct Step {
    KeySym symbol = 0;  // 0: a click at `at`
    unsigned int state = 0;
    juce::Point<int> at;  // on the screen
  };

  static Step click(juce::Component* component) {
    return {0, 0, component->getScreenBounds().getCentre()};
  }
  static Step key(KeySym symbol, unsigned int state = 0) { return {symbol, state, {}}; }
  // The keys of `text`: lower-case letters, digits and spaces.
  static std::vector<Step> keys(const std::string& text) {
    std::vector<Step> steps;
    for (const char c : text)
      steps.push_back(key(c == ' '   ? XK_space
                          : c <= '9' ? static_cast<KeySym>(XK_0 + (c - '0'))
                                     : static_cast<KeySym>(XK_a + (c - 'a'))));
    return steps;
  }

  // Runs the steps and pumps the message loop until the last has been sent; false when the
  // display could not be opened.
  static bool run(const std::vector<Step>& steps) {
    std::atomic<bool> done{false}, opened{false};
    std::thread hand([&] {
      if (Display* display = XOpenDisplay(nullptr)) {
        opened = true;
        for (const Step& step : steps) {
          if (step.symbol == 0) {
            XTestFakeMotionEvent(display, -1, step.at.x, step.at.y, CurrentTime);
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
          } else {
            press(display, step.symbol, step.state);
          }
          XSync(display, False);
          std::this_thread::sleep_for(PACE);
        }
        XCloseDisplay(display);
      }
      done = true;
    });
    pumpUntil([&] { return done.load(); }, 60000);
    hand.join();
    return opened;
  }

 private:
  static void press(Display* display, KeySym symbol, unsigned int state) {
    const KeySym modifiers[][2] = {{ControlMask, XK_Control_L}, {ShiftMask, XK_Shift_L}};
    for (const auto& modifier : modifiers)
      if (state & modifier[0])
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier[1]), True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), True, CurrentTime);
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), False, CurrentTime);
    for (const auto& modifier : modifiers)
      if (state & modifier[0])
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier[1]), False, CurrentTime);
  }
};

template <typename T>
T* findChild(juce::Component* component, const std::function<bool(T*)>& wanted) {
  if (auto* found = dynamic_cast<T*>(component); found && wanted(found))
    return found;
  for (juce::Component* child : component->getChildren())
    if (T* found = findChild<T>(child, wanted))
      return found;
  return nullptr;
}

// A long name typed quickly into a loop point's name, in the table and in the waveform's
// caption, stays in the editor key by key, though every key is written through to the track's
// record while the keys come; Return stores the whole name. The keys would run commands if
// they reached the window (s switches stretching off, l adds a loop point, Space plays).
TEST_F(KeysTest, ALongNameTypedQuicklyIntoALoopPointStaysInItsEditor) {
  std::string name;
  while (name.size() < 200)
    name += "slow take 2 with a swing on the last line ";
  name.resize(200);
  const struct {
    const char* where;
    std::function<juce::Label*()> label;
  } cases[] = {
      {"table",
       [this] {
         return findChild<juce::Label>(instance()->components_->loops_, [](juce::Label* l) {
           return l->getName() == "TableLabel 1-1";
         });
       }},
      {"caption",
       [this]() -> juce::Label* {
         for (auto* cursor : instance()->components_->waveform_->cursors())
           if (cursor->index() == 1)
             return cursor->caption();
         return nullptr;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    auto expected = reset();
    juce::Label* label = c.label();
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(pumpUntil(
        [&] {
          window_->toFront(true);
          XKeys(display_, window_.get()).focus();
          QuickHand::run({QuickHand::click(label)});
          return pumpUntil(
              [label] {
                return label->getCurrentTextEditor() &&
                       label->getCurrentTextEditor()->hasKeyboardFocus(false);
              },
              500);
        },
        20000));
    const int before = invocations_.count;
    ASSERT_TRUE(QuickHand::run(QuickHand::keys(name)));
    const auto typed = [label] {
      juce::TextEditor* editor = label->getCurrentTextEditor();
      return editor ? editor->getText().toStdString() : std::string("(closed)");
    };
    pumpUntil([&] { return typed() == name; }, 10000);
    EXPECT_EQ(typed(), name);
    EXPECT_EQ(invocations_.count, before);

    ASSERT_TRUE(QuickHand::run({QuickHand::key(XK_Return)}));
    const auto stored = [this] {
      const auto points = data::getProto<Viewport>(file_).loop_points();
      return points.loop_point_size() > 1 ? points.loop_point(1).name() : std::string();
    };
    EXPECT_TRUE(pumpUntil([&] { return stored() == name; }, 5000)) << stored();
    settle();
    EXPECT_EQ(text(state()), text(expected));
    EXPECT_EQ(invocations_.count, before);
  }
}

// The keys on a program that plays on the tests' ALSA output.
class PlayingKeysTest : public KeysTest {
 protected:
  AlsaFileDevice device_;  // before the instance opens its device
};

// A new speed typed quickly into the Speed box while the track plays, again and again: the
// click opens the box, Ctrl+A and the digits go into it and Return ends it, never reaching the
// window, where it would toggle playback.
TEST_F(PlayingKeysTest, AReturnInTheSpeedBoxNeverTogglesPlayback) {
  reset();
  juce::Label* box =
      findChild<juce::Label>(instance()->components_->topComponent_.get(), [](juce::Label* l) {
        return dynamic_cast<juce::Slider*>(l->getParentComponent()) &&
               l->getParentComponent()->getName() == "SpeedSlider.slider";
      });
  ASSERT_NE(box, nullptr);
  const auto playing = [this] { return state()["play"] == "1"; };
  XKeys(display_, window_.get()).focus();
  ASSERT_TRUE(QuickHand::run({QuickHand::key(XK_space)}));
  ASSERT_TRUE(pumpUntil(playing, 5000));
  const int before = invocations_.count;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    const std::string speed = round % 2 ? "60" : "75";
    std::vector<QuickHand::Step> steps = {QuickHand::click(box), QuickHand::key(XK_a, ControlMask)};
    for (const auto& key : QuickHand::keys(speed))
      steps.push_back(key);
    steps.push_back(QuickHand::key(XK_Return));
    ASSERT_TRUE(QuickHand::run(steps));
    EXPECT_TRUE(pumpUntil([&] { return state()["speed"] == speed + ".000"; }, 5000))
        << state()["speed"];
    settle();
    EXPECT_TRUE(playing());
    EXPECT_EQ(box->getCurrentTextEditor(), nullptr);
    ASSERT_EQ(invocations_.count, before);
  }
}

// A Stereo mode picked with the mouse from the box's list leaves the keys to the window, as a
// Return in the Speed box does: Space plays at once, and the arrow keys change the volume.
TEST_F(KeysTest, AfterAChoiceInAComboBoxTheWindowsKeysWorkAgain) {
  auto expected = reset();
  juce::ComboBox* combo = findChild<juce::ComboBox>(instance()->components_->topComponent_.get(),
                                                    [](juce::ComboBox*) { return true; });
  ASSERT_NE(combo, nullptr);
  XKeys keys(display_, window_.get());
  keys.focus();
  const struct {
    int item;
    const char* mode;
  } choices[] = {{1, "Left"}, {3, "L + R"}, {0, "Stereo"}};
  const auto stereo = [this] { return data::getProto<audio::source::StereoProto>(file_).value(); };
  for (const auto& choice : choices) {
    SCOPED_TRACE(choice.mode);
    ASSERT_TRUE(QuickHand::run({QuickHand::click(combo)}));
    // The list is a window of its own, its items in order.
    const auto list = [this]() -> juce::Component* {
      auto& desktop = juce::Desktop::getInstance();
      for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (juce::Component* c = desktop.getComponent(i);
            c->isShowing() && c != window_.get() && c->getNumChildComponents() == 4)
          return c;
      return nullptr;
    };
    ASSERT_TRUE(pumpUntil([&] { return list() != nullptr; }, 5000));
    // The list takes no click in the first moments after it opens.
    ASSERT_TRUE(pumpUntil(
        [&] {
          if (juce::Component* shown = list())
            QuickHand::run({QuickHand::click(shown->getChildComponent(choice.item))});
          return pumpUntil([&] { return combo->getText() == choice.mode; }, 300);
        },
        5000))
        << combo->getText();
    EXPECT_TRUE(pumpUntil([&] { return stereo() == choice.item; }, 5000));
    // Until the list has gone it takes the keys.
    ASSERT_TRUE(pumpUntil(
        [&] {
          return list() == nullptr &&
                 juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0;
        },
        5000));

    const int before = invocations_.count;
    ASSERT_TRUE(QuickHand::run({QuickHand::key(XK_Up)}));
    EXPECT_TRUE(waitForCommands(&keys, before + 1));
    EXPECT_EQ(combo->getText(), choice.mode);
  }
  expected["gain"] = "3";
  pumpUntil([&] { return text(state()) == text(expected); }, 5000);
  EXPECT_EQ(text(state()), text(expected));
  ASSERT_TRUE(QuickHand::run({QuickHand::key(XK_space)}));
  EXPECT_TRUE(pumpUntil([&] { return state()["play"] == "1"; }, 5000));
}

}  // namespace
}  // namespace test
}  // namespace orv
