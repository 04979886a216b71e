// Running commands through the model, and the program's one-per-process and callback rules.

#include <gtest/gtest.h>

#include "support/program/ModelFixture.h"

namespace orv {
namespace test {
namespace {

// Runs commands through the model, both directly and by way of JUCE's command manager, and counts
// which callbacks are reached. QUIT takes a path of its own: it goes to the running JUCE
// application, which this probe stands in for by counting the requests. Other commands go to the
// callbacks held by the program, at most one per id, and a disabled program holds them back. The
// last test follows the two global pointers, which are set while a program and a model exist and
// are null again afterwards.
class ProbeApplication : public juce::JUCEApplication {
 public:
  const juce::String getApplicationName() override { return "probe"; }
  const juce::String getApplicationVersion() override { return "0"; }
  void initialise(const juce::String&) override {}
  void shutdown() override {}
  // Counts instead of quitting; the inherited version would ask the message loop to stop.
  void systemRequestedQuit() override { ++quits; }

  int quits = 0;
};

bool perform(program::JuceModel* model, int id) {
  return model->perform(juce::ApplicationCommandTarget::InvocationInfo(id));
}

TEST_F(ModelTest, DisabledProgramRunsOnlyQuit) {
  build();
  // Constructing the object is enough to make it the current JUCE application, which QUIT needs.
  ProbeApplication application;
  (*model_)(util::DISABLE);
  EXPECT_FALSE(program_->isEnabled());
  EXPECT_TRUE(perform(model_.get(), Id::QUIT));
  EXPECT_EQ(application.quits, 1);
  // While disabled, a command still reports success although its callback isn't run, as the counts
  // of 0 below show.
  EXPECT_TRUE(perform(model_.get(), Id::OPEN));
  EXPECT_TRUE(perform(model_.get(), Id::JUMP + 3));
  EXPECT_EQ(program_->calls(Id::OPEN), 0);
  EXPECT_EQ(program_->calls(Id::JUMP + 3), 0);

  (*model_)(util::DISABLE);
  (*model_)(util::ENABLE);
  // Disabling doesn't nest: after two DISABLE calls in a row, a single ENABLE is enough.
  EXPECT_TRUE(program_->isEnabled());
  EXPECT_TRUE(perform(model_.get(), Id::OPEN));
  EXPECT_TRUE(perform(model_.get(), Id::JUMP + 3));
  EXPECT_EQ(program_->calls(Id::OPEN), 1);
  EXPECT_EQ(program_->calls(Id::JUMP + 3), 1);
  // Each offset of a bank is counted under its own id, so JUMP + 3 leaves JUMP + 4 at 0.
  EXPECT_EQ(program_->calls(Id::JUMP + 4), 0);
  EXPECT_TRUE(perform(model_.get(), Id::QUIT));
  EXPECT_EQ(application.quits, 2);
  EXPECT_EQ(errors(), std::vector<std::string>());
}

// Through the command manager, as a menu or key would: invoke() needs the message-manager lock,
// which the test thread, the message thread, holds.
TEST_F(ModelTest, CommandManagerReachesTheCallbacks) {
  build();
  juce::ApplicationCommandManager& manager = model_->commandManager();
  manager.setFirstCommandTarget(model_.get());
  manager.registerAllCommandsForTarget(model_.get());
  // The second argument, false, asks for a synchronous call, so the count can be read at once.
  EXPECT_TRUE(manager.invokeDirectly(Id::NUDGE_SPEED_UP, false));
  EXPECT_EQ(program_->calls(Id::NUDGE_SPEED_UP), 1);
}

TEST_F(ModelTest, CommandsWithoutCallbacksFail) {
  ProbeProgram::Options options;
  options.commandsWithoutCallback = {Id::EJECT_CDS};
  build(options);
  // Building already reports the missing callback, so the log is emptied to leave only what
  // perform() adds.
  log_.clear();
  EXPECT_FALSE(perform(model_.get(), Id::EJECT_CDS));
  EXPECT_FALSE(perform(model_.get(), 99999));
  // Each failure logs two messages. An id outside the table has no name to show, so its first
  // message ends after "for ".
  EXPECT_EQ(errors(), (std::vector<std::string>{"No callback for EJECT_CDS", "No command for 8",
                                                "No callback for ", "No command for 99999"}));
  // Without a running application, QUIT has nowhere to go.
  log_.clear();
  EXPECT_FALSE(perform(model_.get(), Id::QUIT));
  EXPECT_EQ(errors(), std::vector<std::string>{"No command for 4097"});
}

TEST_F(ModelTest, SecondCallbackForAnIdIsDropped) {
  build();
  std::atomic<int> second{0};
  // The first callback stays in place and the new one is dropped, so `second` remains 0 after OPEN
  // runs.
  program_->addCallback(Id::OPEN, std::make_unique<ProbeProgram::Counter>(&second));
  EXPECT_EQ(errors(), std::vector<std::string>{"Duplicate command CommandID OPEN"});
  EXPECT_TRUE(perform(model_.get(), Id::OPEN));
  EXPECT_EQ(program_->calls(Id::OPEN), 1);
  EXPECT_EQ(second, 0);
}

TEST_F(ModelTest, OneProgramAndOneModelAtATime) {
  EXPECT_EQ(program::PROGRAM, nullptr);
  build();
  EXPECT_EQ(program::PROGRAM, program_.get());
  EXPECT_EQ(program::MODEL, model_.get());
  // The "threadsafe" style starts the test binary afresh for each death test instead of carrying
  // on in a forked copy, which matters in a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(ProbeProgram second, "Only one Program per program\\.");
  EXPECT_DEATH(program::JuceModel second(program_.get()), "not MODEL");
  // The model was built on the program, so it is released first.
  model_.reset();
  EXPECT_EQ(program::MODEL, nullptr);
  program_.reset();
  EXPECT_EQ(program::PROGRAM, nullptr);
}

}  // namespace
}  // namespace test
}  // namespace orv
