#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FocusWatch.h"
#include "orv/app/Directories.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataListener.h"
#include "orv/data/DataMap.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Proto.h"
#include "orv/data/UndoStack.h"
#include "orv/data/yaml/WriteYaml.h"
#include "orv/gui/Dialog.h"
#include "orv/gui/audio/Loops.h"
#include "orv/util/LoopPointLimits.h"
#include "orv/util/MessageMaker.h"
#include "orv/util/Undo.h"
#include "orv/util/file/VirtualFile.pb.h"
#include "support/gui/GuiTest.h"
#include "support/store/FreshStore.h"

namespace orv {
namespace gui {
namespace audio {
namespace {

using orv::test::TestWindow;
using util::file::VirtualFile;
using widget::waveform::Viewport;

constexpr int64_t NO_TIME = -1;

struct Point {
  int64_t time;  // NO_TIME: the field is absent, as in a track's first loop point
  bool selected;
  const char* name;
};

Viewport viewport(const std::vector<Point>& points, int64_t length, double rate = 44100) {
  Viewport v;
  auto* list = v.mutable_loop_points();
  for (const auto& p : points) {
    auto* point = list->add_loop_point();
    if (p.time != NO_TIME)
      point->set_time(p.time);
    if (p.selected)
      point->set_selected(true);
    if (*p.name)
      point->set_name(p.name);
  }
  list->set_length(length);
  list->set_sample_rate(rate);
  return v;
}

VirtualFile track(const std::string& name) {
  VirtualFile file;
  file.set_type(VirtualFile::MUSIC);
  file.add_path("loops");
  file.add_path(name);
  return file;
}

// Five loop points a second apart in a minute of 44.1 kHz audio, none selected.
Viewport fivePoints() {
  return viewport({{NO_TIME, false, ""},
                   {44100, false, "Intro"},
                   {88200, false, "Verse"},
                   {132300, false, "Chorus"},
                   {176400, false, "Outro"}},
                  44100 * 60);
}

// A real table bound to the real store's Viewport of the current track, in a window; the
// records' deliveries are run by the test.
class LoopsTest : public testing::Test {
 protected:
  void SetUp() override {
    orv::test::freshStore();
    data::getDC()->registrar()->registerInstance(Viewport::default_instance(), false,
                                                 data::AddressProto::FILE_SCOPE);
    data::getDC()->undoStack()->enable();
  }

  void TearDown() override {
    window_.reset();
    loops_.reset();
    data::getDC()->undoStack()->stopGroup();
    data::deleteDC();
  }

  // Shows the table over `start` as the current track's Viewport.
  void open(const Viewport& start, int width = 300, int height = 300) {
    store(start);
    data::fileBroadcaster().broadcast(track("a"));
    loops_ = std::make_unique<Loops>([this] { ++plays_; });
    window_ = std::make_unique<TestWindow>(loops_.get(), width, height);
  }

  // Stores a value for a track without an undo step and delivers it.
  static void store(const Viewport& v, const std::string& name = "a",
                    data::Undoable undoable = data::NOT_UNDOABLE) {
    data::setProto(v, track(name), undoable);
    deliver();
  }
  static void deliver() { data::getDC()->updater()->update(); }
  static Viewport stored(const std::string& name = "a") {
    return data::getProto<Viewport>(track(name));
  }
  static std::vector<bool> flags(const Viewport& v) {
    std::vector<bool> result;
    for (const auto& p : v.loop_points().loop_point())
      result.push_back(p.selected());
    return result;
  }
  static std::vector<std::string> names(const Viewport& v) {
    std::vector<std::string> result;
    for (const auto& p : v.loop_points().loop_point())
      result.push_back(p.name());
    return result;
  }

  juce::Point<float> timeCell(int row) const {
    return loops_->getCellPosition(1, row, true).getCentre().toFloat();
  }
  TableLabel* nameLabel(int row) const {
    return dynamic_cast<TableLabel*>(loops_->getCellComponent(2, row));
  }
  // Clicks the name cell of `row` and gives its editor the focus.
  ::testing::AssertionResult startEdit(int row) {
    TableLabel* label = nameLabel(row);
    if (!label)
      return ::testing::AssertionFailure() << "no label in row " << row;
    window_->click(label, {5, 5});
    if (!orv::test::pumpUntil([label] { return label->getCurrentTextEditor() != nullptr; }))
      return ::testing::AssertionFailure() << "no editor in row " << row;
    return window_->focus(label->getCurrentTextEditor());
  }
  // Types into the open editor and waits until the text is stored: the editor tells of its
  // changes asynchronously.
  ::testing::AssertionResult typeAndWait(const juce::String& text, int row,
                                         const std::string& name = "a") {
    window_->type(text);
    const std::string expected =
        loops_->editingLabel()
            ? loops_->editingLabel()->getCurrentTextEditor()->getText().toStdString()
            : std::string();
    if (orv::test::pumpUntil(
            [&] { return stored(name).loop_points().loop_point(row).name() == expected; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << expected << "\" was never stored";
  }
  // Runs every message posted so far.
  static void flushMessages() {
    bool done = false;
    juce::MessageManager::callAsync([&done] { done = true; });
    ASSERT_TRUE(orv::test::pumpUntil([&done] { return done; }));
  }
  void ctrlClick(int row) {
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);
    window_->click(loops_.get(), timeCell(row));
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
  }

  std::unique_ptr<Loops> loops_;
  std::unique_ptr<TestWindow> window_;
  int plays_ = 0;
};

TEST_F(LoopsTest, ShowsTimesAndNames) {
  const struct {
    const char* name;
    Viewport start;
    int row;
    const char* time;
  } cases[] = {
      {"a first loop point without a time", fivePoints(), 0, "00:00"},
      {"61.2 s rounds down", viewport({{NO_TIME, false, ""}, {2700000, false, "x"}}, 44100 * 180),
       1, "01:01"},
      {"a track over an hour",
       viewport({{0, false, ""}, {3900 * 48000LL, false, "x"}}, 48000LL * 3700, 48000), 1,
       "01:05:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.start);
    EXPECT_EQ(c.start.loop_points().loop_point_size(), loops_->getNumRows());
    EXPECT_EQ(juce::String(c.time), loops_->displayText(0, c.row));
    ASSERT_NE(nullptr, nameLabel(c.row));
    EXPECT_EQ(juce::String(c.start.loop_points().loop_point(c.row).name()),
              nameLabel(c.row)->getText());
    window_.reset();
    loops_.reset();
  }

  open(viewport({}, 44100 * 60));
  EXPECT_EQ(0, loops_->getNumRows());
  EXPECT_EQ(nullptr, loops_->getCellComponent(1, 0));
  EXPECT_EQ(nullptr, nameLabel(0));
  EXPECT_EQ(juce::String("Loops"), loops_->getName());
  EXPECT_EQ(juce::String("Time"), loops_->getHeader().getColumnName(1));
  EXPECT_EQ(juce::String("Name"), loops_->getHeader().getColumnName(2));
  EXPECT_EQ(juce::String("Loop Point List: You can select and edit loop points here."),
            loops_->getTooltip());
}

// A name too long for its cell shows whole in the cell's tooltip, after the hint; the time
// cells and a cell without a name have the hint alone.
TEST_F(LoopsTest, ANameCellsTooltipGivesTheWholeName) {
  const std::string name(300, 'n');
  open(viewport({{NO_TIME, false, ""}, {44100, false, name.c_str()}}, 44100 * 60), 200);
  const juce::String hint("Loop Point Name: Edit the Loop Point's name by clicking here.");
  ASSERT_NE(nameLabel(1), nullptr);
  const juce::Font font = nameLabel(1)->getFont();
  EXPECT_GT(font.getStringWidthFloat(name), static_cast<float>(nameLabel(1)->getWidth()));
  EXPECT_EQ(nameLabel(1)->getTooltip(), hint + "\n" + juce::String(name));
  EXPECT_EQ(loops_->getCellTooltip(1, 2), hint + "\n" + juce::String(name));
  EXPECT_EQ(nameLabel(0)->getTooltip(), hint);
  EXPECT_EQ(loops_->getCellTooltip(1, 1), hint);
  // A new name comes into the tooltip with its delivery.
  store(viewport({{NO_TIME, false, ""}, {44100, false, "Verse"}}, 44100 * 60));
  EXPECT_EQ(nameLabel(1)->getTooltip(), hint + "\nVerse");
}

TEST_F(LoopsTest, CellsShowTheTablesCopyUntilTheChangeIsDelivered) {
  open(fivePoints());
  orv::test::LogCapture log;
  Viewport fewer = fivePoints();
  fewer.mutable_loop_points()->mutable_loop_point()->RemoveLast();
  data::setProto(fewer, track("a"), data::UNDOABLE);

  // The rows are still those of the table's copy, and so are the cells.
  ASSERT_EQ(5, loops_->getNumRows());
  EXPECT_EQ(juce::String("Outro"), loops_->displayText(1, 4));
  EXPECT_EQ(juce::String("00:04"), loops_->displayText(0, 4));
  loops_->createComponentSnapshot(loops_->getLocalBounds());
  EXPECT_TRUE(log.messages(google::GLOG_ERROR).empty());

  deliver();
  EXPECT_EQ(4, loops_->getNumRows());
  EXPECT_EQ(nullptr, nameLabel(4));
}

TEST_F(LoopsTest, TheRowSelectionAndTheFlagsFollowEachOther) {
  open(fivePoints());

  // Each ctrl-click is one undoable change of exactly its flag.
  ctrlClick(1);
  ctrlClick(3);
  deliver();
  EXPECT_EQ((std::vector<bool>{false, true, false, true, false}), flags(stored()));
  util::undo();
  deliver();
  EXPECT_EQ((std::vector<bool>{false, true, false, false, false}), flags(stored()));
  EXPECT_TRUE(loops_->isRowSelected(1));
  EXPECT_FALSE(loops_->isRowSelected(3));

  // A record change moves the row selection and writes nothing back.
  Viewport others = fivePoints();
  others.mutable_loop_points()->mutable_loop_point(0)->set_selected(true);
  others.mutable_loop_points()->mutable_loop_point(2)->set_selected(true);
  store(others);
  juce::SparseSet<int> expected;
  expected.addRange({0, 1});
  expected.addRange({2, 3});
  EXPECT_EQ(expected, loops_->getSelectedRows());
  EXPECT_FALSE(data::getDC()->updater()->update()) << "the table wrote the record";
  EXPECT_EQ((std::vector<bool>{true, false, true, false, false}), flags(stored()));

  // A double click leaves its loop point the only one selected and plays.
  window_->click(loops_.get(), timeCell(4));
  window_->click(loops_.get(), timeCell(4));
  deliver();
  EXPECT_EQ((std::vector<bool>{false, false, false, false, true}), flags(stored()));
  EXPECT_EQ(1, plays_);
}

TEST_F(LoopsTest, EveryKeystrokeIsWrittenAndTheEditUndoesAsOneStep) {
  const std::string typed = "Bridg";
  std::vector<std::string> written;  // the stored name after each keystroke
  bool stayedOpen = true;            // the editor after the delivery of each change
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, orv::test::FOCUS_ATTEMPTS) << "another window took the focus every time";
    if (attempt > 0) {
      window_.reset();
      loops_.reset();
      data::getDC()->undoStack()->clear();
    }
    open(fivePoints());
    ASSERT_TRUE(startEdit(2));
    orv::test::FocusWatch watch(loops_->editingLabel()->getCurrentTextEditor());
    written.clear();
    stayedOpen = true;
    for (const char c : typed) {
      const std::string before = stored().loop_points().loop_point(2).name();
      window_->type(juce::String::charToString(static_cast<juce::juce_wchar>(c)));
      orv::test::pumpUntil(
          [&] { return stored().loop_points().loop_point(2).name() != before || watch.lost(); });
      written.push_back(stored().loop_points().loop_point(2).name());
      deliver();
      stayedOpen = stayedOpen && loops_->editingLabel() != nullptr;
    }
    flushMessages();
    if (!watch.lost())
      break;
  }
  EXPECT_EQ((std::vector<std::string>{"B", "Br", "Bri", "Brid", "Bridg"}), written);
  EXPECT_TRUE(stayedOpen) << "a delivery closed the editor";
  EXPECT_EQ(juce::String("Loop Point Name: Edit the Loop Point's name by clicking here.\nBridg"),
            nameLabel(2)->getTooltip());

  window_->press(juce::KeyPress(juce::KeyPress::returnKey));
  ASSERT_TRUE(orv::test::pumpUntil([this] { return loops_->editingLabel() == nullptr; }));
  EXPECT_EQ(juce::String("Bridg"), nameLabel(2)->getText());

  util::undo();
  deliver();
  EXPECT_EQ("Verse", stored().loop_points().loop_point(2).name());
  EXPECT_FALSE(data::getDC()->undoStack()->canUndo());
  EXPECT_EQ(juce::String("Verse"), nameLabel(2)->getText());
}

TEST_F(LoopsTest, ATrackSwitchDuringAnEditEndsTheEditAndItsUndoGroup) {
  const struct {
    const char* name;
    Viewport other;  // the other track's loop points
  } cases[] = {
      {"the edited row exists there", fivePoints()},
      {"the edited row's label goes", viewport({{NO_TIME, false, "only"}}, 44100 * 30)},
      {"the edited row there shows the typed text",
       viewport({{NO_TIME, false, ""}, {1000, false, ""}, {2000, false, "ab"}}, 44100 * 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store(c.other, "b");
    open(fivePoints());
    ASSERT_TRUE(startEdit(2));
    ASSERT_TRUE(typeAndWait("ab", 2));

    data::fileBroadcaster().broadcast(track("b"));
    EXPECT_EQ(nullptr, loops_->editingLabel());
    window_->type("c");
    flushMessages();
    deliver();
    EXPECT_EQ("ab", stored("a").loop_points().loop_point(2).name());
    EXPECT_EQ(names(c.other), names(stored("b")));

    // Two changes of the new track are two undo steps.
    Viewport first = c.other;
    first.mutable_loop_points()->mutable_loop_point(0)->set_name("one");
    Viewport second = c.other;
    second.mutable_loop_points()->mutable_loop_point(0)->set_name("two");
    store(first, "b", data::UNDOABLE);
    store(second, "b", data::UNDOABLE);
    util::undo();
    deliver();
    EXPECT_EQ("one", stored("b").loop_points().loop_point(0).name());

    window_.reset();
    loops_.reset();
    data::getDC()->undoStack()->clear();
  }
}

TEST_F(LoopsTest, ALoopPointInsertedBeforeTheEditedRowKeepsTheNameWhereItWasTyped) {
  open(fivePoints());
  ASSERT_TRUE(startEdit(2));
  ASSERT_TRUE(typeAndWait("ab", 2));
  deliver();

  store(viewport({{NO_TIME, false, ""},
                  {44100, false, "Intro"},
                  {66150, false, ""},
                  {88200, false, "ab"},
                  {132300, false, "Chorus"},
                  {176400, false, "Outro"}},
                 44100 * 60));
  EXPECT_EQ(nullptr, loops_->editingLabel());

  window_->type("c");
  flushMessages();
  deliver();
  EXPECT_EQ((std::vector<std::string>{"", "Intro", "", "ab", "Chorus", "Outro"}), names(stored()));
  EXPECT_EQ(juce::String(), nameLabel(2)->getText());
  EXPECT_EQ(juce::String("ab"), nameLabel(3)->getText());
}

TEST_F(LoopsTest, ClosingTheTableDuringAnEditEndsTheUndoGroup) {
  open(fivePoints());
  ASSERT_TRUE(startEdit(1));
  ASSERT_TRUE(typeAndWait("x", 1));
  window_.reset();
  loops_.reset();
  deliver();

  store(viewport({{NO_TIME, false, "one"}}, 44100), "a", data::UNDOABLE);
  util::undo();
  deliver();
  EXPECT_EQ("x", stored().loop_points().loop_point(1).name());
}

TEST_F(LoopsTest, CutKeepsTheFirstLoopPoint) {
  Viewport start = fivePoints();
  start.mutable_loop_points()->mutable_loop_point(0)->set_selected(true);
  open(start);
  LoopsCuttable& cuttable = *dynamic_cast<LoopsCuttable*>(loops_->cuttable());
  EXPECT_EQ("Loops", cuttable.cuttableName());
  EXPECT_TRUE(cuttable.canCopy());
  EXPECT_FALSE(cuttable.canCut());

  start.mutable_loop_points()->mutable_loop_point(3)->set_selected(true);
  store(start);
  ASSERT_TRUE(cuttable.canCut());
  cuttable.cut();
  EXPECT_EQ(4, loops_->getNumRows()) << "the table shows the cut at once";
  deliver();
  EXPECT_EQ((std::vector<std::string>{"", "Intro", "Verse", "Outro"}), names(stored()));
  EXPECT_EQ((std::vector<bool>{true, false, false, false}), flags(stored()));
  EXPECT_EQ(44100 * 60, stored().loop_points().length());

  // A loop point other than the first can be cut alone.
  Viewport one = fivePoints();
  one.mutable_loop_points()->mutable_loop_point(2)->set_selected(true);
  store(one);
  EXPECT_TRUE(cuttable.canCut());
}

TEST_F(LoopsTest, PastedLoopPointsKeepThisTracksRateAndLength) {
  // Copied from a 20 s track at 48 kHz: 0, 5 s and 15 s.
  store(viewport({{NO_TIME, true, "start"}, {240000, true, "five"}, {720000, true, "fifteen"}},
                 48000 * 20, 48000),
        "b");
  data::fileBroadcaster().broadcast(track("b"));
  std::string clipboard;
  {
    Loops other([] {});
    clipboard = other.cuttable()->copy();
  }
  EXPECT_NE(std::string::npos, clipboard.find("fifteen"));

  // Pasted into a 10 s track at 44.1 kHz with a loop point at 3 s.
  open(viewport({{NO_TIME, false, ""}, {132300, false, "three"}}, 441000));
  util::Cuttable& cuttable = *loops_->cuttable();
  ASSERT_TRUE(cuttable.canPaste(clipboard));
  ASSERT_TRUE(cuttable.paste(clipboard));
  deliver();
  const Viewport pasted = stored();
  const auto& list = pasted.loop_points();
  EXPECT_EQ(44100, list.sample_rate());
  EXPECT_EQ(441000, list.length());
  EXPECT_EQ((std::vector<std::string>{"start", "three", "five"}), names(pasted));
  EXPECT_EQ(240000, list.loop_point(2).time());
  EXPECT_EQ(3, loops_->getNumRows());

  // A list with nothing inside this track pastes nothing.
  const std::string outside = yaml::write(
      viewport({{441000, false, "end"}, {-5, false, "before"}}, 48000 * 20, 48000).loop_points());
  EXPECT_TRUE(cuttable.canPaste(outside));
  EXPECT_FALSE(cuttable.paste(outside));
  EXPECT_FALSE(data::getDC()->updater()->update());

  // Text that is not a loop-point list changes nothing.
  const std::string notLists[] = {"", "hello",
                                  "---\ntype: orv.widget.waveform.Viewport\nvalue: {}\n",
                                  yaml::write(util::LoopPoint())};
  for (const auto& text : notLists) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(cuttable.canPaste(text));
    EXPECT_FALSE(cuttable.paste(text));
    EXPECT_FALSE(data::getDC()->updater()->update());
  }
}

// Records the alerts instead of showing them.
class RecordingAlerts : public dialog::Dialogs {
 public:
  RecordingAlerts() { dialog::setDialogs(this); }
  ~RecordingAlerts() override { dialog::setDialogs(nullptr); }
  void alert(const juce::String& title, const juce::String& message) override {
    alerts.add(title + "|" + message);
  }
  bool ask(juce::MessageBoxIconType, const juce::String&, const juce::String&, const juce::String&,
           const juce::String&) override {
    return true;
  }
  juce::File chooseFile(const dialog::FileRequest&) override { return {}; }
  juce::StringArray alerts;
};

// `count` loop points 20 samples apart from 0, the first selected, in a minute at 44.1 kHz.
Viewport manyPoints(int count) {
  Viewport v;
  auto* list = v.mutable_loop_points();
  for (int i = 0; i < count; ++i)
    list->add_loop_point()->set_time(20LL * i);
  list->mutable_loop_point(0)->set_selected(true);
  list->set_length(44100 * 60);
  list->set_sample_rate(44100);
  return v;
}

// A paste that would give the track more loop points than its record is read back with
// changes nothing and says why; one that reaches the limit exactly is taken.
TEST_F(LoopsTest, APasteBeyondTheMostLoopPointsIsRefusedAndTold) {
  // 1,300 points past the stored ones (which end before 2,000,000), 100 samples apart.
  util::LoopPointList pasted;
  for (int i = 0; i < 1300; ++i)
    pasted.add_loop_point()->set_time(2010000 + 100LL * i);
  pasted.set_length(44100 * 60);
  pasted.set_sample_rate(44100);
  const std::string clipboard = yaml::write(pasted);

  const struct {
    const char* what;
    int stored;
    bool taken;
  } cases[] = {
      {"99,000 and 1,300 more", 99000, false},
      {"98,700 and 1,300 more: the limit itself", 98700, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingAlerts dialogs;
    open(manyPoints(c.stored));
    util::Cuttable& cuttable = *loops_->cuttable();
    ASSERT_TRUE(cuttable.canPaste(clipboard));
    EXPECT_EQ(cuttable.paste(clipboard), c.taken);
    deliver();
    EXPECT_EQ(stored().loop_points().loop_point_size(), c.taken ? c.stored + 1300 : c.stored);
    if (c.taken) {
      EXPECT_TRUE(dialogs.alerts.isEmpty());
    } else {
      EXPECT_EQ(dialogs.alerts,
                juce::StringArray("Too Many Loop Points|A track keeps at most 100000 loop "
                                  "points, and this change would give it 100300. Nothing was "
                                  "changed."));
    }
    window_.reset();
    loops_.reset();
  }
}

// A name stored longer than a name may be shows as far as a name goes, and the cell's editor
// takes no more than that.
TEST_F(LoopsTest, NamesAreShownAndEditedNoLongerThanANameMayBe) {
  const int n = util::MAX_LOOP_POINT_NAME_LENGTH;
  // Bytes that continue no character are drawn a stand-in each: they count as characters.
  for (const char byte : {'w', '\x80'}) {
    SCOPED_TRACE(static_cast<int>(byte));
    Viewport start = fivePoints();
    start.mutable_loop_points()->mutable_loop_point(1)->set_name(std::string(1 << 20, byte));
    open(start);
    EXPECT_EQ(loops_->displayText(1, 1).length(), n);
    ASSERT_NE(nameLabel(1), nullptr);
    EXPECT_EQ(nameLabel(1)->getText().length(), n);
    // Painting every row with its label.
    EXPECT_TRUE(loops_->createComponentSnapshot(loops_->getLocalBounds()).isValid());
    EXPECT_EQ(stored().loop_points().loop_point(1).name().size(), size_t(1) << 20);
  }

  ASSERT_TRUE(startEdit(2));
  juce::TextEditor* editor = loops_->editingLabel()->getCurrentTextEditor();
  editor->insertTextAtCaret(juce::String::repeatedString("x", 3 * n));
  EXPECT_EQ(editor->getText().length(), n);
  EXPECT_TRUE(orv::test::pumpUntil([&] {
    return stored().loop_points().loop_point(2).name().size() == static_cast<size_t>(n);
  }));
  // A text given to the table directly is cut too.
  loops_->setFieldValue(1, 3, juce::String::repeatedString("y", 2 * n));
  EXPECT_EQ(stored().loop_points().loop_point(3).name(), std::string(n, 'y'));
}

}  // namespace
}  // namespace audio
}  // namespace gui
}  // namespace orv
