#pragma once

// The model's tables, read once at start-up from the built-in text resources: commands, the
// default key map, menus, menu bars, layouts, the looper threads and the layout constants.
// Building them resolves every command name to its id through the program and has the program
// register its callbacks. Built on the message thread before any command, menu or layout is
// asked for; read-only afterwards.

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "orv/command/Command.pb.h"
#include "orv/command/map/CommandMap.pb.h"
#include "orv/gui/proto/Constants.h"
#include "orv/gui/proto/Layout.pb.h"
#include "orv/program/Menu.pb.h"
#include "orv/program/SetterListener.h"
#include "orv/program/Threads.pb.h"
#include "orv/util/thread/Looper.h"

namespace orv {
namespace program {

class JuceModel;
class Program;

class JuceModelImpl {
 public:
  // Every command id, each id of a bank with its own copy of the bank's record.
  using CommandTable = std::unordered_map<int, command::Command>;
  using MenuTable = std::unordered_map<std::string, Menu>;
  using MenuBarTable = std::unordered_map<std::string, MenuBar>;
  using LayoutTable = std::unordered_map<std::string, gui::Layout>;
  using ThreadTable = std::unordered_map<std::string, std::unique_ptr<util::thread::Looper>>;

  // The resources the tables are read from.
  static const char COMMANDS[];
  static const char KEY_MAP[];
  static const char MENUS[];
  static const char MENU_BARS[];
  static const char LAYOUTS[];
  static const char THREADS[];
  static const char CONSTANTS[];

  JuceModelImpl(Program* program, JuceModel* model);
  JuceModelImpl(const JuceModelImpl&) = delete;
  JuceModelImpl& operator=(const JuceModelImpl&) = delete;
  // Stops the loopers first.
  ~JuceModelImpl();

  const CommandTable& commands() const { return commands_; }
  // The record of a command id, or null.
  const command::Command* getCommand(int id) const;

  const command::CommandMapProto& keyMap() const { return keyMap_; }
  const MenuTable& menus() const { return menus_; }
  MenuTable& menus() { return menus_; }
  // Resolves every menu's `extends`: a cycle is logged once and cut where it closes, a
  // missing base is logged and the menu keeps its own entries.
  static void resolveMenus(MenuTable* menus);
  const MenuBarTable& menuBars() const { return menuBars_; }
  const LayoutTable& layouts() const { return layouts_; }
  // The layout of that name, or null.
  const gui::Layout* getLayout(const std::string& name) const;

  ThreadTable& threads() { return threads_; }
  const gui::Constants& constants() const { return constants_; }

  // The recent-files ids are [recentBegin(), recentEnd()).
  int recentBegin() const { return recentBegin_; }
  int recentEnd() const { return recentEnd_; }
  bool isRecentFile(int id) const { return id >= recentBegin_ && id < recentEnd_; }

  // Makes one looper, unstarted, for each thread of `threads` in order, with the program's
  // function for its name; a name already in `table` replaces the looper there. A name without
  // a function is logged and gets no looper.
  static void addLoopers(const ThreadProtos& threads, const Program& program, ThreadTable* table);

  // Asks every looper to exit, then waits up to `timeout` ms for each.
  void stopThreads(int timeout = util::thread::Looper::STOP_TIMEOUT);

 private:
  void readCommands();
  void readKeyMap();
  void readMenus();
  // Puts the entries of the menu it extends (resolved first) before its own and clears its
  // `extends`; `visited` holds the names already met on the way, which would close a cycle.
  static void resolveExtends(MenuTable* menus, Menu* menu, std::set<std::string>* visited);
  void readMenuBars();
  void readLayouts();
  void makeThreads();
  void readConstants();
  void bindKeyPresses();
  void makeSetters();
  void checkCallbacks() const;

  Program* const program_;
  JuceModel* const model_;
  CommandTable commands_;
  command::CommandMapProto keyMap_;
  MenuTable menus_;
  MenuBarTable menuBars_;
  LayoutTable layouts_;
  ThreadTable threads_;
  gui::Constants constants_;
  int recentBegin_ = 0;
  int recentEnd_ = 0;
  // The listeners of the commands with a setter, one per id.
  std::vector<std::unique_ptr<SetterListener>> setters_;
};

}  // namespace program
}  // namespace orv
