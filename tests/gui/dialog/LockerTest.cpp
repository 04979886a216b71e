// Dialog lockers over the real disable broadcaster and the program's model: the program is
// disabled from the first locker that gets in to the end of the last, quit requests are
// dropped meanwhile, and a locker refused the slot changes nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "DialogsFixture.h"

namespace orv {
namespace test {
namespace {

// Drops quit requests while the dialog lockers have the program disabled, as the program's
// application does; counts those it honours.
class ProbeApplication : public juce::JUCEApplication, public util::Listener<util::Enable> {
 public:
  const juce::String getApplicationName() override { return "probe"; }
  const juce::String getApplicationVersion() override { return "0"; }
  void initialise(const juce::String&) override {}
  void shutdown() override {}
  void systemRequestedQuit() override {
    if (enabled)
      ++quits;
  }
  void operator()(util::Enable value) override { enabled = value == util::ENABLE; }

  bool enabled = true;
  int quits = 0;
};

// Records every broadcast.
class Recorder : public util::Listener<util::Enable> {
 public:
  void operator()(util::Enable value) override { values.push_back(value); }
  std::vector<util::Enable> values;
};

class Locker : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    gui::DialogLocker::getDisableBroadcaster()->addListener(&application_);
    gui::DialogLocker::getDisableBroadcaster()->addListener(&recorder_);
  }

  // The program's state, through the model, and whether a quit request gets through.
  void expectEnabled(bool enabled, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(program_->isEnabled(), enabled);
    const int before = application_.quits;
    model_->perform(juce::ApplicationCommandTarget::InvocationInfo(Id::QUIT));
    EXPECT_EQ(application_.quits - before, enabled ? 1 : 0);
  }

  ProbeApplication application_;
  Recorder recorder_;
};

struct LockerCase {
  const char* name;
  enum { ALONE, UNDER_HOLDER, WHILE_ANOTHER_HOLDS } second;
  bool secondGetsIn;
};

TEST_F(Locker, ProgramIsEnabledExactlyWhileNoLockerIsAlive) {
  const LockerCase cases[] = {
      {"one locker", LockerCase::ALONE, true},
      {"nested under the holder", LockerCase::UNDER_HOLDER, true},
      {"refused while another holds the slot", LockerCase::WHILE_ANOTHER_HOLDS, false},
  };
  for (const LockerCase& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_.values.clear();
    expectEnabled(true, "before");
    {
      std::unique_ptr<gui::DialogLocker> first;
      if (c.second != LockerCase::ALONE) {
        first = std::make_unique<gui::DialogLocker>();
        EXPECT_TRUE(first->holdsSlot());
      }
      {
        const gui::DialogLocker second(c.second == LockerCase::UNDER_HOLDER ? first.get()
                                                                            : nullptr);
        EXPECT_EQ(second.holdsSlot(), c.secondGetsIn);
        EXPECT_TRUE(gui::DialogLocker::isSlotHeld());
        expectEnabled(false, "both alive");
      }
      if (first)
        expectEnabled(false, "after the second");
      else
        expectEnabled(true, "after the only one");
    }
    expectEnabled(true, "after all");
    EXPECT_FALSE(gui::DialogLocker::isSlotHeld());
    EXPECT_EQ(recorder_.values, (std::vector<util::Enable>{util::DISABLE, util::ENABLE}));
  }
}

TEST_F(Locker, AudioDialogWhileAnEditorHoldsTheSlotShowsNothing) {
  class Files : public util::Listener<const util::file::VirtualFile&> {
   public:
    void operator()(const util::file::VirtualFile&) override { ++files; }
    int files = 0;
  } files;
  dialogs_.answers.push_back(homeDirectory().getChildFile("a.wav"));
  {
    const gui::DialogLocker editor;
    gui::dialog::openOneAudioFile(&files);
    EXPECT_TRUE(dialogs_.requests.empty());
    EXPECT_EQ(files.files, 0);
    expectEnabled(false, "editor still up");
  }
  expectEnabled(true, "editor closed");
  EXPECT_EQ(recorder_.values, (std::vector<util::Enable>{util::DISABLE, util::ENABLE}));
}

// The editor's export dialog runs under the editor's slot.
TEST_F(Locker, DialogOfTheHolderRunsUnderItsSlot) {
  class Files : public util::Listener<const juce::File&> {
   public:
    void operator()(const juce::File& file) override { chosen.push_back(file); }
    std::vector<juce::File> chosen;
  } files;
  const juce::File target = homeDirectory().getChildFile("maps/keys.yaml");
  dialogs_.answers.push_back(target);
  {
    const gui::DialogLocker editor;
    gui::dialog::openVirtualFile<juce::File>(&files, "keyboard export", "Export", "*.yaml",
                                             gui::dialog::SAVE_FILE, &editor);
    ASSERT_EQ(dialogs_.requests.size(), 1u);
    EXPECT_EQ(dialogs_.requests[0].chooser, gui::dialog::SAVE_FILE);
    EXPECT_EQ(dialogs_.requests[0].title, "Export");
    EXPECT_EQ(dialogs_.requests[0].patterns, "*.yaml");
    expectEnabled(false, "export done, editor still up");
  }
  EXPECT_EQ(files.chosen, std::vector<juce::File>{target});
  expectEnabled(true, "editor closed");
}

// The modal window is owned by whoever opened it: ending it leaves it alive and no longer
// modal, at once.
TEST_F(Locker, EndingTheModalWindowDeletesNothing) {
  auto window = std::make_unique<juce::Component>();
  {
    const gui::DialogLocker locker;
    window->enterModalState(false);
    gui::setModal(window.get());
    ASSERT_TRUE(window->isCurrentlyModal(false));
    gui::endModal();
    EXPECT_FALSE(window->isCurrentlyModal(false));
    EXPECT_EQ(gui::getModal(), nullptr);
    gui::setModal(window.get());
  }
  EXPECT_EQ(gui::getModal(), nullptr);
  EXPECT_EQ(window->getName(), "");  // still alive
}

// A listener may ask about the slot from another thread while it is told of a change: the
// broadcast does not hold up the slot's readers, and they see the state it tells.
TEST_F(Locker, AnotherThreadAsksAboutTheSlotDuringTheBroadcast) {
  enum Answer { FREE, HELD, NO_ANSWER };
  class Asking : public util::Listener<util::Enable> {
   public:
    void operator()(util::Enable value) override {
      std::packaged_task<bool()> ask([] { return gui::DialogLocker::isSlotHeld(); });
      std::future<bool> answer = ask.get_future();
      // Detached, so that an answer held up until the broadcast ends doesn't hold up this test.
      std::thread(std::move(ask)).detach();
      const bool came = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
      answers.emplace_back(value, came ? (answer.get() ? HELD : FREE) : NO_ANSWER);
    }
    std::vector<std::pair<util::Enable, Answer>> answers;
  } asking;
  gui::DialogLocker::getDisableBroadcaster()->addListener(&asking);
  { const gui::DialogLocker locker; }
  gui::DialogLocker::getDisableBroadcaster()->removeListener(&asking);
  EXPECT_EQ(asking.answers, (std::vector<std::pair<util::Enable, Answer>>{{util::DISABLE, HELD},
                                                                          {util::ENABLE, FREE}}));
}

// Lockers of two threads at once: the broadcasts alternate, and the last one tells that no
// locker is alive.
TEST_F(Locker, LockersOfTwoThreadsLeaveTheProgramEnabled) {
  const auto dialogs = [] {
    for (int i = 0; i < 2000; ++i)
      const gui::DialogLocker locker;
  };
  std::thread other(dialogs);
  dialogs();
  other.join();
  ASSERT_FALSE(recorder_.values.empty());
  for (size_t i = 0; i < recorder_.values.size(); ++i)
    ASSERT_EQ(recorder_.values[i], i % 2 ? util::ENABLE : util::DISABLE) << i;
  EXPECT_EQ(recorder_.values.back(), util::ENABLE);
  expectEnabled(true, "after both");
}

}  // namespace
}  // namespace test
}  // namespace orv
