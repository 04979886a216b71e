#pragma once

// The key and MIDI mapping editor: one tree row per command category and, under it, one row
// per command with a button for each of its first three keys and an add button. A key button
// changes (by capturing a new key in a waiting window) or removes its key; the add button
// captures a key and appends it. Below the tree: Reset To Factory Default (the variant's
// default map), Import... and Export... (".drav" record files), Clear Changes (the map the
// editor opened on) and OK. Every edit goes straight into the map, whose change message
// refreshes the rows; the editor is modified while the map differs from the one it opened on.
// Message thread, except where a variant says otherwise.

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orv/command/map/CommandMap.h"
#include "orv/util/Listener.h"

namespace orv {
namespace gui {
class DialogLocker;
}  // namespace gui

namespace command {

class Editor;

// A button for one key of a command (keyNum 0 or more), or the add button (keyNum -1).
class EditButton : public juce::Button {
 public:
  EditButton(Editor* editor, int commandId, int keyNum);

  // Sizes the button for a row of height h.
  void fitToContent(int h);
  int commandId() const { return commandId_; }
  int keyNum() const { return keyNum_; }
  // The description shown on a key button; empty on the add button.
  const juce::String& description() const { return description_; }

  void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
  void mouseDown(const juce::MouseEvent& e) override;
  void clicked() override;

 private:
  Editor* const editor_;
  const int commandId_;
  const int keyNum_;
  juce::String description_;
  // Where the last press was, on the screen: the popup menu opens there.
  juce::Point<int> pressedAt_;
};

// A tree row: a name, a suffix that makes its unique name, and whether it has sub-items.
class Item : public juce::TreeViewItem {
 public:
  Item(const juce::String& name, const juce::String& suffix, bool hasSubItems)
      : name_(name), suffix_(suffix), hasSubItems_(hasSubItems) {}

  bool mightContainSubItems() override { return hasSubItems_; }
  juce::String getUniqueName() const override { return name_ + suffix_; }
  const juce::String& name() const { return name_; }

 private:
  const juce::String name_;
  const juce::String suffix_;
  const bool hasSubItems_;
};

class CategoryItem : public Item {
 public:
  explicit CategoryItem(const juce::String& name) : Item(name, "_cat", true) {}
  int getItemHeight() const override { return 28; }
  void paintItem(juce::Graphics& g, int width, int height) override;
};

class MapItem : public Item {
 public:
  MapItem(Editor* editor, int commandId, const juce::String& name)
      : Item(name, "_id", false), editor_(editor), commandId_(commandId) {}

  int getItemHeight() const override { return 20; }
  std::unique_ptr<juce::Component> createItemComponent() override;
  // Shows the command's keys as they are now.
  void refresh();
  int commandId() const { return commandId_; }
  // The row's buttons as shown now; none while the row is not on screen.
  std::vector<EditButton*> buttons() const;

 private:
  class Row;

  Editor* const editor_;
  const int commandId_;
  juce::Component::SafePointer<Row> row_;
};

class Editor : public juce::Component,
               public juce::Button::Listener,
               public util::Listener<const juce::File&>,
               private juce::ChangeListener {
 public:
  // Edits `commandMap` (not owned) with the command names, categories and flags of
  // `commandManager`. Both outlive the editor.
  Editor(juce::ApplicationCommandManager* commandManager, CommandMap* commandMap);
  ~Editor() override;

  // Adds the five buttons and the tree of commands, and sizes the editor 500 by 800.
  void build();
  // The dialog locker of the window the editor is shown in: its file dialogs run under it.
  void setDialogLocker(const gui::DialogLocker* locker) { locker_ = locker; }

  // A file chosen in the export or import dialog.
  void operator()(const juce::File& file) override;
  // "Key" or "MIDI".
  virtual juce::String name() const = 0;
  virtual bool isValid(const CommandMap::Key& key) const = 0;
  virtual juce::String getDescription(const CommandMap::Key& key) const = 0;
  virtual void removeKeyAtIndex(int command, int index);
  virtual void removeKey(const CommandMap::Key& key);
  // Inserts the key into the command's keys at `index`, or appends it when `index` is
  // negative or past the end, unless the map refuses it.
  virtual void addKey(int command, const CommandMap::Key& key, int index);
  virtual CommandMap::KeyList getKeys(int command) const;
  // The message of the waiting window.
  virtual juce::String getWindowTitle() const = 0;
  // What the waiting window says about a captured key.
  virtual juce::String getKeyMessage(const CommandMap::Key& key) const;
  virtual int getCommand(const CommandMap::Key& key) const;
  // With a non-zero result: the variant's default map, or the map the editor opened on.
  virtual void reset(int result);
  virtual void clear(int result);
  // A ".drav" record file: the record's type name on the first line, then its text.
  virtual void exportToFile(const juce::File& file);
  // Reads such a file into the map; a file that is too big, of another type or unreadable is
  // alerted and changes nothing.
  virtual void importFromFile(const juce::File& file);
  void buttonClicked(juce::Button* button) override;
  void resized() override;

  // Opens the waiting window for a key of a command: keyNum its position, or -1 to append.
  void startCapture(int command, int keyNum);
  // A captured key: shown in the waiting window and assigned when the user confirms it.
  void setKey(const CommandMap::Key& key);
  // The waiting window closed with `result` (1 OK, 0 Cancel).
  void keyChosen(int command, int keyNum, int result);
  // Takes `key` from whatever command has it and puts it at the key button's place (keyNum
  // 0 or more, replacing that button's key) or appends it (keyNum -1).
  void assignNewKey(int command, int keyNum, const CommandMap::Key& key);

  // The command's short name in the current language; empty for a command the manager lacks.
  juce::String commandName(int command) const;
  juce::ApplicationCommandManager* commandManager() const { return commandManager_; }
  // Whether the map differs from the one the editor opened on.
  bool modified() const { return modified_; }

  // For tests and the window around it.
  juce::AlertWindow* keyEntryWindow() const { return keyEntryWindow_.get(); }
  // What the waiting window says now.
  const juce::String& waitingMessage() const { return waitingMessage_; }
  juce::TreeView& tree() { return tree_; }
  MapItem* item(int command) const;
  juce::TextButton& resetButton() { return resetButton_; }
  juce::TextButton& clearButton() { return clearButton_; }
  juce::TextButton& exportButton() { return exportButton_; }
  juce::TextButton& importButton() { return importButton_; }
  juce::TextButton& okButton() { return okButton_; }

  // The remembered-directory name of the export and import dialogs.
  static const char IMPORT_EXPORT[];
  // The largest file that Import... reads.
  static constexpr juce::int64 MAX_IMPORT_SIZE = 1 << 20;

 protected:
  // The waiting window; the keyboard variant listens to its keys.
  virtual std::unique_ptr<juce::AlertWindow> newWindow();
  // The map that Reset To Factory Default puts in force.
  virtual CommandMapProto getDefaultMap() const = 0;
  // Called as the waiting window opens and as it closes.
  virtual void startWaiting() {}
  virtual void stopWaiting() {}

  CommandMap* commandMap() const { return commandMap_; }

 private:
  void changeListenerCallback(juce::ChangeBroadcaster* source) override;
  void updateModified();
  void addCategories();
  void alertUnreadable(const juce::File& file);

  std::unique_ptr<juce::AlertWindow> keyEntryWindow_;
  juce::ApplicationCommandManager* const commandManager_;
  CommandMap* const commandMap_;
  std::map<int, MapItem*> items_;
  juce::TreeView tree_;
  juce::TextButton resetButton_, clearButton_, exportButton_, importButton_, okButton_;
  std::unique_ptr<Item> rootItem_;
  bool exporting_ = false;
  CommandMap::Key key_;
  bool modified_ = false;
  // The map as the editor opened on it.
  const CommandMapProto original_;
  const gui::DialogLocker* locker_ = nullptr;
  juce::String waitingMessage_;
};

}  // namespace command
}  // namespace orv
