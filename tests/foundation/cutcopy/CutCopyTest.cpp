// Cut, copy, paste and delete on the focused component's cuttable, through the real system
// clipboard (the X selection of the display the tests run on), with loop points travelling
// as YAML text as they do in the program.

#include "orv/util/Cuttable.h"

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Harness.h"
#include "orv/base/Text.h"
#include "orv/data/yaml/ReadYaml.h"
#include "orv/data/yaml/WriteYaml.h"
#include "orv/util/LoopPoint.pb.h"
#include "support/TextRecord.h"

namespace {

namespace pb = google::protobuf;
using orv::util::LoopPointList;

LoopPointList parsed(const std::string& text) { return orv::test::textRecord<LoopPointList>(text); }

bool same(const LoopPointList& a, const LoopPointList& b) {
  return pb::util::MessageDifferencer::Equals(a, b);
}

// The selected (or unselected) loop points of a list.
LoopPointList pick(const LoopPointList& list, bool selected) {
  LoopPointList result;
  for (const auto& point : list.loop_point())
    if (point.selected() == selected)
      *result.add_loop_point() = point;
  return result;
}

// A list of loop points as a table might show them: the selected ones are cut and copied,
// and pasted ones are appended.
class LoopPointsCuttable : public orv::util::Cuttable {
 public:
  bool canCopy() const override { return pick(list, true).loop_point_size() > 0; }
  bool canCut() const override { return canCopy(); }
  bool canPaste(const std::string& text) const override {
    LoopPointList scratch;
    return orv::yaml::read(text, &scratch);
  }
  bool paste(const std::string& text) override {
    LoopPointList pasted;
    if (!orv::yaml::read(text, &pasted))
      return false;
    list.MergeFrom(pasted);
    return true;
  }
  std::string cuttableName() const override { return "Loop points"; }
  std::string copy() const override { return orv::yaml::write(pick(list, true)); }
  void cut() override { list = pick(list, false); }

  LoopPointList list;
};

// A component that offers its loop points to the edit commands.
class LoopTable : public juce::Component, public orv::util::HasCuttable {
 public:
  LoopTable() { setWantsKeyboardFocus(true); }
  orv::util::Cuttable* cuttable() override { return &loops; }
  LoopPointsCuttable loops;
};

// Counts the alert sounds that refusals play.
class CountingLookAndFeel : public juce::LookAndFeel_V4 {
 public:
  void playAlertSound() override { ++alerts; }
  int alerts = 0;
};

// The clipboard is the display's: test programs that run at the same time on one display
// take turns through a lock file named after it.
class ClipboardTurn {
 public:
  ClipboardTurn() {
    const char* tmp = std::getenv("TMPDIR");
    const char* display = std::getenv("DISPLAY");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv-test-clipboard" +
                             (display ? display : "") + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd_ >= 0)
      ::flock(fd_, LOCK_EX);
  }
  ~ClipboardTurn() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  ClipboardTurn(const ClipboardTurn&) = delete;
  ClipboardTurn& operator=(const ClipboardTurn&) = delete;

 private:
  int fd_ = -1;
};

// Set in the child that AnotherClientReadsTheCopy starts, to the file it writes the text to.
const char* const CHILD = "ORV_CLIPBOARD_CHILD_OUTPUT";

std::string clipboard() { return juce::SystemClipboard::getTextFromClipboard().toStdString(); }

void setClipboard(const std::string& text) {
  juce::SystemClipboard::copyTextToClipboard(orv::toJuce(text));
}

const char* const LOOPS =
    "loop_point { time: 0 name: 'Intro' } "
    "loop_point { time: 1000 selected: true name: 'Verse: ü' } "
    "loop_point { time: 2000 selected: true notes: '# take 2' } "
    "loop_point { time: 3000 name: 'Coda' }";

class CutCopy : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(orv::test::prepareXDisplay()) << "no X display: run the tests under xvfb-run";
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel_);
    // The child only reads, while its parent holds the turn.
    if (std::getenv(CHILD))
      return;
    turn_ = std::make_unique<ClipboardTurn>();
    setClipboard("before");
  }

  void TearDown() override {
    orv::util::setDefaultCuttable(nullptr);
    window_.reset();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
  }

  // A window on the display holding the table and a plain component; `focused` gets the
  // keyboard focus.
  void showWindow() {
    window_ = std::make_unique<juce::Component>();
    window_->setBounds(0, 0, 300, 200);
    window_->addAndMakeVisible(table_);
    window_->addAndMakeVisible(plain_);
    table_.setBounds(0, 0, 150, 200);
    plain_.setBounds(150, 0, 150, 200);
    plain_.setWantsKeyboardFocus(true);
    window_->addToDesktop(0);
    window_->setVisible(true);
  }

  void focus(juce::Component& component) {
    ASSERT_TRUE(orv::test::pumpUntil([&] {
      component.grabKeyboardFocus();
      return component.hasKeyboardFocus(false);
    })) << "no keyboard focus on the test display";
  }

  // Every operation refuses, with one alert each, and leaves the clipboard alone.
  void expectAllRefused() {
    const int alerts = lookAndFeel_.alerts;
    EXPECT_FALSE(orv::util::copyToClipboard());
    EXPECT_FALSE(orv::util::cutToClipboard());
    EXPECT_FALSE(orv::util::cutNoClipboard());
    EXPECT_FALSE(orv::util::pasteFromClipboard());
    EXPECT_EQ(lookAndFeel_.alerts - alerts, 4);
    EXPECT_EQ(clipboard(), "before");
  }

  std::unique_ptr<ClipboardTurn> turn_;
  CountingLookAndFeel lookAndFeel_;
  LoopTable table_;
  juce::Component plain_;
  std::unique_ptr<juce::Component> window_;
};

TEST_F(CutCopy, NothingFocusedOrNoCuttableRefusesEverything) {
  ASSERT_EQ(juce::Component::getCurrentlyFocusedComponent(), nullptr);
  const auto* empty = orv::util::currentCuttable();
  EXPECT_FALSE(empty->canCopy());
  EXPECT_FALSE(empty->canCut());
  EXPECT_FALSE(empty->canPaste(orv::yaml::write(LoopPointList())));
  EXPECT_EQ(empty->cuttableName(), "");
  EXPECT_EQ(empty->copy(), "");
  expectAllRefused();

  table_.loops.list = parsed(LOOPS);
  showWindow();
  focus(plain_);
  EXPECT_EQ(orv::util::currentCuttable(), empty);
  expectAllRefused();
  EXPECT_TRUE(same(table_.loops.list, parsed(LOOPS)));
}

TEST_F(CutCopy, CopyCutAndDeleteTakeTheSelection) {
  const auto all = parsed(LOOPS);
  const auto selected = pick(all, true);
  const auto unselected = pick(all, false);
  table_.loops.list = all;
  showWindow();
  focus(table_);
  EXPECT_EQ(orv::util::currentCuttable(), &table_.loops);

  EXPECT_TRUE(orv::util::copyToClipboard());
  EXPECT_EQ(clipboard(), orv::yaml::write(selected));
  EXPECT_TRUE(same(table_.loops.list, all));

  setClipboard("before");
  EXPECT_TRUE(orv::util::cutToClipboard());
  LoopPointList fromClipboard;
  ASSERT_TRUE(orv::yaml::read(clipboard(), &fromClipboard));
  EXPECT_TRUE(same(fromClipboard, selected));
  EXPECT_TRUE(same(table_.loops.list, unselected));

  // Nothing selected any more: nothing to copy, cut or delete.
  for (auto operation :
       {orv::util::copyToClipboard, orv::util::cutToClipboard, orv::util::cutNoClipboard})
    EXPECT_FALSE(operation());
  EXPECT_EQ(lookAndFeel_.alerts, 3);

  table_.loops.list = all;
  setClipboard("before");
  EXPECT_TRUE(orv::util::cutNoClipboard());
  EXPECT_TRUE(same(table_.loops.list, unselected));
  EXPECT_EQ(clipboard(), "before");
  EXPECT_EQ(lookAndFeel_.alerts, 3);
}

TEST_F(CutCopy, PasteTakesOnlyWhatTheCuttableAccepts) {
  const auto start = parsed("loop_point { time: 0 }");
  table_.loops.list = start;
  showWindow();
  focus(table_);

  struct Case {
    std::string text;
    bool pasted;
  };
  const std::vector<Case> cases = {
      {"before", false},
      {"", false},
      {"---\ntype: orv.util.Mode\nvalue: {click: DRAG}", false},
      {"---\ntype: orv.util.LoopPointList\nvalue: {loop_point: [{time: x}]}", false},
      {orv::yaml::write(parsed("loop_point { time: 500 name: '日本' }")), true},
  };
  int alerts = 0;
  for (const auto& c : cases) {
    table_.loops.list = start;
    setClipboard(c.text);
    EXPECT_EQ(orv::util::pasteFromClipboard(), c.pasted) << c.text;
    alerts += c.pasted ? 0 : 1;
    EXPECT_EQ(lookAndFeel_.alerts, alerts) << c.text;
    EXPECT_EQ(table_.loops.list.loop_point_size(), c.pasted ? 2 : 1) << c.text;
  }
  EXPECT_EQ(table_.loops.list.loop_point(1).name(), "日本");
}

// The program can make a cuttable the target when the focus offers none.
TEST_F(CutCopy, TheDefaultTargetServesWhenTheFocusHasNone) {
  LoopPointsCuttable fallback;
  fallback.list = parsed(LOOPS);
  orv::util::setDefaultCuttable(&fallback);
  EXPECT_EQ(orv::util::currentCuttable(), &fallback);
  EXPECT_TRUE(orv::util::copyToClipboard());
  EXPECT_EQ(clipboard(), orv::yaml::write(pick(parsed(LOOPS), true)));

  // A focused cuttable still comes first.
  showWindow();
  focus(table_);
  EXPECT_EQ(orv::util::currentCuttable(), &table_.loops);
  focus(plain_);
  EXPECT_EQ(orv::util::currentCuttable(), &fallback);

  orv::util::setDefaultCuttable(nullptr);
  setClipboard("before");
  expectAllRefused();
}

// Another program reads what a copy put on the clipboard: this test program, started again
// as a separate X client, asks for the selection while this one serves it.
TEST_F(CutCopy, AnotherClientReadsTheCopy) {
  if (const char* output = std::getenv(CHILD)) {
    std::string text;
    orv::test::pumpUntil([&] { return !(text = clipboard()).empty(); }, 10000);
    ASSERT_TRUE(juce::File(output).replaceWithText(orv::toJuce(text), false, false, nullptr));
    return;
  }

  table_.loops.list = parsed(LOOPS);
  showWindow();
  focus(table_);
  ASSERT_TRUE(orv::util::copyToClipboard());

  const auto output = orv::test::homeDirectory().getChildFile("clipboard.txt");
  setenv(CHILD, output.getFullPathName().toRawUTF8(), 1);
  juce::ChildProcess child;
  const bool started = child.start(
      juce::StringArray{
          juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName(),
          "--gtest_filter=CutCopy.AnotherClientReadsTheCopy"},
      0);
  unsetenv(CHILD);
  ASSERT_TRUE(started);
  EXPECT_TRUE(orv::test::pumpUntil([&] { return !child.isRunning(); }, 60000));
  EXPECT_EQ(child.getExitCode(), 0u);

  LoopPointList read;
  const auto text = output.loadFileAsString().toStdString();
  ASSERT_TRUE(orv::yaml::read(text, &read)) << text;
  EXPECT_TRUE(same(read, pick(parsed(LOOPS), true)));
}

}  // namespace
