#pragma once

// The program's model on a probe program whose custom components are placeholders, over a
// fresh record store with every record type of the program, for building the built-in
// layouts in real windows.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orv/app/AppSettings.pb.h"
#include "orv/app/Directories.h"
#include "orv/data/Address.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataListener.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/drav/AppLayout.pb.h"
#include "orv/drav/Hooks.h"
#include "orv/gui/FindTypedComponent.h"
#include "orv/gui/proto/Constants.h"
#include "orv/gui/proto/Layout.h"
#include "orv/program/JuceModel.h"
#include "orv/translation/TranslationTables.h"
#include "orv/util/Disableable.h"
#include "orv/util/MessageMaker.h"
#include "support/gui/GuiTest.h"
#include "support/gui/PlaceholderProgram.h"
#include "support/store/FreshStore.h"

namespace orv {
namespace gui {
namespace test {

class MakersTest : public testing::Test {
 protected:
  void SetUp() override {
    orv::test::freshProgramStore();
    program_ = std::make_unique<PlaceholderProgram>();
    model_ = std::make_unique<program::JuceModel>(program_.get());
    model_->commandManager().registerAllCommandsForTarget(model_.get());
    model_->commandManager().setFirstCommandTarget(model_.get());
    log_.clear();
  }

  void TearDown() override {
    window_.reset();
    root_.reset();
    model_.reset();
    program_.reset();
    translation::setLanguage(app::AppSettings::EN);
    data::deleteDC();
  }

  // Builds the layout and shows it in a window of that size.
  juce::Component* show(const std::string& layout, int width, int height) {
    root_ = makeLayout(layout, nullptr);
    EXPECT_NE(root_, nullptr) << layout;
    if (root_)
      window_ = std::make_unique<orv::test::TestWindow>(root_.get(), width, height);
    return root_.get();
  }

  // Opens a track: every control binds to its record and shows it.
  void open() {
    program_->currentFile = track();
    data::fileBroadcaster().broadcast(track());
    deliver();
  }

  static const util::file::VirtualFile& track() {
    static const util::file::VirtualFile file = [] {
      util::file::VirtualFile f;
      f.set_type(util::file::VirtualFile::MUSIC);
      f.add_path("makers");
      f.add_path("track.wav");
      return f;
    }();
    return file;
  }

  template <typename T>
  static const util::file::VirtualFile& fileOf() {
    return data::getDC()->registrar()->getScope(T::default_instance().GetTypeName()) ==
                   data::AddressProto::GLOBAL_SCOPE
               ? data::global()
               : track();
  }

  static void deliver() { data::getDC()->updater()->update(); }

  // Stores a changed record, program-wide or of the open track, and delivers it.
  template <typename T>
  static void change(const T& record) {
    data::setProto(record, fileOf<T>(), data::NOT_UNDOABLE);
    deliver();
  }

  template <typename T>
  static T stored() {
    return data::getProto<T>(fileOf<T>());
  }

  template <typename T = juce::Component>
  T* find(const juce::String& name) const {
    auto* found = dynamic_cast<T*>(findComponent(root_.get(), name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // The components under `root` (root included) named `name`.
  static int count(juce::Component* root, const juce::String& name) {
    int n = root->getName() == name ? 1 : 0;
    for (auto* child : root->getChildren())
      n += count(child, name);
    return n;
  }

  std::vector<std::string> errors() const { return log_.messages(google::GLOG_ERROR); }

  orv::test::LogCapture log_;
  std::unique_ptr<PlaceholderProgram> program_;
  std::unique_ptr<program::JuceModel> model_;
  std::unique_ptr<juce::Component> root_;
  std::unique_ptr<orv::test::TestWindow> window_;
};

}  // namespace test
}  // namespace gui
}  // namespace orv
