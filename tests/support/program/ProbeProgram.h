/*
 * Options are copied at construction and consulted from then on: the constructor skips the named
 * threads, nameToId answers 0 for the unknown names, and registerAllCallbacks passes over ids that
 * are left out or whose name gave 0. Every callback added goes through addCallback, which notes
 * its id before handing it to the base class, so the bulk registration fills only the gaps.
 * Counting callbacks write straight into the map that calls() reads.
 */
#pragma once

// A program for the model's tests: callbacks that count their calls, thread functions that do
// nothing, a recent-files strategy that names an entry by its metadata text, and switches that
// leave out one command's callback, one thread's function or one name.

#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "orv/command/Command.pb.h"
#include "orv/data/Address.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/gui/menu/RecentFilesStrategy.h"
#include "orv/program/ProgramBase.h"
#include "orv/util/Resources.h"
#include "orv/util/thread/Looper.h"

namespace orv {
namespace test {

class ProbeStrategy : public gui::RecentFilesStrategy {
 public:
  std::string getTitle(const gui::RecentFile& file) const override {
    return file.metadata_string();
  }
  std::string getDupeSuffix(const gui::RecentFile& file, bool isFirst) const override {
    // A file with path elements "a" and "b.wav" that isn't first gets " (b.wav)". This branch
    // needs at least one path element; the first one never looks at the path.
    return isFirst ? " (first)" : " (" + file.file().path(file.file().path_size() - 1) + ")";
  }
  int getRecentFileCommand() const override { return first; }

  int first = drav::Command::RECENT_FILES;
};

class ProbeProgram : public program::ProgramBase {
 public:
  struct Options {
    std::set<std::string> threadsWithoutFunction;
    std::set<std::string> unknownNames;
    // Matched id by id, so leaving out one id of a bank keeps its neighbours registered.
    std::set<int> commandsWithoutCallback;
    int recentFileCommand = drav::Command::RECENT_FILES;
  };

  static int idle(juce::Thread*) { return orv::util::thread::WAIT_FOR_NOTIFY; }

  ProbeProgram() : ProbeProgram(Options()) {}
  explicit ProbeProgram(const Options& options) : options_(options) {
    // Affects the built-in strategy only; one set through the strategy pointer reports its own
    // command.
    strategy_.first = options.recentFileCommand;
    for (const char* name :
         {"navigator", "writeGui", "writeData", "updateData", "directory", "timer"}) {
      if (!options_.threadsWithoutFunction.count(name))
        addThreadFunction(name, &idle);
    }
  }

  // Counts the calls of one command's callback.
  class Counter : public program::Callback {
   public:
    explicit Counter(std::atomic<int>* calls) : calls_(calls) {}
    bool operator()() override {
      ++*calls_;
      return true;
    }

   private:
    std::atomic<int>* const calls_;
  };

  // An id that was never counted gets a zero entry here, so asking about it is harmless and yields
  // 0.
  int calls(int id) { return calls_[id]; }

  void addCallback(int id, std::unique_ptr<program::Callback> callback) override {
    registered_.insert(id);
    ProgramBase::addCallback(id, std::move(callback));
  }

  // A counting callback for every id of the built-in command table that has none yet, except
  // QUIT and the ones left out.
  void registerAllCallbacks() override {
    command::Commands commands;
    util::binaryProtoMerged(util::getNamedResource("Commands_def"), &commands);
    for (const command::Command& command : commands.command()) {
      const int base = nameToId(command.id_string());
      // A command with index 3 and base 40 covers ids 40, 41 and 42; an index of 0 still covers
      // the base itself.
      for (int id = base; id < base + std::max(1, command.index()); ++id) {
        // An id the table repeats is skipped the second time, since addCallback has already
        // recorded it. The counter's address stays valid because std::map never moves its elements
        // on insertion.
        if (base && id != command::Command::QUIT && !registered_.count(id) &&
            !options_.commandsWithoutCallback.count(id))
          addCallback(id, std::make_unique<Counter>(&calls_[id]));
      }
    }
  }

  std::string idToName(int id) const override {
    const std::string& name = drav::Command::Id_Name(static_cast<drav::Command::Id>(id));
    if (!name.empty())
      return name;
    // Integer division rounds down to the start of the bank, so an id 3 past a bank's named start
    // becomes that name plus "+3". nameToId doesn't parse such a name back.
    const int base = id / command::Command::BANK_SIZE * command::Command::BANK_SIZE;
    const std::string& bank = drav::Command::Id_Name(static_cast<drav::Command::Id>(base));
    return bank.empty() ? std::string() : bank + "+" + std::to_string(id - base);
  }

  int nameToId(const std::string& name) const override {
    drav::Command::Id id = drav::Command::NONE;
    if (options_.unknownNames.count(name) || !drav::Command::Id_Parse(name, &id))
      return 0;
    return id;
  }

  std::string menuBarName() const override { return menuBar; }
  // The suffix is appended to whatever shortName holds, so a second call on the same info adds it
  // again.
  void commandCallout(const command::Command&, juce::ApplicationCommandInfo* info) const override {
    ++callouts;
    info->shortName += " (called out)";
  }
  void menuCallout(juce::PopupMenu*, const program::MenuEntry&) const override {}
  const gui::RecentFilesStrategy& recentFilesStrategy() const override {
    return strategy ? *strategy : strategy_;
  }
  void beforeCommand(int) override {}
  void registerCustomComponents(gui::Constants*) const override {}
  util::file::VirtualFile getCurrentFile() const override { return currentFile; }
  const data::Address& resizerAddress() const override { return resizer_; }
  juce::Component* getTopComponent() override { return nullptr; }

  util::file::VirtualFile currentFile;
  std::string menuBar = "basic";
  // When set, the recent-files strategy in place of the built-in probe one.
  const gui::RecentFilesStrategy* strategy = nullptr;
  mutable std::atomic<int> callouts{0};

 private:
  const Options options_;
  ProbeStrategy strategy_;
  data::Address resizer_;
  std::set<int> registered_;
  std::map<int, std::atomic<int>> calls_;
};

}  // namespace test
}  // namespace orv
