#pragma once

// A program for the framework's benchmarks: a callback for every command of the built-in
// table (one that does nothing unless makeCallback says otherwise), idle thread functions and
// a recent-files strategy that names a file by its metadata text.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

#include "orv/data/Address.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/gui/menu/RecentFilesStrategy.h"
#include "orv/program/ProgramBase.h"
#include "orv/util/Resources.h"

namespace {

class NoCallback : public orv::program::Callback {
 public:
  bool operator()() override { return true; }
};

class Strategy : public orv::gui::RecentFilesStrategy {
 public:
  std::string getTitle(const orv::gui::RecentFile& file) const override {
    return file.metadata_string();
  }
  std::string getDupeSuffix(const orv::gui::RecentFile&, bool) const override { return "'"; }
  int getRecentFileCommand() const override { return orv::drav::Command::RECENT_FILES; }
};

int idle(juce::Thread*) { return -1; }

// A program with a callback for every command, as the application's.
class BenchmarkProgram : public orv::program::ProgramBase {
 public:
  BenchmarkProgram() {
    for (const char* name :
         {"navigator", "writeGui", "writeData", "updateData", "directory", "timer"})
      addThreadFunction(name, &idle);
  }
  void registerAllCallbacks() override {
    orv::command::Commands commands;
    orv::util::binaryProtoMerged(orv::util::getNamedResource("Commands_def"), &commands);
    for (const auto& command : commands.command()) {
      const int base = nameToId(command.id_string());
      for (int id = base; id < base + std::max(1, command.index()); ++id)
        addCallback(id, makeCallback(id));
    }
  }
  // The callback of one command id.
  virtual std::unique_ptr<orv::program::Callback> makeCallback(int) {
    return std::make_unique<NoCallback>();
  }
  std::string idToName(int id) const override { return std::to_string(id); }
  int nameToId(const std::string& name) const override {
    orv::drav::Command::Id id = orv::drav::Command::NONE;
    return orv::drav::Command::Id_Parse(name, &id) ? id : 0;
  }
  std::string menuBarName() const override { return "advanced"; }
  void commandCallout(const orv::command::Command&, juce::ApplicationCommandInfo*) const override {}
  void menuCallout(juce::PopupMenu*, const orv::program::MenuEntry&) const override {}
  const orv::gui::RecentFilesStrategy& recentFilesStrategy() const override { return strategy_; }
  void beforeCommand(int) override {}
  void registerCustomComponents(orv::gui::Constants*) const override {}
  orv::util::file::VirtualFile getCurrentFile() const override { return {}; }
  const orv::data::Address& resizerAddress() const override { return resizer_; }
  juce::Component* getTopComponent() override { return nullptr; }

 private:
  Strategy strategy_;
  orv::data::Address resizer_;
};

}  // namespace
