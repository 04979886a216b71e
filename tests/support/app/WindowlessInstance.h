#pragma once

// A real instance without a window, on a real track made by sox, with the record store's
// threads running; commands go through the model's command manager as a menu or key would.

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Harness.h"
#include "orv/data/DataListener.h"
#include "orv/data/Proto.h"
#include "orv/drav/CurrentFile.h"
#include "orv/drav/CurrentTime.h"
#include "orv/drav/Hooks.h"
#include "orv/drav/Instance.h"
#include "orv/gui/Dialog.h"
#include "orv/program/JuceModel.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/widget/waveform/Viewport.pb.h"

namespace orv {
namespace test {

// Counts the alert sounds.
class CountingLookAndFeel : public juce::LookAndFeel_V4 {
 public:
  void playAlertSound() override { ++alerts; }
  std::atomic<int> alerts{0};
};

// Answers every confirmation with `confirm`, records alerts, and chooses `chosen`.
class ScriptedDialogs : public gui::dialog::Dialogs {
 public:
  // What an OK/Cancel box showed besides its title.
  struct Box {
    juce::MessageBoxIconType icon;
    juce::String ok;
    juce::String cancel;
  };

  void alert(const juce::String& title, const juce::String&) override { alerts.add(title); }
  bool ask(juce::MessageBoxIconType icon, const juce::String& title, const juce::String&,
           const juce::String& ok, const juce::String& cancel) override {
    boxes.push_back({icon, ok, cancel});
    questions.add(title);
    return confirm;
  }
  juce::File chooseFile(const gui::dialog::FileRequest&) override { return chosen; }

  bool confirm = true;
  juce::File chosen;
  juce::StringArray alerts;
  juce::StringArray questions;
  std::vector<Box> boxes;
};

// A 60-second stereo track at 44100 Hz, made once per test program.
inline juce::File track(const juce::String& name = "track.wav") {
  const juce::File file = homeDirectory().getChildFile("music").getChildFile(name);
  if (!file.existsAsFile()) {
    file.getParentDirectory().createDirectory();
    juce::ChildProcess sox;
    juce::StringArray command{"sox", "-n", "-r", "44100", "-c", "2", "-b", "16"};
    command.add(file.getFullPathName());
    command.addArray(juce::StringArray{"synth", "60", "sine", "440"});
    sox.start(command);
    sox.waitForProcessToFinish(60000);
  }
  return file;
}

// Keeps the last Viewport delivered to the current track's listeners.
class DeliveredViewport : public data::DataListener<widget::waveform::Viewport> {
 public:
  void operator()(const widget::waveform::Viewport& viewport) override {
    const juce::ScopedLock sl(lock);
    last = viewport.SerializeAsString();
  }
  // Before the record store it listens to goes.
  void stopListening() { detach(); }
  juce::CriticalSection lock;
  std::string last;
};

class InstanceTest : public testing::Test {
 protected:
  static constexpr SampleTime RATE = 44100;
  static constexpr SampleTime LENGTH = 60 * RATE;

  void SetUp() override {
    ASSERT_TRUE(prepareXDisplay());
    drav::initialize(nullptr);
    instance_ = std::make_unique<drav::Instance>(nullptr);
    instance_->init();
    instance_->startup();
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel_);
    gui::dialog::setDialogs(&dialogs_);
    open(track());
  }

  void TearDown() override {
    gui::dialog::setDialogs(nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    if (instance_) {
      instance_->shutdown();
      instance_.reset();
    }
    drav::shutdown(nullptr);
  }

  // Opens `file` as the current track and waits until its view is stored.
  void open(const juce::File& file) {
    file_ = util::file::toVirtualFile(file, false);
    instance_->currentFile_->setVirtualFile(file_, false);
    ASSERT_TRUE(pumpUntil([this] { return viewport().loop_points().length() == LENGTH; }));
  }

  // Opens `file` under the name the program gives it (inside the home folder, relative to it),
  // so that the records are where the next start-up looks for them: a test that restarts opens
  // its track this way.
  void openAtHome(const juce::File& file) {
    file_ = util::file::toVirtualFile(file, true);
    instance_->currentFile_->setVirtualFile(file_, false);
    ASSERT_TRUE(pumpUntil([this] { return viewport().loop_points().length() == LENGTH; }));
  }

  // Stops the program as its quit does, and starts it again on the same home (which reopens
  // the track it had open, if any); `whileStopped` runs in between, when nothing of the
  // program writes.
  void restart(const std::function<void()>& whileStopped = {}) {
    instance_->shutdown();
    instance_.reset();
    delivered_->stopListening();
    drav::shutdown(nullptr);
    if (whileStopped)
      whileStopped();
    drav::initialize(nullptr);
    delivered_ = std::make_unique<DeliveredViewport>();
    instance_ = std::make_unique<drav::Instance>(nullptr);
    instance_->init();
    instance_->startup();
  }

  widget::waveform::Viewport viewport() const {
    return data::getProto<widget::waveform::Viewport>(file_);
  }

  // Replaces the track's loop points, not undoably, and waits for their delivery.
  void setLoops(const std::vector<SampleTime>& times, const std::vector<int>& selected) {
    auto view = viewport();
    auto* list = view.mutable_loop_points();
    list->clear_loop_point();
    for (const SampleTime time : times)
      list->add_loop_point()->set_time(time);
    for (const int k : selected)
      list->mutable_loop_point(k)->set_selected(true);
    data::setProto(view, file_, data::NOT_UNDOABLE);
    deliver();
  }

  // The marks of the selected loop points, "x" selected and "." not.
  std::string selection() const {
    std::string marks;
    const auto view = viewport();
    for (const auto& point : view.loop_points().loop_point())
      marks += point.selected() ? 'x' : '.';
    return marks;
  }

  SampleTime time() const { return instance_->currentTime_->time(); }

  // Runs the message loop until the track's stored Viewport has been delivered to its
  // listeners, the current time among them.
  void deliver() {
    ASSERT_TRUE(pumpUntil([this] {
      const juce::ScopedLock sl(delivered_->lock);
      return delivered_->last == viewport().SerializeAsString();
    }));
  }

  // Whether the time comes to `t`: the "timer" thread may first report the player's position
  // from before a jump.
  bool settlesAt(SampleTime t) {
    return pumpUntil([this, t] { return time() == t; });
  }

  void jumpTo(SampleTime t) {
    deliver();
    instance_->currentTime_->jumpToTime(t);
    ASSERT_TRUE(settlesAt(t));
  }

  // Through the command manager, as a menu item would, once the idle message loop has
  // delivered the last change (and so brought the menus' properties up to date).
  bool invoke(int id) {
    deliver();
    return instance_->model_->commandManager().invokeDirectly(id, false);
  }

  std::unique_ptr<drav::Instance> instance_;
  std::unique_ptr<DeliveredViewport> delivered_ = std::make_unique<DeliveredViewport>();
  util::file::VirtualFile file_;
  CountingLookAndFeel lookAndFeel_;
  ScriptedDialogs dialogs_;
};

}  // namespace test
}  // namespace orv
