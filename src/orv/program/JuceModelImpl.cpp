/*
 * Turns seven named resources into lookup tables and wires commands to their callbacks, all from
 * the constructor. Command names are resolved to ids through the program, so the later steps can
 * work with ids: the key map is laid over the command records, and each record with a setter
 * address gets a listener whose toggle or select becomes the command's callback. The application's
 * own callbacks are registered after those, and a last pass looks for commands left without one.
 * The destructor winds down the loopers.
 */
#include "orv/program/JuceModelImpl.h"

#include <glog/logging.h>

#include <set>

#include "orv/gui/menu/RecentFilesStrategy.h"
#include "orv/gui/proto/Constants.pb.h"
#include "orv/program/Program.h"
#include "orv/util/Resources.h"

namespace orv {
namespace program {

const char JuceModelImpl::COMMANDS[] = "Commands_def";
const char JuceModelImpl::KEY_MAP[] = "KeyStrokeMap_def";
const char JuceModelImpl::MENUS[] = "Menus_def";
const char JuceModelImpl::MENU_BARS[] = "MenuCollection_def";
const char JuceModelImpl::LAYOUTS[] = "Layout_def";
const char JuceModelImpl::THREADS[] = "Threads_def";
const char JuceModelImpl::CONSTANTS[] = "Constants_def";

JuceModelImpl::JuceModelImpl(Program* program, JuceModel* model)
    : program_(program), model_(model) {
  readCommands();
  readKeyMap();
  readMenus();
  readMenuBars();
  readLayouts();
  makeThreads();
  readConstants();
  recentBegin_ = program_->recentFilesStrategy().getRecentFileCommand();
  recentEnd_ = recentBegin_ + command::Command::BANK_SIZE;
  // Comes after readConstants(), which assigns `constants_` as a whole and would overwrite makers
  // registered earlier.
  program_->registerCustomComponents(&constants_);
  bindKeyPresses();
  // Setters go in before the application's callbacks. With ProgramBase the first callback for an
  // id stays, so a command with a setter keeps it even if the application registers the same id.
  makeSetters();
  program_->registerAllCallbacks();
  checkCallbacks();
}

JuceModelImpl::~JuceModelImpl() { stopThreads(); }

const command::Command* JuceModelImpl::getCommand(int id) const {
  const auto found = commands_.find(id);
  return found == commands_.end() ? nullptr : &found->second;
}

const gui::Layout* JuceModelImpl::getLayout(const std::string& name) const {
  const auto found = layouts_.find(name);
  return found == layouts_.end() ? nullptr : &found->second;
}

void JuceModelImpl::stopThreads(int timeout) {
  // All of them are told first, so that they wind down together.
  for (auto& thread : threads_)
    thread.second->signalThreadShouldExit();
  // The timeout counts for each looper in turn: three loopers that don't react to a timeout of
  // 1000 can hold the caller for three seconds.
  for (auto& thread : threads_)
    thread.second->stop(timeout);
}

void JuceModelImpl::readCommands() {
  command::Commands commands;
  util::binaryProtoMerged(util::getNamedResource(COMMANDS), &commands);
  for (command::Command& command : *commands.mutable_command()) {
    // A record's own id wins; the name is looked up only when the id is 0.
    if (!command.id())
      command.set_id(static_cast<uint32_t>(program_->nameToId(command.id_string())));
    // Id 0 is the separator: a name the program doesn't know must not land there.
    if (!command.id()) {
      LOG(ERROR) << "Unknown command " << command.id_string();
      continue;
    }
    const int id = static_cast<int>(command.id());
    commands_[id] = command;
    // A bank with id 40 and index 3 fills 40, 41 and 42. Each copy still has 40 as its id(), which
    // makeSetters() relies on to find the offset. An index of 0 or 1 gives the single id 40.
    for (int i = 1; i < command.index(); ++i)
      commands_[id + i] = command;
  }
}

void JuceModelImpl::readKeyMap() {
  util::binaryProto(util::getNamedResource(KEY_MAP), &keyMap_);
  for (command::CommandMapEntry& entry : *keyMap_.mutable_entry()) {
    // The id is written into `keyMap_` itself, so callers of keyMap() see it too.
    if (!entry.id())
      entry.set_id(static_cast<uint32_t>(program_->nameToId(entry.id_string())));
  }
}

void JuceModelImpl::readMenus() {
  Menus menus;
  util::binaryProto(util::getNamedResource(MENUS), &menus);
  for (Menu& menu : *menus.mutable_menu()) {
    for (MenuEntry& entry : *menu.mutable_entry()) {
      // Resolved ids are appended after those the entry already has, in the order of the names. A
      // name the program doesn't know is added as 0, the separator.
      for (const std::string& name : entry.id_string())
        entry.add_id(static_cast<uint32_t>(program_->nameToId(name)));
    }
    menus_[menu.description().name()] = menu;
  }
  // Runs once the whole table is filled, since a menu may extend one that comes later in the
  // resource.
  resolveMenus(&menus_);
}

void JuceModelImpl::resolveMenus(MenuTable* menus) {
  for (auto& menu : *menus) {
    // Each resolution has a visited set of its own: two menus may well extend one base.
    std::set<std::string> visited;
    resolveExtends(menus, &menu.second, &visited);
  }
}

// Recurses to the root base first: if A extends B and B extends C, C's entries go before B's, then
// that result before A's. The table gets no new keys meanwhile, so the `base` iterator and the
// `menu` pointer stay valid through the recursion.
void JuceModelImpl::resolveExtends(MenuTable* menus, Menu* menu, std::set<std::string>* visited) {
  if (!menu->has_extends())
    return;
  const std::string name = menu->extends();
  if (visited->count(name)) {
    LOG(ERROR) << "Circular reference in menu " << name;
    menu->clear_extends();
    return;
  }
  const auto base = menus->find(name);
  if (base == menus->end()) {
    LOG(ERROR) << "Couldn't resolve extends: " << name;
    menu->clear_extends();
    return;
  }
  visited->insert(name);
  resolveExtends(menus, &base->second, visited);
  // A copy, taken after the recursion: only now are the base's entries complete, and the base must
  // keep them for itself and for other menus that extend it.
  google::protobuf::RepeatedPtrField<MenuEntry> entries = base->second.entry();
  entries.MergeFrom(menu->entry());
  menu->mutable_entry()->Swap(&entries);
  // Also marks the menu as done. Without this, a menu already resolved as somebody's base would
  // get its inherited entries a second time when resolveMenus() reaches it.
  menu->clear_extends();
}

void JuceModelImpl::readMenuBars() {
  MenuCollection bars;
  util::binaryProto(util::getNamedResource(MENU_BARS), &bars);
  for (const MenuBar& bar : bars.menu_bar())
    menuBars_[bar.description().name()] = bar;
}

void JuceModelImpl::readLayouts() {
  gui::Layouts layouts;
  util::binaryProtoMerged(util::getNamedResource(LAYOUTS), &layouts);
  for (const gui::Layout& layout : layouts.layout()) {
    // emplace() leaves an existing layout alone, so the assignment below is what makes the last
    // duplicate win.
    if (!layouts_.emplace(layout.name(), layout).second) {
      LOG(ERROR) << "Duplicate entry for " << layout.name();
      layouts_[layout.name()] = layout;
    }
  }
}

void JuceModelImpl::makeThreads() {
  // Functions are looked up by name now: one that the program adds later gets no looper.
  addLoopers(util::binaryProto<ThreadProtos>(util::getNamedResource(THREADS)), *program_,
             &threads_);
}

void JuceModelImpl::addLoopers(const ThreadProtos& threads, const Program& program,
                               ThreadTable* table) {
  for (const ThreadProto& thread : threads.thread()) {
    const ThreadFunction function = program.threadFunction(thread.name());
    if (!function) {
      LOG(ERROR) << "No thread function for " << thread.name();
      continue;
    }
    (*table)[thread.name()] = std::make_unique<util::thread::Looper>(
        juce::String(thread.name()), function, static_cast<int>(thread.period()),
        static_cast<int>(thread.priority()));
  }
}

void JuceModelImpl::readConstants() {
  gui::ConstantProtos constants;
  util::binaryProto(util::getNamedResource(CONSTANTS), &constants);
  constants_ = gui::Constants(constants);
}

void JuceModelImpl::bindKeyPresses() {
  for (const command::CommandMapEntry& entry : keyMap_.entry()) {
    // An entry with id 40 and index 2 binds command 42. As each id of a bank has its own record,
    // 40 and 41 keep their keys.
    const int id = static_cast<int>(entry.id()) + (entry.has_index() ? entry.index() : 0);
    const auto found = commands_.find(id);
    if (found == commands_.end()) {
      LOG(ERROR) << "Out of range keypress command. " << id;
      continue;
    }
    // The key map replaces the record's own keys instead of adding to them, so an entry without
    // keys leaves the command with none, and the last of several entries for one id wins.
    found->second.clear_keypress();
    for (const std::string& key : entry.key())
      found->second.add_keypress(key);
  }
}

void JuceModelImpl::makeSetters() {
  // A bank's ids share the bank's record, whose id is the bank's first.
  for (const auto& command : commands_) {
    if (command.second.setter().empty())
      continue;
    auto listener =
        std::make_unique<SetterListener>(data::Address(command.second.setter()), model_);
    if (command.second.setter_type() == command::Command::SELECTION) {
      // For id 42 in a bank that starts at 40 the offset is 2, so the command writes the
      // enumeration value 2.
      const int offset = command.first - static_cast<int>(command.second.id());
      program_->addCallback(command.first, util::thread::callback::make(
                                               listener.get(), &SetterListener::select, offset));
    } else {
      program_->addCallback(command.first,
                            util::thread::callback::make(listener.get(), &SetterListener::toggle));
    }
    // The callbacks hold plain pointers to the listener, and `setters_` owns it. Moving the
    // unique_ptr doesn't move the listener, but the callbacks must not run once this object is
    // gone.
    setters_.push_back(std::move(listener));
  }
}

void JuceModelImpl::checkCallbacks() const {
  // QUIT is the application's own (JuceModel::perform): it needs no callback.
  for (const auto& command : commands_) {
    if (command.first != command::Command::QUIT)
      program_->getCallback(command.first);
  }
}

}  // namespace program
}  // namespace orv
