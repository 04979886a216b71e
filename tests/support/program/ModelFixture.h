/*
 * A gtest fixture for tests that ask a JuceModel about its commands. SetUp() readies the
 * process-wide data center and registers record types with it, but makes neither program nor
 * model. A test first calls build() with the options it wants; info() and the helpers resting on
 * it dereference the model, so they need that call. TearDown() then dismantles the model, the
 * program and the data center, in that order.
 */
#pragma once

// A fresh record store with the record types that the command setters address, and the
// program's model built on a probe program.

#include <gtest/gtest.h>

#include <memory>

#include "Harness.h"
#include "orv/app/AppSettings.pb.h"
#include "orv/app/Directories.h"
#include "orv/audio/AudioSettings.pb.h"
#include "orv/audio/PlayState.pb.h"
#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/audio/util/Gain.pb.h"
#include "orv/data/DataCenter.h"
#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/gui/menu/RecentFiles.pb.h"
#include "orv/program/JuceModel.h"
#include "orv/program/JuceModelImpl.h"
#include "orv/translation/TranslationTables.h"
#include "orv/util/MessageMaker.h"
#include "orv/widget/waveform/Waveform.pb.h"
#include "support/program/ProbeProgram.h"
#include "support/store/FreshStore.h"

namespace orv {
namespace test {

using Id = drav::Command;

class ModelTest : public testing::Test {
 protected:
  void SetUp() override {
    orv::test::freshStore();
    auto* registrar = data::getDC()->registrar();
    // The casts give the braced list a single element type, without which the range-for could not
    // deduce it.
    for (const google::protobuf::Message* global :
         {static_cast<const google::protobuf::Message*>(&app::AppSettings::default_instance()),
          static_cast<const google::protobuf::Message*>(&audio::AudioSettings::default_instance()),
          static_cast<const google::protobuf::Message*>(&drav::GuiSettings::default_instance()),
          static_cast<const google::protobuf::Message*>(
              &widget::waveform::WaveformProto::default_instance()),
          static_cast<const google::protobuf::Message*>(&gui::RecentFiles::default_instance())})
      registrar->registerInstance(*global, false, data::AddressProto::GLOBAL_SCOPE);
    // Registered under file scope rather than global scope, so addresses for these types must
    // carry that scope.
    for (const google::protobuf::Message* track :
         {static_cast<const google::protobuf::Message*>(&audio::PlayState::default_instance()),
          static_cast<const google::protobuf::Message*>(&audio::Gain::default_instance()),
          static_cast<const google::protobuf::Message*>(
              &audio::stretch::Stretch::default_instance())})
      registrar->registerInstance(*track, false, data::AddressProto::FILE_SCOPE);
  }

  void TearDown() override {
    // The model was built on a raw pointer to the program, so it goes first.
    model_.reset();
    program_.reset();
    // The language outlives the fixture; resetting it keeps one test's choice from reaching the
    // next.
    translation::setLanguage(app::AppSettings::EN);
    data::deleteDC();
  }

  void build(const ProbeProgram::Options& options = {}) {
    program_ = std::make_unique<ProbeProgram>(options);
    model_ = std::make_unique<program::JuceModel>(program_.get());
  }

  // Queries the model anew on each call, so a test can compare results before and after a change.
  juce::ApplicationCommandInfo info(int id) {
    juce::ApplicationCommandInfo result(id);
    model_->getCommandInfo(id, result);
    return result;
  }
  juce::String name(int id) { return info(id).shortName; }
  // Masks out the other flags: a command both ticked and disabled satisfies this and disabled()
  // alike.
  bool ticked(int id) { return info(id).flags & juce::ApplicationCommandInfo::isTicked; }
  bool disabled(int id) { return info(id).flags & juce::ApplicationCommandInfo::isDisabled; }

  std::vector<std::string> errors() const { return log_.messages(google::GLOG_ERROR); }

  LogCapture log_;
  std::unique_ptr<ProbeProgram> program_;
  std::unique_ptr<program::JuceModel> model_;
};

}  // namespace test
}  // namespace orv
