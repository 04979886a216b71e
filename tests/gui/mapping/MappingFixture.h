#pragma once

// The program's model with its commands registered in the command manager, the records the
// mapping editors and commands store, and dialogs the test answers: every OK/Cancel box
// takes the next queued answer (OK when none is queued) and is remembered by its title, every
// file chooser the next queued file.

#include <deque>
#include <vector>

#include "Click.h"
#include "orv/command/map/CommandMap.h"
#include "orv/gui/Dialog.h"
#include "orv/gui/DialogFiles.pb.h"
#include "support/gui/GuiTest.h"
#include "support/program/ModelFixture.h"

namespace orv {
namespace test {

class QueuedDialogs : public gui::dialog::Dialogs {
 public:
  void alert(const juce::String& title, const juce::String&) override { alerts.push_back(title); }
  bool ask(juce::MessageBoxIconType, const juce::String& title, const juce::String&,
           const juce::String& ok, const juce::String&) override {
    okTexts.push_back(ok);
    boxes.push_back(title);
    if (answers.empty())
      return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  juce::File chooseFile(const gui::dialog::FileRequest& request) override {
    requests.push_back(request);
    if (files.empty())
      return {};
    const juce::File file = files.front();
    files.pop_front();
    return file;
  }

  std::deque<bool> answers;
  std::deque<juce::File> files;
  std::vector<juce::String> alerts;
  std::vector<juce::String> boxes;
  std::vector<juce::String> okTexts;
  std::vector<gui::dialog::FileRequest> requests;
};

class MappingTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    registerRecords();
    build(options());
    juce::ApplicationCommandManager& manager = model_->commandManager();
    manager.setFirstCommandTarget(model_.get());
    manager.registerAllCommandsForTarget(model_.get());
    gui::DialogLocker::getDisableBroadcaster()->addListener(model_.get());
    gui::dialog::setDialogs(&dialogs_);
  }

  void TearDown() override {
    gui::dialog::setDialogs(nullptr);
    if (model_)
      gui::DialogLocker::getDisableBroadcaster()->removeListener(model_.get());
    ModelTest::TearDown();
  }

  // The program-wide records of the key maps and of the dialogs' folders.
  static void registerRecords() {
    auto* registrar = data::getDC()->registrar();
    for (const google::protobuf::Message* global :
         {static_cast<const google::protobuf::Message*>(
              &command::KeyStrokeCommandMapProto::default_instance()),
          static_cast<const google::protobuf::Message*>(
              &command::CommandMapProto::default_instance()),
          static_cast<const google::protobuf::Message*>(&gui::DialogFiles::default_instance())})
      registrar->registerInstance(*global, false, data::AddressProto::GLOBAL_SCOPE);
  }

  virtual ProbeProgram::Options options() const { return {}; }

  juce::ApplicationCommandManager& manager() { return model_->commandManager(); }

  // Clicks a component through the peer of its window, as a press and release of the mouse.
  static void click(juce::Component* target) { clickThroughPeer(target); }

  // The child button of `parent` with that text, or null.
  static juce::Button* buttonNamed(juce::Component* parent, const juce::String& text) {
    for (juce::Component* child : parent->getChildren())
      if (auto* button = dynamic_cast<juce::Button*>(child))
        if (button->getButtonText() == text)
          return button;
    return nullptr;
  }

  QueuedDialogs dialogs_;
};

}  // namespace test
}  // namespace orv
