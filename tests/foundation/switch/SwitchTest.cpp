/*
 * Checks how the current file is switched and what follows from it: the order of hooks, the file
 * stored program-wide, the listener's values, the undo stack, the menu properties and the list of
 * recent files. The fixture adds a model, a listener and a recording current file to the store. A
 * test switches by file, by virtual file or by a broadcast list, and then compares the hooks noted
 * on the way or looks for overlap between threads. The last test calls addRecentFile() directly
 * and needs no store.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orv/data/DataListener.h"
#include "orv/data/UndoStack.h"
#include "orv/gui/menu/RecentFiles.h"
#include "orv/program/JuceModel.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/file/CurrentFileBase.h"
#include "support/store/StoreTest.h"

namespace orv {
namespace test {
namespace store {
namespace {

using util::file::VirtualFile;

class RefreshCountingModel : public program::JuceModel {
 public:
  std::atomic<int> menuRefreshes{0};
  std::atomic<int> commandRefreshes{0};

 protected:
  void refreshMenus() override { ++menuRefreshes; }
  void refreshCommandStates() override { ++commandRefreshes; }
};

// Keeps every value delivered to it.
class Keeper : public data::DataListener<TestData1> {
 public:
  ~Keeper() override { detach(); }
  void operator()(const TestData1& value) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(value);
  }
  std::vector<TestData1> values() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<TestData1> values_;
};

// A current file that opens real files (and any CD track) and notes each hook it runs, with
// what it saw of the store at that moment.
class RecordingFile : public util::file::CurrentFileBase {
 public:
  explicit RecordingFile(const Keeper* keeper) : keeper_(keeper) {}
  ~RecordingFile() override {
    // Both listener bases have a detach(), so each is named in full. It happens here, while the
    // derived part still exists, because a broadcast arriving later would run hooks on members
    // already gone.
    Listener<const VirtualFile&>::detach();
    Listener<const util::file::VirtualFileList&>::detach();
  }

  void saveState() override { note("saveState"); }
  // Returns true for a file that cannot be opened; its length does not count. The flag is taken
  // with exchange(), so one open is held up and the next passes. The held open tells the test
  // through opening, then waits for proceed for at most ten seconds, so a failed test does not
  // hang.
  bool determineIfFileEmpty(bool showError) override {
    note("determineIfFileEmpty " + name(file_) + (showError ? " showing errors" : ""));
    if (blockNextOpen.exchange(false)) {
      opening.signal();
      proceed.wait(10000);
    }
    if (openDelayMs > 0)
      juce::Thread::sleep(openDelayMs);
    if (file_.type() == VirtualFile::CD)
      return false;
    return !juce::FileInputStream(util::file::toRealFile(file_)).openedOk();
  }
  void nonEmptyFileLoaded() override { note("nonEmptyFileLoaded"); }
  void afterFileChange(const VirtualFile& oldFile) override {
    note("afterFileChange from " + name(oldFile) + " to " + name(file_));
  }
  void beforeFileChange() override { note("beforeFileChange"); }
  // The suffix marks an undo stack that still has something to undo. The tests expect plain
  // "suspend" even after an undoable change, so the stack has to be emptied before this hook runs.
  void suspend() override {
    note(std::string("suspend") + (data::getDC()->undoStack()->canUndo() ? " with undo" : ""));
  }
  // Notes what the store and the listener know by now: "resume stored two.wav listener saw 2"
  // means that the new file is already stored and its value already delivered.
  void resume() override {
    const auto stored = data::getProto<VirtualFile>(data::global());
    note("resume stored " + name(stored) + " listener saw " +
         std::to_string(keeper_->values().size()));
  }
  // Runs while file_ is still the file being left, so the description names the old file; it ends
  // up as the metadata text of the recent entry.
  std::unique_ptr<google::protobuf::Message> getFileDescription() override {
    note("getFileDescription");
    auto description = std::make_unique<TestData1>();
    description->set_test_string(name(file_));
    return description;
  }

  std::vector<std::string> takeNotes() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::move(notes_);
  }
  std::vector<std::pair<std::thread::id, std::string>> takeThreadNotes() {
    const std::lock_guard<std::mutex> lock(mutex_);
    notes_.clear();
    return std::move(threadNotes_);
  }
  VirtualFile current() const { return file_; }
  bool isEmpty() const { return empty_; }

  static std::string name(const VirtualFile& f) {
    return f.path_size() ? f.path(f.path_size() - 1) : std::string("none");
  }

  std::atomic<bool> blockNextOpen{false};
  std::atomic<int> openDelayMs{0};
  juce::WaitableEvent opening, proceed;

 private:
  void note(const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    notes_.push_back(text);
    threadNotes_.emplace_back(std::this_thread::get_id(), text);
  }

  const Keeper* const keeper_;
  std::mutex mutex_;
  std::vector<std::string> notes_;
  std::vector<std::pair<std::thread::id, std::string>> threadNotes_;
};

class SwitchTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    auto* registrar = data::getDC()->registrar();
    registrar->registerInstance(VirtualFile::default_instance(), false,
                                data::AddressProto::GLOBAL_SCOPE);
    registrar->registerInstance(gui::RecentFiles::default_instance(), false,
                                data::AddressProto::GLOBAL_SCOPE);
    program::setModel(&model_);
    data::getDC()->undoStack()->enable();
    keeper_ = std::make_unique<Keeper>();
    file_ = std::make_unique<RecordingFile>(keeper_.get());
    tracks_ = homeDirectory().getChildFile("Music").getChildFile("switch");
    tracks_.deleteRecursively();
    ASSERT_TRUE(tracks_.createDirectory());
  }
  void TearDown() override {
    // The file goes before the keeper it points to, and both before the store they are attached
    // to. The model is a member of the fixture, so the program must let go of it before the
    // fixture ends.
    file_.reset();
    keeper_.reset();
    StoreTest::TearDown();
    program::setModel(nullptr);
  }

  // A readable track in the music folder.
  juce::File track(const std::string& name) {
    const juce::File f = tracks_.getChildFile(name);
    if (!f.existsAsFile()) {
      EXPECT_TRUE(f.replaceWithText("audio"));
    }
    return f;
  }
  VirtualFile virtualTrack(const std::string& name) {
    return util::file::toVirtualFile(track(name), true);
  }

  std::vector<std::string> recentNames() {
    std::vector<std::string> names;
    const auto recent = data::getProto<gui::RecentFiles>(data::global());
    for (const auto& entry : recent.file())
      names.push_back(RecordingFile::name(entry.file()));
    return names;
  }

  RefreshCountingModel model_;
  juce::File tracks_;
  std::unique_ptr<Keeper> keeper_;
  std::unique_ptr<RecordingFile> file_;
};

TEST_F(SwitchTest, HooksRunInOrderAndTheStoreFollows) {
  const juce::File missing = tracks_.getChildFile("missing.wav");
  // The rows build on each other: each starts from what the row before left, and the listener
  // count is a running total. The first row has no getFileDescription because no file is being
  // left; the last has no nonEmptyFileLoaded and ends at "none" because the file does not open.
  const struct {
    const char* name;
    juce::File target;
    std::vector<std::string> notes;
    bool empty;
  } switches[] = {
      {"from no file to a track",
       track("one.wav"),
       {"suspend", "beforeFileChange", "determineIfFileEmpty one.wav showing errors",
        "nonEmptyFileLoaded", "afterFileChange from none to one.wav",
        "resume stored one.wav listener saw 1"},
       false},
      {"from a track to another",
       track("two.wav"),
       {"suspend", "getFileDescription", "beforeFileChange",
        "determineIfFileEmpty two.wav showing errors", "nonEmptyFileLoaded",
        "afterFileChange from one.wav to two.wav", "resume stored two.wav listener saw 2"},
       false},
      {"to an unreadable file",
       missing,
       {"suspend", "getFileDescription", "beforeFileChange",
        "determineIfFileEmpty missing.wav showing errors", "afterFileChange from two.wav to none",
        "resume stored none listener saw 3"},
       true},
  };
  for (const auto& change : switches) {
    SCOPED_TRACE(change.name);
    if (file_->current().path_size() > 0) {
      keeper_->setProto(value(5), data::UNDOABLE);  // something to undo
      EXPECT_TRUE(data::getDC()->undoStack()->canUndo());
    }
    // The counts are taken before the switch because refreshes may come later, through the message
    // thread; the check at the end of the loop asks for at least one more of each, not for an
    // exact number.
    const int menus = model_.menuRefreshes, commands = model_.commandRefreshes;
    file_->setFile(change.target, true);

    EXPECT_EQ(file_->takeNotes(), change.notes);
    EXPECT_EQ(file_->isEmpty(), change.empty);
    EXPECT_EQ(model_.getProperty("empty"), change.empty);
    EXPECT_FALSE(data::getDC()->undoStack()->canUndo());
    EXPECT_TRUE(model_.getProperty("cant_undo"));
    EXPECT_TRUE(model_.getProperty("cant_redo"));
    const VirtualFile expected =
        change.empty ? data::noData() : util::file::toVirtualFile(change.target, true);
    EXPECT_TRUE(equal(file_->current(), expected));
    EXPECT_TRUE(equal(data::getProto<VirtualFile>(data::global()), expected));
    // The new track's value (its record was never stored): the default.
    EXPECT_TRUE(equal(keeper_->values().back(), TestData1()));
    EXPECT_TRUE(pumpUntil(
        [&] { return model_.menuRefreshes > menus && model_.commandRefreshes > commands; }));
  }
  EXPECT_EQ(recentNames(), (std::vector<std::string>{"two.wav", "one.wav"}));
  EXPECT_FALSE(model_.getProperty("recent_empty"));
}

TEST_F(SwitchTest, RecentFilesKeepTheNewestFirstAndMoveAReopenedFileToTheFront) {
  // Set to the wrong value first, so that the false below must come from the switches.
  model_.setProperty("recent_empty", true);
  for (int i = 0; i < 20; ++i)
    file_->setFile(track("t" + std::to_string(i)), false);
  std::vector<std::string> expected;
  // A file is recorded when it is left, so twenty switches record t0 to t18 and t19 is still open.
  // The list holds sixteen, which drops t0 to t2 and leaves t18 down to t3.
  for (int i = 18; i >= 3; --i)
    expected.push_back("t" + std::to_string(i));
  EXPECT_EQ(recentNames(), expected);
  EXPECT_FALSE(model_.getProperty("recent_empty"));

  file_->setFile(track("t10"), false);  // leaves t19
  file_->setFile(track("t0"), false);   // leaves t10, which moves to the front
  // Leaving t19 puts it in front and drops t3. Leaving t10 then takes its old entry out and puts
  // it in front, so the list stays at sixteen and ends at t4.
  expected = {"t10", "t19", "t18", "t17", "t16", "t15", "t14", "t13",
              "t12", "t11", "t9",  "t8",  "t7",  "t6",  "t5",  "t4"};
  EXPECT_EQ(recentNames(), expected);

  const auto recent = data::getProto<gui::RecentFiles>(data::global());
  TestData1 left;
  left.set_test_string("t10");
  std::string description;
  ASSERT_TRUE(copy::copy(left, &description));
  EXPECT_EQ(recent.file(0).metadata_string(), description);
  for (int i = 1; i < recent.file_size(); ++i)
    EXPECT_GE(recent.file(i - 1).timestamp(), recent.file(i).timestamp());
}

TEST_F(SwitchTest, LeavingACDTrackOrNoFileRecordsNothing) {
  VirtualFile cd;
  cd.set_type(VirtualFile::CD);
  cd.set_volume_name("1A2B3C4D-5E");
  cd.add_path("track01");
  // First no file is left, then the CD track; neither makes an entry, and one.wav is still open at
  // the end.
  file_->setVirtualFile(cd, false);
  EXPECT_FALSE(file_->isEmpty());
  file_->setFile(track("one.wav"), false);
  EXPECT_TRUE(recentNames().empty());
}

TEST_F(SwitchTest, DroppedFilesOpenTheFirstOnly) {
  util::file::VirtualFileList dropped;
  util::StateBroadcaster::instance().broadcast(dropped);
  EXPECT_TRUE(file_->takeNotes().empty());

  for (const char* name : {"a.wav", "b.wav", "c.wav"})
    *dropped.add_file() = virtualTrack(name);
  util::StateBroadcaster::instance().broadcast(dropped);
  EXPECT_TRUE(equal(file_->current(), virtualTrack("a.wav")));
  const auto notes = file_->takeNotes();
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "beforeFileChange"), 1);
}

// The hooks of each switch, by thread: every switch's hooks must run without another's in
// between.
void expectOneSwitchAtATime(const std::vector<std::pair<std::thread::id, std::string>>& notes,
                            size_t switches) {
  size_t runs = 0;
  for (size_t i = 0; i < notes.size(); ++i) {
    // A suspend opens a new run and may come on either thread. Later notes must be on the thread
    // of the note before: suspend on A, suspend on B, beforeFileChange on A fails at the third.
    if (notes[i].second.rfind("suspend", 0) == 0) {
      ++runs;
      continue;
    }
    ASSERT_GT(i, 0u);
    EXPECT_EQ(notes[i].first, notes[i - 1].first) << "switches overlap at " << notes[i].second;
  }
  EXPECT_EQ(runs, switches);
}

TEST_F(SwitchTest, SwitchesOnTwoThreadsRunOneAfterTheOther) {
  file_->openDelayMs = 20;
  std::atomic<int> done{0};
  for (const char* name : {"x.wav", "y.wav"}) {
    const VirtualFile target = virtualTrack(name);
    juce::Thread::launch([this, target, &done] {
      for (int i = 0; i < 3; ++i)
        file_->setVirtualFile(target, false);
      ++done;
    });
  }
  ASSERT_TRUE(pumpUntil([&done] { return done == 2; }, 20000));
  // Two threads with three switches each make six runs, and a switch to the file that is already
  // open counts as well.
  expectOneSwitchAtATime(file_->takeThreadNotes(), 6);
}

TEST_F(SwitchTest, ASwitchOnTheMessageThreadWaitsForTheRunningOne) {
  file_->blockNextOpen = true;
  std::atomic<bool> done{false};
  const VirtualFile first = virtualTrack("first.wav");
  juce::Thread::launch([this, first, &done] {
    file_->setVirtualFile(first, false);
    done = true;
  });
  ASSERT_TRUE(file_->opening.wait(5000));

  file_->setFile(track("second.wav"), false);  // returns at once
  // Reached while the first switch is still blocked; had setFile() waited for it, nothing could
  // signal proceed and the open would last until its own time limit.
  file_->proceed.signal();
  ASSERT_TRUE(
      pumpUntil([&] { return done && equal(file_->current(), virtualTrack("second.wav")); }));
  const auto notes = file_->takeThreadNotes();
  expectOneSwitchAtATime(notes, 2);
  EXPECT_EQ(notes.back().second, "resume stored second.wav listener saw 2");
}

TEST(RecentFilesTest, TheListStaysInBoundsForAnyMaximum) {
  const auto fileNamed = [](const std::string& name) {
    VirtualFile f;
    f.set_type(VirtualFile::MUSIC);
    f.add_path(name);
    return f;
  };
  // A new file makes the list longer while it is shorter than the maximum or has no entry at all;
  // otherwise the last entry makes way. With a maximum of 2 and five stored, f4 goes and five
  // remain. A file already stored changes its place and not the length, whatever the maximum.
  const struct {
    const char* name;
    int maxFiles;
    int stored;  // entries f0 (newest) ... before the update
    std::string added;
    std::vector<std::string> result;
  } cases[] = {
      {"zero maximum, empty list", 0, 0, "new", {"new"}},
      {"negative maximum, full list", -3, 3, "new", {"new", "f0", "f1"}},
      {"list longer than the maximum keeps its length",
       2,
       5,
       "new",
       {"new", "f0", "f1", "f2", "f3"}},
      {"full list drops the oldest", 3, 3, "new", {"new", "f0", "f1"}},
      {"a list with room grows", 3, 2, "new", {"new", "f0", "f1"}},
      {"a stored file moves to the front", 16, 4, "f2", {"f2", "f0", "f1", "f3"}},
      {"a stored file beyond the maximum keeps every entry", 2, 4, "f3", {"f3", "f0", "f1", "f2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gui::RecentFiles files;
    files.set_max_files(c.maxFiles);
    for (int i = 0; i < c.stored; ++i) {
      auto* entry = files.add_file();
      // f0 gets 1000 and f1 gets 999. The added file has 1000 too, so a tie with f0 must still put
      // the added file in front.
      entry->set_timestamp(1000 - i);
      *entry->mutable_file() = fileNamed("f" + std::to_string(i));
    }
    gui::addRecentFile(fileNamed(c.added), "text", 1000, &files);  // the same millisecond
    std::vector<std::string> names;
    for (const auto& entry : files.file())
      names.push_back(entry.file().path(0));
    EXPECT_EQ(names, c.result);
    EXPECT_EQ(files.file(0).metadata_string(), "text");
  }
}

}  // namespace
}  // namespace store
}  // namespace test
}  // namespace orv
