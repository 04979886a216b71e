/*
 * Turns the program's command and menu tables into JUCE commands and menus, and routes a chosen
 * command back to the program's callback. Menus are built from command ids alone; names, ticks and
 * disabled states come from getCommandInfo, which combines the table, the named properties and the
 * stored data. Changes to properties or language don't refresh anything directly but trigger
 * asynchronous updates, so that several in a row end in one refresh. A model built without a
 * program has no impl_, and its queries then give empty results.
 */
#include "orv/program/JuceModel.h"

#include <glog/logging.h>

#include <cctype>
#include <vector>

#include "orv/base/Text.h"
#include "orv/base/Trans.h"
#include "orv/data/Address.h"
#include "orv/data/Data.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataMap.h"
#include "orv/data/Global.h"
#include "orv/data/proto/FieldOps.h"
#include "orv/gui/menu/RecentFilesStrategy.h"
#include "orv/gui/proto/Constants.h"
#include "orv/program/JuceModelImpl.h"
#include "orv/program/Menu.pb.h"
#include "orv/program/Program.h"
#include "orv/util/Cuttable.h"
#include "orv/util/MessageMaker.h"

namespace orv {
namespace program {

JuceModel* MODEL = nullptr;

// Hands util the same pointer that MODEL gets, so the two change together; the destructor passes
// null to clear both.
void setModel(JuceModel* model) {
  MODEL = model;
  util::setModelProperties(model);
}

namespace {

const Trans t_MISSING_FILE("(missing file)", __FILE__, __LINE__);

// A table text in the current language.
juce::String translated(const std::string& text) { return Trans(text); }

// Whether the setter of `command` has id's item ticked: a toggle's field is true, a
// selection's enumeration field holds id's offset in its bank.
bool isTickedBySetter(const Program& program, const command::Command& command, int offset) {
  const data::Address address(command.setter());
  const std::string& type = address->type_name();
  data::DataCenter* dc = data::getDC();
  // A scope written in the address wins over the one registered for its type.
  const auto scope = address->has_scope() ? address->scope() : dc->registrar()->getScope(type);
  // Data that isn't global is looked up under the current file, so the same item may be ticked for
  // one file and not for another.
  const util::file::VirtualFile file =
      scope == data::AddressProto::GLOBAL_SCOPE ? data::global() : program.getCurrentFile();
  data::Data* record = dc->map()->getData(type, file);
  const auto copy = record ? record->clone() : nullptr;
  if (!copy)
    return false;
  data::ValueProto value;
  const std::string error = data::getMessageField(address, *copy, &value);
  if (!error.empty()) {
    LOG(ERROR) << error;
    return false;
  }
  if (command.setter_type() == command::Command::SELECTION) {
    if (!value.has_enum_f()) {
      LOG(ERROR) << "No int32 value";
      return false;
    }
    return value.enum_f() == offset;
  }
  if (!value.has_bool_f()) {
    LOG(ERROR) << "No boolean value.";
    return false;
  }
  return value.bool_f();
}

}  // namespace

// Leaves impl_ null and MODEL untouched, so a model of this kind can exist beside the one that
// serves the program.
JuceModel::JuceModel()
    : program_(nullptr),
      menus_([this] { refreshMenus(); }),
      commandStates_([this] { refreshCommandStates(); }),
      language_([this] { refreshLanguage(); }) {}

JuceModel::JuceModel(Program* program)
    : program_(program),
      menus_([this] { refreshMenus(); }),
      commandStates_([this] { refreshCommandStates(); }),
      language_([this] { refreshLanguage(); }) {
  impl_ = std::make_unique<JuceModelImpl>(program, this);
  // Ends the process if another model is already registered: there can be one model with a program
  // at a time.
  CHECK(!MODEL) << "not MODEL";
  setModel(this);
  gui::setLayoutSource(this);
}

JuceModel::~JuceModel() {
  // Only the constructor with a program sets impl_, so only such a model has global registrations
  // to undo.
  if (impl_) {
    CHECK(MODEL == this) << "MODEL == this";
    // The layout source may have been replaced since construction; another object's registration
    // is left alone.
    if (gui::getLayoutSource() == this)
      gui::setLayoutSource(nullptr);
    setModel(nullptr);
    impl_->stopThreads();
  }
  // The callbacks capture this, so an update still queued must not reach the model once it is
  // being destroyed.
  menus_.cancelPendingUpdate();
  commandStates_.cancelPendingUpdate();
  language_.cancelPendingUpdate();
}

juce::ApplicationCommandTarget* JuceModel::getNextCommandTarget() { return nullptr; }

void JuceModel::getAllCommands(juce::Array<juce::CommandID>& ids) {
  if (!impl_)
    return;
  for (const auto& command : impl_->commands())
    ids.add(command.first);
}

// An empty list gives false, so a command that names no disabling property stays enabled.
bool JuceModel::anyProperty(const google::protobuf::RepeatedPtrField<std::string>& names) const {
  for (const std::string& name : names) {
    if (getProperty(name))
      return true;
  }
  return false;
}

// Starts from the flags in the table and only adds bits to them. An unknown id is logged and
// leaves info as it came.
void JuceModel::getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) {
  const command::Command* command = impl_ ? impl_->getCommand(id) : nullptr;
  if (!command) {
    LOG(ERROR) << "getCommandInfo out of range " << info.commandID;
    return;
  }
  int flags = static_cast<int>(command->flags());
  // Has to come before anyProperty reads the same names, so that a value updated here counts in
  // this query already.
  for (const std::string& name : command->disabled())
    util::refreshCuttableProperty(name);
  if (anyProperty(command->disabled()))
    flags |= juce::ApplicationCommandInfo::isDisabled;
  if (anyProperty(command->ticked()))
    flags |= juce::ApplicationCommandInfo::isTicked;
  // One command can cover a bank of consecutive ids. If its own id is 100, then id 103 has offset
  // 3 and takes menu(3) as its name; a command with a single id has offset 0.
  const int offset = id - static_cast<int>(command->id());
  const command::Description& desc = command->desc();

  juce::String name;
  // Recent files take their names from the current list, not from the table. With recentBegin() at
  // 500, id 502 shows names[2], or the missing file text when the list has only two entries.
  if (impl_->isRecentFile(id)) {
    const std::vector<std::string> names = gui::getRecentFileNames();
    const size_t entry = static_cast<size_t>(id - impl_->recentBegin());
    name = entry < names.size() ? toJuce(names[entry]) : juce::String(t_MISSING_FILE);
  } else {
    if (!command->setter().empty() && isTickedBySetter(*program_, *command, offset))
      flags |= juce::ApplicationCommandInfo::isTicked;
    if (offset < desc.menu_size() && !desc.menu(offset).empty())
      name = translated(desc.menu(offset));
    else if (!desc.name().empty())
      name = translated(desc.name());
  }
  // JUCE refuses a command without a name.
  if (name.isEmpty())
    name = toJuce(program_->idToName(id));
  if (name.isEmpty())
    name = juce::String(id);

  // An item without a full text of its own shares the first one: with two texts, offset 1 takes
  // full(1) and offset 3 takes full(0).
  const std::string* full = offset < desc.full_size() ? &desc.full(offset)
                            : desc.full_size()        ? &desc.full(0)
                                                      : nullptr;
  const std::string& category = command->category();
  info.setInfo(name, full ? toJuce(*full) : juce::String(), translated(category), flags);
  // Runs last because setInfo would overwrite whatever the program changes in info.
  if (command->callout())
    program_->commandCallout(*command, &info);
}

// Returning true tells JUCE that the command was dealt with. QUIT is tested before program_, so it
// works in a model without a program too.
bool JuceModel::perform(const juce::ApplicationCommandTarget::InvocationInfo& info) {
  const int id = info.commandID;
  if (id == command::Command::QUIT) {
    if (auto* application = juce::JUCEApplicationBase::getInstance()) {
      application->systemRequestedQuit();
      return true;
    }
  } else if (program_) {
    // While the program is disabled its commands are swallowed: they count as handled, and no
    // error is logged.
    if (!program_->isEnabled())
      return true;
    // Runs before the callback is looked up, hence also for an id that turns out to have none.
    program_->beforeCommand(id);
    if (Callback* callback = program_->getCallback(id)) {
      (*callback)();
      return true;
    }
  }
  LOG(ERROR) << "No command for " << id;
  return false;
}

juce::String JuceModel::displayName(const Menu& menu) {
  const command::Description& desc = menu.description();
  if (desc.menu_size())
    return translated(desc.menu(0));
  // "file" is shown as "File".
  std::string name = desc.name();
  // The cast matters for names that begin with a non-ASCII character: its first UTF-8 byte can be
  // a negative char, which toupper doesn't accept.
  if (!name.empty())
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return translated(name);
}

// Looks the bar up by name on each call, so a change of the program's menuBarName() takes effect
// at the next query. The result points into impl_'s table and is null for an unknown name.
const MenuBar* JuceModel::currentMenuBar() const {
  if (!impl_)
    return nullptr;
  const auto bar = impl_->menuBars().find(program_->menuBarName());
  return bar == impl_->menuBars().end() ? nullptr : &bar->second;
}

juce::StringArray JuceModel::getMenuBarNames() {
  juce::StringArray names;
  const MenuBar* bar = currentMenuBar();
  if (!bar)
    return names;
  for (const std::string& menuName : bar->menu()) {
    const auto menu = impl_->menus().find(menuName);
    if (menu == impl_->menus().end()) {
      LOG(ERROR) << "Couldn't get menu " << menuName << " for menu bar "
                 << bar->description().name();
      continue;
    }
    names.add(displayName(menu->second));
  }
  return names;
}

juce::PopupMenu JuceModel::getMenuForIndex(int index, const juce::String&) {
  juce::PopupMenu popup;
  const MenuBar* bar = currentMenuBar();
  if (!bar)
    return popup;
  if (index < 0 || index >= bar->menu_size()) {
    LOG(ERROR) << "out of range: " << index << " > " << bar->menu_size();
    return popup;
  }
  // The title that addMenu returns doubles as its success flag, being empty for an unknown menu.
  if (addMenu(&popup, bar->menu(index)).isEmpty())
    LOG(ERROR) << "Couldn't get menubar " << index;
  return popup;
}

void JuceModel::addBank(juce::PopupMenu* popup, const command::Command& command, int first,
                        int count) {
  juce::PopupMenu submenu;
  int separator = 0;
  for (int k = 0; k < count; ++k) {
    // Only the next separator position is compared, so positions must ascend without repeats. With
    // 2 and 5, lines appear before the third and sixth items; a position that is passed over would
    // hold back those after it.
    if (separator < command.submenu_separator_size() &&
        k == static_cast<int>(command.submenu_separator(separator))) {
      submenu.addSeparator();
      ++separator;
    }
    submenu.addCommandItem(&commandManager_, first + k);
  }
  popup->addSubMenu(translated(command.submenu_name()), submenu);
}

void JuceModel::addIds(juce::PopupMenu* popup, const MenuEntry& entry) {
  for (const uint32_t unsignedId : entry.id()) {
    const int id = static_cast<int>(unsignedId);
    // Id 0 stands for a separator within the list.
    if (!id) {
      popup->addSeparator();
      continue;
    }
    // One recent file id in the table brings in the whole bank as a submenu, with as many items as
    // there are recent files now.
    if (impl_->isRecentFile(id)) {
      if (const command::Command* recent = impl_->getCommand(impl_->recentBegin())) {
        addBank(popup, *recent, impl_->recentBegin(),
                static_cast<int>(gui::getRecentFileNames().size()));
        continue;
      }
    }
    const command::Command* command = impl_->getCommand(id);
    if (!command)
      LOG(ERROR) << "No command for id " << program_->idToName(id);
    else if (!command->index())
      popup->addCommandItem(&commandManager_, id);
    else
      addBank(popup, *command, static_cast<int>(command->id()), command->index());
  }
}

// Appends the entries of the named menu to popup and returns its display name, which the caller
// uses as the submenu's title. It calls itself for submenus, so menus must not contain each other
// in a circle.
juce::String JuceModel::addMenu(juce::PopupMenu* popup, const std::string& name) {
  const auto found = impl_->menus().find(name);
  if (found == impl_->menus().end()) {
    LOG(ERROR) << "Couldn't get menu " << name;
    return {};
  }
  for (const MenuEntry& entry : found->second.entry()) {
    // An entry should be of one kind. If it mixes them, the error is logged and the first match
    // below wins: ids, then submenu, then callout. An entry with none of them is a separator.
    const int kinds = (entry.id_size() ? 1 : 0) + (entry.has_submenu() ? 1 : 0) +
                      (entry.has_callout_function() ? 1 : 0);
    if (kinds > 1)
      LOG(ERROR) << "Ambiguous entry: " << entry.ShortDebugString();
    if (entry.id_size()) {
      addIds(popup, entry);
    } else if (entry.has_submenu()) {
      juce::PopupMenu submenu;
      const juce::String title = addMenu(&submenu, entry.submenu());
      popup->addSubMenu(title, submenu);
    } else if (entry.has_callout_function()) {
      program_->menuCallout(popup, entry);
    } else {
      popup->addSeparator();
    }
  }
  return displayName(found->second);
}

// Nothing to do here: items added with addCommandItem are invoked through the command manager and
// arrive in perform.
void JuceModel::menuItemSelected(int, int) {}

void JuceModel::operator()(util::Enable value) {
  if (program_)
    program_->setEnabled(value == util::ENABLE);
}

bool JuceModel::setProperty(const std::string& name, bool value) {
  const bool changed = DisableMap::setProperty(name, value);
  // Properties decide ticks and disabled states, so a real change makes both menus and command
  // states stale; setting the same value again costs no refresh.
  if (changed) {
    updateMenusAsync();
    updateCommandStatesAsync();
  }
  return changed;
}

void JuceModel::updateMenusAsync() { menus_.triggerAsyncUpdate(); }

void JuceModel::updateCommandStatesAsync() { commandStates_.triggerAsyncUpdate(); }

void JuceModel::refreshMenus() { menuItemsChanged(); }

void JuceModel::refreshCommandStates() { commandManager_.commandStatusChanged(); }

void JuceModel::languageChanged() { language_.triggerAsyncUpdate(); }

// The command manager keeps its own copy of each command's texts, so these have to be registered
// again in the new language before the menus and listeners are told to refresh.
void JuceModel::refreshLanguage() {
  if (impl_) {
    for (const auto& command : impl_->commands()) {
      // Only commands the manager knows already: registering one for the first time would also
      // reset its keys to the defaults.
      if (!commandManager_.getCommandForID(command.first))
        continue;
      juce::ApplicationCommandInfo info(command.first);
      getCommandInfo(command.first, info);
      commandManager_.registerCommand(info);
    }
  }
  refreshMenus();
  refreshCommandStates();
}

const gui::Layout* JuceModel::getLayout(const std::string& name) const {
  return impl_ ? impl_->getLayout(name) : nullptr;
}

// The fallback is static because the returned reference must outlive the call.
const gui::Constants& JuceModel::constants() const {
  static const gui::Constants none;
  return impl_ ? impl_->constants() : none;
}

const data::Address& JuceModel::resizerAddress() const {
  static const data::Address none;
  return program_ ? program_->resizerAddress() : none;
}

}  // namespace program
}  // namespace orv
