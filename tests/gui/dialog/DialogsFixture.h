#pragma once

// The program's model on a probe program, with the DialogFiles record and dialogs that the
// test answers: each file chooser takes the next queued answer (the non-existent file for
// cancel) and is remembered.

#include <deque>
#include <vector>

#include "orv/gui/Dialog.h"
#include "orv/gui/DialogFiles.pb.h"
#include "support/program/ModelFixture.h"

namespace orv {
namespace test {

class AnsweringDialogs : public gui::dialog::Dialogs {
 public:
  void alert(const juce::String&, const juce::String&) override { ++alerts; }
  bool ask(juce::MessageBoxIconType, const juce::String&, const juce::String&, const juce::String&,
           const juce::String&) override {
    ++boxes;
    return true;
  }
  juce::File chooseFile(const gui::dialog::FileRequest& request) override {
    requests.push_back(request);
    if (answers.empty())
      return {};
    const juce::File answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::deque<juce::File> answers;
  std::vector<gui::dialog::FileRequest> requests;
  int alerts = 0;
  int boxes = 0;
};

class DialogsTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    data::getDC()->registrar()->registerInstance(gui::DialogFiles::default_instance(), false,
                                                 data::AddressProto::GLOBAL_SCOPE);
    build();
    gui::DialogLocker::getDisableBroadcaster()->addListener(model_.get());
    gui::dialog::setDialogs(&dialogs_);
  }

  void TearDown() override {
    gui::dialog::setDialogs(nullptr);
    ModelTest::TearDown();
  }

  gui::DialogFiles dialogFiles() const { return data::getProto<gui::DialogFiles>(data::global()); }

  AnsweringDialogs dialogs_;
};

}  // namespace test
}  // namespace orv
