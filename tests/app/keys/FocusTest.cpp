// Keyboard-only use of the real main window: Tab and Shift+Tab move a drawn focus round the
// window's boxes, buttons and table, each stop once; the keys the key map binds run their
// commands wherever the focus is; and every stop has its translated caption as the name JUCE's
// accessibility gives it.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "orv/drav/Components.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/gui/FocusRing.h"
#include "orv/widget/waveform/Waveform.h"
#include "support/app/InstanceFixture.h"

// After JUCE's headers: Xlib's macros (KeyPress, None) would rename JUCE's names.
#include "Click.h"
#include "XKeys.h"

namespace orv {
namespace test {
namespace {

// The names from the window's content down to `component`: "PlaybackPanel/.../SpeedSlider/".
juce::String pathOf(juce::Component* component, juce::Component* top) {
  juce::String path;
  for (juce::Component* c = component; c && c != top; c = c->getParentComponent())
    if (c->getName().isNotEmpty())
      path = c->getName() + "/" + path;
  return path;
}

// The commands run, whichever way they came.
class Invocations : public juce::ApplicationCommandManagerListener {
 public:
  void applicationCommandInvoked(const juce::ApplicationCommandTarget::InvocationInfo& i) override {
    ids.push_back(i.commandID);
  }
  void applicationCommandListChanged() override {}
  std::vector<int> ids;
};

class FocusTest : public InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    startWithoutAboutWindow();
    drav::GuiSettings settings = data::getProto<drav::GuiSettings>(data::global());
    settings.set_show_master_tune(true);
    data::setProto(settings, data::global(), data::NOT_UNDOABLE);
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    start();
    open(track("focus.wav", 20.0));
    ASSERT_TRUE(pumpUntil([this] { return window_->isShowing(); }));
    instance()->model_->commandManager().addListener(&invocations_);
    keys_ = std::make_unique<XKeys>(display_, window_.get());
  }

  void TearDown() override {
    keys_.reset();
    if (window_)
      instance()->model_->commandManager().removeListener(&invocations_);
    InstanceTest::TearDown();
    if (display_)
      XCloseDisplay(display_);
  }

  juce::Component* top() const { return instance()->components_->topComponent_.get(); }
  juce::Component* waveform() const { return instance()->components_->waveform_; }
  gui::FocusRing* ring() const { return instance()->components_->focusRing_.get(); }
  static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

  void focusWaveform() {
    juce::Component* w = waveform();
    ASSERT_TRUE(pumpUntil([w] {
      w->grabKeyboardFocus();
      return pumpUntil([w] { return w->hasKeyboardFocus(false); }, 500);
    }));
  }

  // Presses Tab (Shift+Tab when `back`) and waits for the focus to move.
  juce::Component* tab(bool back = false) {
    // Safe: a box's editor goes when Tab leaves it, and the next one may take its address.
    const juce::Component::SafePointer<juce::Component> before(focused());
    keys_->press(XK_Tab, back ? ShiftMask : 0);
    int turns = 0;
    pumpUntil(
        [&] {
          if (++turns % 10 == 0)
            keys_->wake();
          return focused() != before.getComponent();
        },
        5000);
    return focused();
  }

  struct Stop {
    juce::Component::SafePointer<juce::Component> component;  // a box's editor goes
    juce::String path;
    bool text;
  };

  // The stops Tab goes through from the waveform until it comes back to it.
  std::vector<Stop> tabRound(bool back = false) {
    focusWaveform();
    std::vector<Stop> stops;
    for (int i = 0; i < 80; ++i) {
      juce::Component* stop = tab(back);
      if (stop == waveform() || stop == nullptr)
        break;
      stops.push_back(
          {stop, pathOf(stop, top()), dynamic_cast<juce::TextEditor*>(stop) != nullptr});
    }
    EXPECT_EQ(focused(), waveform()) << "Tab never came back to the waveform";
    return stops;
  }

  Display* display_ = nullptr;
  std::unique_ptr<XKeys> keys_;
  Invocations invocations_;
};

TEST_F(FocusTest, TabAndShiftTabMoveADrawnFocusRoundTheWindowEachStopOnce) {
  focusWaveform();
  std::vector<juce::Component*> stops;
  std::vector<juce::String> paths;
  const juce::File shots = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                               .getParentDirectory()
                               .getChildFile("artefacts")
                               .getChildFile("focus");
  shots.createDirectory();
  for (int i = 0; i < 80; ++i) {
    juce::Component* stop = tab();
    ASSERT_NE(stop, nullptr);
    // The ring is drawn round the control that has the focus, the waveform included.
    EXPECT_TRUE(pumpUntil([&] { return ring()->target() == stop; }, 2000)) << pathOf(stop, top());
    const auto area = top()->getLocalArea(stop, stop->getLocalBounds());
    EXPECT_TRUE(ring()->getBounds().contains(area.getIntersection(top()->getLocalBounds())))
        << pathOf(stop, top()) << " " << area.toString() << " " << ring()->getBounds().toString();
    EXPECT_TRUE(ring()->isShowing());
    if (stop == waveform())
      break;
    stops.push_back(stop);
    paths.push_back(pathOf(stop, top()));
    if (paths.back().contains("SpeedSlider/")) {
      juce::FileOutputStream stream(shots.getChildFile("speed-box.png"));
      juce::PNGImageFormat().writeImageToStream(
          window_->createComponentSnapshot(window_->getLocalBounds()), stream);
    }
  }
  ASSERT_EQ(focused(), waveform()) << "Tab never came back to the waveform";
  const juce::String all =
      juce::StringArray(paths.data(), static_cast<int>(paths.size())).joinIntoString("\n");
  // The boxes, buttons, table and tree, in the order they stand in the window.
  int last = -1;
  for (const char* name :
       {"ModeSelector/DragMode/", "EnableButton/", "StereoCombo/", "SpeedSlider/", "PitchSlider/",
        "FinePitchSlider/", "MasterTuneSlider/", "StartStopButton/", "MuteButton/", "TreeView/",
        "SongData/Track/", "NavigationPanel/Loops/"}) {
    int found = -1;
    for (size_t i = 0; i < paths.size() && found < 0; ++i)
      if (paths[i].contains(name))
        found = static_cast<int>(i);
    EXPECT_GT(found, last) << name << " in\n" << all;
    last = std::max(last, found);
  }
  // Each stop once: a control that holds Tab, or that Tab reaches twice, would show here.
  for (size_t i = 0; i < stops.size(); ++i)
    for (size_t j = i + 1; j < stops.size(); ++j)
      EXPECT_NE(paths[i], paths[j]) << all;

  // Shift+Tab goes the same round backwards.
  std::vector<juce::String> back;
  for (const Stop& stop : tabRound(true))
    back.push_back(stop.path);
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(juce::StringArray(back.data(), static_cast<int>(back.size())).joinIntoString("\n"),
            all);

  // A click puts the ring away; no Tab ran a command.
  for (int i = 0; i < 3; ++i)
    tab();
  ASSERT_NE(ring()->target(), nullptr);
  clickThroughPeer(waveform(), juce::Point<int>(waveform()->getWidth() / 2, 3));
  EXPECT_TRUE(pumpUntil([&] { return ring()->target() == nullptr; }, 2000));
  EXPECT_TRUE(invocations_.ids.empty()) << invocations_.ids.size();
}

// At every stop but the text boxes, Space, a digit and a letter run the commands they run
// with the waveform focused.
TEST_F(FocusTest, TheKeyMapsKeysRunTheirCommandsAtEveryStopButATextBox) {
  const KeySym keys[] = {XK_space, XK_space, XK_3, XK_s, XK_s, XK_period, XK_period};
  const auto run = [&](const juce::String& where) {
    std::vector<int> ids;
    for (const KeySym key : keys) {
      const size_t before = invocations_.ids.size();
      keys_->press(key);
      int turns = 0;
      const bool ran = pumpUntil(
          [&] {
            if (++turns % 10 == 0)
              keys_->wake();
            return invocations_.ids.size() > before;
          },
          5000);
      EXPECT_TRUE(ran) << XKeysymToString(key) << " at " << where;
      ids.push_back(ran ? invocations_.ids.back() : 0);
    }
    return ids;
  };
  focusWaveform();
  const std::vector<int> expected = run("the waveform");
  EXPECT_EQ(expected.front(), drav::Command::TOGGLE_START_STOP);
  int checked = 0;
  for (const Stop& s : tabRound()) {
    juce::Component* stop = s.component.getComponent();
    if (s.text || !stop)
      continue;
    const juce::String where = s.path;
    SCOPED_TRACE(where);
    stop->grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([stop] { return stop->hasKeyboardFocus(false); }));
    EXPECT_EQ(run(where), expected);
    EXPECT_TRUE(stop->hasKeyboardFocus(false));
    ++checked;
  }
  EXPECT_GE(checked, 10);
}

// In German every stop has a name, the captions' translations where a caption stands beside
// the control and the short titles of the tooltips where none does.
TEST_F(FocusTest, EveryStopHasItsTranslatedCaptionAsItsAccessibleName) {
  ASSERT_TRUE(instance()->model_->commandManager().invokeDirectly(
      drav::Command::SET_LANGUAGE + app::AppSettings::DE, false));
  settle();
  std::map<juce::String, juce::String> names;
  focusWaveform();
  for (int i = 0; i < 80; ++i) {
    juce::Component* stop = tab();
    if (stop == waveform() || stop == nullptr)
      break;
    // Asked while it has the focus: a box's editor goes with it.
    juce::AccessibilityHandler* handler = stop->getAccessibilityHandler();
    ASSERT_NE(handler, nullptr) << pathOf(stop, top());
    names[pathOf(stop, top())] = handler->getTitle();
    EXPECT_TRUE(handler->getTitle().isNotEmpty()) << pathOf(stop, top());
  }
  const struct {
    const char* where;
    const char* name;
  } cases[] = {
      {"SpeedSlider/", "Tempo"},
      {"MasterTuneSlider/", "Master"},
      {"StartStopButton/", "Start/Stopp-Schaltfläche"},
      {"SongData/Track/", "Titel"},
      {"NavigationPanel/Loops/", "Loop-Punkt-Liste"},
      {"StereoCombo/", "Stereo-Menü"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    int found = 0;
    for (const auto& name : names)
      if (name.first.contains(c.where)) {
        ++found;
        EXPECT_EQ(name.second, juce::String::fromUTF8(c.name));
      }
    EXPECT_EQ(found, 1);
  }
  EXPECT_EQ(waveform()->getAccessibilityHandler()->getTitle(),
            juce::String::fromUTF8("Wellenform-Fenster"));
}

}  // namespace
}  // namespace test
}  // namespace orv
