// The MIDI mapping editor learning from messages that a thread of the test's own hands to the
// MIDI map, as JUCE's MIDI thread does.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "MappingFixture.h"
#include "orv/command/MidiEditor.h"

namespace orv {
namespace test {
namespace {

using command::MidiCommandMap;
using juce::MidiMessage;

const MidiMessage NOTE = MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100));

class MidiEditorTest : public MappingTest {
 protected:
  void SetUp() override {
    MappingTest::SetUp();
    editor_ = std::make_unique<command::MidiEditor>(&manager(), &map_);
    editor_->build();
    window_ = std::make_unique<TestWindow>(editor_.get(), 500, 800);
  }

  void TearDown() override {
    window_.reset();
    editor_.reset();
    MappingTest::TearDown();
  }

  void playFromThread(const std::vector<MidiMessage>& messages) {
    std::thread midi([&] {
      for (const MidiMessage& message : messages)
        map_.handleIncomingMidiMessage(nullptr, message);
    });
    midi.join();
  }

  MidiCommandMap map_;
  std::unique_ptr<command::MidiEditor> editor_;
  std::unique_ptr<TestWindow> window_;
};

TEST_F(MidiEditorTest, LearningWaitsForANoteAndTheBindingIsInForceAtOnce) {
  map_.add(MidiCommandMap::normalisedKey(MidiMessage::programChange(1, 9)), Id::CLOSE_FILE);
  editor_->startCapture(Id::OPEN, -1);
  const juce::String waiting = editor_->waitingMessage();
  EXPECT_EQ(waiting, "Waiting for a MIDI note, program change or controller...");
  // Active sensing, clock and a note-off leave it waiting; the note after them is learned.
  playFromThread({MidiMessage(0xFE), MidiMessage::midiClock(),
                  MidiMessage::noteOff(1, 62, static_cast<juce::uint8>(0)), NOTE,
                  MidiMessage::programChange(1, 9)});
  ASSERT_TRUE(pumpUntil([&] { return editor_->waitingMessage() != waiting; }));
  EXPECT_EQ(editor_->waitingMessage(), "MIDI: C3");
  // The program change after the note was not taken by the editor: it ran its command.
  EXPECT_TRUE(pumpUntil([&] { return program_->calls(Id::CLOSE_FILE) == 1; }));

  click(buttonNamed(editor_->keyEntryWindow(), "OK"));
  ASSERT_TRUE(pumpUntil([&] { return editor_->keyEntryWindow() == nullptr; }));
  const std::string key = MidiCommandMap::normalisedKey(NOTE);
  EXPECT_EQ(map_.getKeys(Id::OPEN), command::CommandMap::KeyList{key});
  EXPECT_EQ(map_.getCommand(MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(5))), Id::OPEN);
  EXPECT_TRUE(editor_->modified());

  // A learned key that is already bound says so in the waiting window.
  editor_->startCapture(Id::ZOOM_OUT, -1);
  playFromThread({MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(30))});
  ASSERT_TRUE(pumpUntil([&] { return editor_->waitingMessage().startsWith("MIDI: C3\n\n"); }));
  EXPECT_TRUE(editor_->waitingMessage().contains("Currently assigned to"));
  click(buttonNamed(editor_->keyEntryWindow(), "Cancel"));
  ASSERT_TRUE(pumpUntil([&] { return editor_->keyEntryWindow() == nullptr; }));

  // Removing the binding stops the note at once.
  editor_->removeKeyAtIndex(Id::OPEN, 0);
  EXPECT_EQ(map_.getCommand(NOTE), 0);
  // Modified while the map differs from the one it opened on.
  EXPECT_TRUE(editor_->modified());
  editor_->removeKeyAtIndex(Id::CLOSE_FILE, 0);
  EXPECT_FALSE(editor_->modified());
}

// Hands messages to the map from a thread of its own, far faster than a MIDI cable carries
// them, until it is destroyed.
class Flood {
 public:
  explicit Flood(MidiCommandMap* map)
      : thread_([this, map] {
          const MidiMessage messages[] = {MidiMessage(0xFE), MidiMessage::midiClock(), NOTE,
                                          MidiMessage::controllerEvent(1, 64, 127)};
          for (unsigned i = 0; !stop_; ++i) {
            map->handleIncomingMidiMessage(nullptr, messages[i % 4]);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
          }
        }) {}
  ~Flood() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(MidiEditorTest, TheWaitingWindowComesAndGoesWhileMessagesFlood) {
  {
    const Flood flood(&map_);
    for (int round = 0; round < 40; ++round) {
      editor_->startCapture(Id::OPEN, -1);
      ASSERT_NE(editor_->keyEntryWindow(), nullptr);
      pumpMessages(1);
      editor_->keyEntryWindow()->exitModalState(round % 2);
      ASSERT_TRUE(pumpUntil([&] { return editor_->keyEntryWindow() == nullptr; }));
    }
    // The editor goes while the flood goes on.
    window_.reset();
    editor_.reset();
    pumpMessages(20);
  }
  pumpMessages(5);
  // Every learned key was the note or the pedal.
  for (const std::string& key : map_.getKeys(Id::OPEN))
    EXPECT_TRUE(key == MidiCommandMap::normalisedKey(NOTE) ||
                key == MidiCommandMap::normalisedKey(MidiMessage::controllerEvent(1, 64, 127)));
}

}  // namespace
}  // namespace test
}  // namespace orv
