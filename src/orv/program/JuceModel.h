#pragma once

// The model: the one object through which JUCE's command manager, menu bar and key map reach
// the program. It is the command manager's only target and the menu-bar model; it turns the
// dialog locker's Enable broadcasts into the program's enabled state; and it holds the table
// of named boolean properties ("empty", "cant_undo", ...) that switch menu items and
// components off and on. Its tables are built by JuceModelImpl. The program's model is also
// the source that layouts are built from.

#include <google/protobuf/repeated_field.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>

#include "orv/app/LanguageListener.h"
#include "orv/command/Command.pb.h"
#include "orv/gui/proto/Layout.h"
#include "orv/util/Disableable.h"
#include "orv/util/Enable.h"
#include "orv/util/Listener.h"
#include "orv/util/ModelProperties.h"

namespace orv {
namespace program {

class JuceModelImpl;
class Menu;
class MenuBar;
class MenuEntry;
class Program;

class JuceModel : public juce::ApplicationCommandTarget,
                  public juce::MenuBarModel,
                  public util::Listener<util::Enable>,
                  public util::DisableMap,
                  public util::ModelProperties,
                  public gui::LayoutSource,
                  public app::LanguageListener {
 public:
  // A model without tables or program: a property table whose changes refresh menus and
  // command states.
  JuceModel();
  // The program's model: builds the tables (the program registers its callbacks meanwhile),
  // then becomes MODEL (setModel) and the layout source; a second model is a fatal check
  // failure.
  explicit JuceModel(Program* program);
  JuceModel(const JuceModel&) = delete;
  JuceModel& operator=(const JuceModel&) = delete;
  // The program's model checks that it is MODEL and clears it and the layout source, then
  // stops the loopers.
  ~JuceModel() override;

  // juce::ApplicationCommandTarget, on the message thread.
  juce::ApplicationCommandTarget* getNextCommandTarget() override;
  // Every id of the command table, each id of a bank included.
  void getAllCommands(juce::Array<juce::CommandID>& ids) override;
  void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) override;
  // Runs a command's callback; true when the command was handled. While the program is
  // disabled every command but QUIT is swallowed (and reported as handled). QUIT goes to the
  // running application's systemRequestedQuit().
  bool perform(const juce::ApplicationCommandTarget::InvocationInfo& info) override;

  // juce::MenuBarModel, on the message thread: the menus of the program's current menu bar.
  juce::StringArray getMenuBarNames() override;
  juce::PopupMenu getMenuForIndex(int index, const juce::String& name) override;
  // Fills `popup` with the menu of that name from the menu table and returns the menu's
  // display name in the current language; an unknown name is logged and gives an empty name.
  juce::String addMenu(juce::PopupMenu* popup, const std::string& name);
  // Every menu item is a command item and reaches perform() through the command manager.
  void menuItemSelected(int itemId, int menuIndex) override;

  // The dialog locker's broadcast: the program is enabled by ENABLE, disabled by DISABLE.
  void operator()(util::Enable value) override;

  // Sets the property in the property table (which enables and disables the components that
  // depend on it); when its value changed, schedules both refreshes. Returns whether the value
  // changed. Any thread.
  bool setProperty(const std::string& name, bool value) override;

  // Each schedules one refresh on the message thread; several requests before it runs make
  // one refresh. Any thread.
  void updateMenusAsync() override;
  void updateCommandStatesAsync() override;

  // gui::LayoutSource. The layout of that name, or null when the layout table has none; the
  // layout constants with the program's custom component makers; the program's resizer
  // field. A model without tables has no layouts, no constants and an empty resizer address.
  const gui::Layout* getLayout(const std::string& name) const override;
  const gui::Constants& constants() const override;
  const data::Address& resizerAddress() const override;

  // A new language: schedules refreshLanguage(). Any thread.
  void languageChanged() override;

  juce::ApplicationCommandManager& commandManager() { return commandManager_; }
  Program* program() const { return program_; }
  // The tables; null for a model without them.
  JuceModelImpl* impl() const { return impl_.get(); }

 protected:
  // The refreshes themselves, on the message thread: the menu bar's listeners are told that
  // its items changed, and the command manager's that the command states did.
  virtual void refreshMenus();
  virtual void refreshCommandStates();
  // The command manager learns every command's name, description and category anew (the key
  // and MIDI editors and the command buttons' tooltips show them), then both refreshes run.
  virtual void refreshLanguage();

 private:
  class Refresher : public juce::AsyncUpdater {
   public:
    explicit Refresher(std::function<void()> refresh) : refresh_(std::move(refresh)) {}
    ~Refresher() override { cancelPendingUpdate(); }
    void handleAsyncUpdate() override { refresh_(); }

   private:
    const std::function<void()> refresh_;
  };

  // The name a menu is shown under: its first `menu` text, else its name capitalised;
  // translated.
  static juce::String displayName(const Menu& menu);
  // The program's current bar, or null.
  const MenuBar* currentMenuBar() const;
  // The items of one entry's ids: separators, command items and bank submenus.
  void addIds(juce::PopupMenu* popup, const MenuEntry& entry);
  // A submenu titled by the bank's `submenu_name` with items first .. first + count - 1 and
  // separators where the bank's `submenu_separator` says.
  void addBank(juce::PopupMenu* popup, const command::Command& command, int first, int count);

  // Whether any of `names` is a property that is true.
  bool anyProperty(const google::protobuf::RepeatedPtrField<std::string>& names) const;

  std::unique_ptr<JuceModelImpl> impl_;
  Program* const program_;
  juce::ApplicationCommandManager commandManager_;
  Refresher menus_;
  Refresher commandStates_;
  Refresher language_;
};

// The model while it exists; set by whoever makes it, before the undo stack is enabled and
// before the first file switch, through setModel(). The program's model sets and clears it
// itself.
extern JuceModel* MODEL;

// Sets MODEL and registers the model as the one whose properties the layers below it set
// (null: no model).
void setModel(JuceModel* model);

}  // namespace program
}  // namespace orv
