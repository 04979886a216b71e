// The MIDI map as JUCE's MIDI thread drives it: messages handed over from a thread of the
// test's own, looked up as normalised keys, and their commands run on the message thread
// through the model.

#include <gtest/gtest.h>

#include <thread>

#include "orv/command/map/MidiCommandMap.h"
#include "support/program/ModelFixture.h"

namespace orv {
namespace test {
namespace {

using command::MidiCommandMap;
using juce::MidiMessage;

// The commands the command manager ran, and whether each ran on the message thread.
class Invoked : public juce::ApplicationCommandManagerListener {
 public:
  void applicationCommandInvoked(
      const juce::ApplicationCommandTarget::InvocationInfo& info) override {
    ids.push_back(info.commandID);
    onMessageThread =
        onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
  }
  void applicationCommandListChanged() override {}

  std::vector<int> ids;
  bool onMessageThread = true;
};

// Receives every message while it sits in the slot.
class Pending : public MidiCommandMap::PendingListener {
 public:
  void operator()(const MidiMessage& message) override { messages.push_back(message); }
  std::vector<MidiMessage> messages;
};

class MidiMapTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    build();
    juce::ApplicationCommandManager& manager = model_->commandManager();
    manager.setFirstCommandTarget(model_.get());
    manager.registerAllCommandsForTarget(model_.get());
    manager.addListener(&invoked_);
  }

  void TearDown() override {
    if (model_)
      model_->commandManager().removeListener(&invoked_);
    ModelTest::TearDown();
  }

  // Hands the messages to the map from a thread of its own, as the MIDI thread does, then
  // the sentinel, and waits until the sentinel's command (ABOUT_THIS_PROGRAM) has run: every
  // command posted before it has run by then.
  void play(const std::vector<MidiMessage>& messages) {
    const MidiMessage sentinel = MidiMessage::noteOn(16, 127, static_cast<juce::uint8>(1));
    map_.add(MidiCommandMap::normalisedKey(sentinel), Id::ABOUT_THIS_PROGRAM);
    const size_t before = std::count(invoked_.ids.begin(), invoked_.ids.end(),
                                     static_cast<int>(Id::ABOUT_THIS_PROGRAM));
    std::thread midi([&] {
      for (const MidiMessage& message : messages)
        map_.handleIncomingMidiMessage(nullptr, message);
      map_.handleIncomingMidiMessage(nullptr, sentinel);
    });
    midi.join();
    ASSERT_TRUE(pumpUntil([&] {
      return static_cast<size_t>(std::count(invoked_.ids.begin(), invoked_.ids.end(),
                                            static_cast<int>(Id::ABOUT_THIS_PROGRAM))) > before;
    }));
    invoked_.ids.pop_back();
  }

  MidiCommandMap map_;
  Invoked invoked_;
};

TEST_F(MidiMapTest, MessagesRunTheCommandsOfTheirNormalisedKeys) {
  // Bound as the editor learns them.
  const struct {
    MidiMessage learned;
    int command;
  } bindings[] = {
      {MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), Id::OPEN},
      {MidiMessage::controllerEvent(1, 64, 127), Id::ZOOM_OUT},
      {MidiMessage::controllerEvent(1, 64, 0), Id::ZOOM_OUT_FULL},
      {MidiMessage::programChange(1, 5), Id::CLOSE_FILE},
  };
  for (const auto& binding : bindings)
    ASSERT_TRUE(map_.add(MidiCommandMap::normalisedKey(binding.learned), binding.command));

  const struct {
    MidiMessage played;
    int command;  // 0: runs nothing
  } cases[] = {
      {MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(64)), Id::OPEN},
      {MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(1)), Id::OPEN},
      {MidiMessage::noteOff(1, 60, static_cast<juce::uint8>(64)), 0},
      {MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(0)), 0},
      {MidiMessage::noteOn(2, 60, static_cast<juce::uint8>(100)), 0},
      {MidiMessage::noteOn(1, 61, static_cast<juce::uint8>(100)), 0},
      {MidiMessage::controllerEvent(1, 64, 127), Id::ZOOM_OUT},
      {MidiMessage::controllerEvent(1, 64, 64), Id::ZOOM_OUT},
      {MidiMessage::controllerEvent(1, 64, 63), Id::ZOOM_OUT_FULL},
      {MidiMessage::controllerEvent(1, 64, 0), Id::ZOOM_OUT_FULL},
      {MidiMessage::programChange(1, 5), Id::CLOSE_FILE},
      {MidiMessage::programChange(1, 6), 0},
      {MidiMessage(0xFE), 0},
      {MidiMessage::midiClock(), 0},
  };
  std::vector<MidiMessage> played;
  std::vector<int> expected;
  for (const auto& c : cases) {
    played.push_back(c.played);
    if (c.command)
      expected.push_back(c.command);
  }
  play(played);
  EXPECT_EQ(invoked_.ids, expected);
  EXPECT_TRUE(invoked_.onMessageThread);
  EXPECT_EQ(program_->calls(Id::OPEN), 2);
  EXPECT_EQ(program_->calls(Id::ZOOM_OUT), 2);
}

TEST_F(MidiMapTest, APendingListenerTakesEveryMessageUntilItLeaves) {
  const MidiMessage note = MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100));
  map_.add(MidiCommandMap::normalisedKey(note), Id::OPEN);
  Pending pending;
  map_.setPendingListener(&pending);
  std::thread midi([&] {
    for (const MidiMessage& message : {MidiMessage(0xFE), MidiMessage::midiClock(), note})
      map_.handleIncomingMidiMessage(nullptr, message);
  });
  midi.join();
  ASSERT_EQ(pending.messages.size(), 3u);
  EXPECT_TRUE(pending.messages[2].isNoteOn());

  // Another listener's leaving does not empty the slot; its own does.
  Pending other;
  map_.clearPendingListener(&other);
  map_.handleIncomingMidiMessage(nullptr, note);
  EXPECT_EQ(pending.messages.size(), 4u);
  map_.clearPendingListener(&pending);
  // Only the note played after the listener left runs its command.
  play({note});
  EXPECT_EQ(invoked_.ids, std::vector<int>{Id::OPEN});
  EXPECT_EQ(pending.messages.size(), 4u);
}

TEST_F(MidiMapTest, CommandsAreSwallowedWhileDisabledAndDropWithTheModel) {
  const MidiMessage note = MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100));
  map_.add(MidiCommandMap::normalisedKey(note), Id::OPEN);
  program_->setEnabled(false);
  play({note});
  EXPECT_EQ(invoked_.ids, std::vector<int>{Id::OPEN});
  EXPECT_EQ(program_->calls(Id::OPEN), 0);
  program_->setEnabled(true);
  play({note});
  EXPECT_EQ(program_->calls(Id::OPEN), 1);

  // Posted while the model exists, run after it has gone.
  std::thread midi([&] { map_.handleIncomingMidiMessage(nullptr, note); });
  midi.join();
  model_->commandManager().removeListener(&invoked_);
  model_.reset();
  bool drained = false;
  juce::MessageManager::callAsync([&drained] { drained = true; });
  ASSERT_TRUE(pumpUntil([&] { return drained; }));
  EXPECT_EQ(program_->calls(Id::OPEN), 1);
}

TEST_F(MidiMapTest, NamesOfKeys) {
  const auto key = [](const MidiMessage& m) { return MidiCommandMap::midiToString(m); };
  const struct {
    std::string key;
    juce::String name;
  } cases[] = {
      {key(MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100))), "C3"},
      {key(MidiMessage::noteOn(1, 61, static_cast<juce::uint8>(0))), "C#3 off"},
      {key(MidiMessage::noteOff(1, 48, static_cast<juce::uint8>(0))), "C2 off"},
      {key(MidiMessage::programChange(1, 5)), "pc 5"},
      {key(MidiMessage::controllerEvent(1, 64, 127)), "Hold Pedal (on/off)127"},
      // JUCE has no name for controller 3.
      {key(MidiMessage::controllerEvent(1, 3, 0)), "3 0"},
      {key(MidiMessage(0xFE)), "as"},
      {key(MidiMessage::createSysExMessage("\x01\x02", 2)), "sysex"},
      {key(MidiMessage::pitchWheel(1, 100)), "?"},
      // Keys from files may be cut short.
      {std::string("\x90\x3c", 2), "?"},
      {std::string(), "?"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MidiCommandMap::describe(c.key), c.name) << c.name;
  EXPECT_EQ(key(MidiMessage::programChange(1, 5)), std::string("\xC0\x05\x00", 3));
}

}  // namespace
}  // namespace test
}  // namespace orv
