/*
 * Runs the editing of a command map from button click to stored key. A click on an EditButton
 * leads to startCapture(), which opens a modal window; a variant reports what it captures through
 * setKey(), and closing the window leads to keyChosen() and, if confirmed, assignNewKey(). Edits
 * go to the shared CommandMap, whose change message makes the visible rows rebuild their buttons
 * from the map. Buttons are therefore short-lived, and the menu and window callbacks hold a
 * SafePointer to the editor instead of a button. build() must follow construction, because the
 * rows call virtual methods that the variant implements.
 */
#include "orv/command/Editor.h"

#include <glog/logging.h>
#include <google/protobuf/text_format.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <algorithm>
#include <climits>

#include "orv/base/Text.h"
#include "orv/base/Trans.h"
#include "orv/command/map/CommandMap.pb.h"
#include "orv/data/DataCenter.h"
#include "orv/data/RecordFile.h"
#include "orv/gui/Dialog.h"
#include "orv/gui/DialogOwner.h"
#include "orv/program/JuceModel.h"
#include "orv/util/MessageMaker.h"
#include "orv/util/file/NativeFile.h"

namespace orv {
namespace command {
namespace {

const Trans t_CHANGE("Change this command mapping", __FILE__, __LINE__);
const Trans t_REMOVE("Remove this command mapping", __FILE__, __LINE__);
const Trans t_CHANGE_TIP("click to change this key-mapping", __FILE__, __LINE__);
const Trans t_ADD_TIP("adds a new key-mapping", __FILE__, __LINE__);
const Trans t_NEW_MAPPING("New command mapping", __FILE__, __LINE__);
const Trans t_CURRENTLY("Currently assigned to", __FILE__, __LINE__);
const Trans t_CHANGE_MAPPING("Change key-mapping", __FILE__, __LINE__);
const Trans t_ALREADY("This key is already assigned to the command", __FILE__, __LINE__);
const Trans t_REASSIGN_QUESTION("Do you want to re-assign it to this new command instead?",
                                __FILE__, __LINE__);
const Trans t_REASSIGN("Re-assign", __FILE__, __LINE__);
const Trans t_RESET("Reset To Factory Default", __FILE__, __LINE__);
const Trans t_RESET_QUESTION(
    "Are you sure you want to reset all the command assignments to their default state?", __FILE__,
    __LINE__);
const Trans t_RESET_BUTTON("Reset", __FILE__, __LINE__);
const Trans t_CLEAR("Clear Changes", __FILE__, __LINE__);
const Trans t_CLEAR_QUESTION("Are you sure you want to clear all your changes?", __FILE__,
                             __LINE__);
const Trans t_EXPORT("Export...", __FILE__, __LINE__);
const Trans t_IMPORT("Import...", __FILE__, __LINE__);
const Trans t_EXPORT_TITLE("Choose A New File For Export", __FILE__, __LINE__);
const Trans t_IMPORT_TITLE("Open A File For Import", __FILE__, __LINE__);
const Trans t_CANT_OPEN("Couldn't Open Your File.", __FILE__, __LINE__);
// The path is filled in after translation, so a translated text needs the %s too, or the path is
// not shown.
const Trans t_CANT_OPEN_MESSAGE("Sorry, the program couldn't open your file %s.", __FILE__,
                                __LINE__);

const char DRAV_PATTERN[] = "*.drav";
// The first and last id of the recent-files bank that the editor leaves out.
constexpr int FIRST_HIDDEN = 220010;
constexpr int LAST_HIDDEN = 220100;
constexpr int KEY_BUTTONS = 3;
constexpr int BUTTON_HEIGHT = 20;
// The most room between two of the buttons under the tree.
constexpr int BUTTON_GAP = 8;

juce::String quoted(const juce::String& text) { return "\"" + text + "\""; }

std::string serialised(const CommandMapProto& proto) { return proto.SerializeAsString(); }

}  // namespace

const char Editor::IMPORT_EXPORT[] = "import export";

// ---------------------------------------------------------------------------------------------

EditButton::EditButton(Editor* editor, int commandId, int keyNum)
    : juce::Button({}), editor_(editor), commandId_(commandId), keyNum_(keyNum) {
  setWantsKeyboardFocus(false);
  // A key button acts on the press, so its menu opens at once; the add button acts on the release
  // like an ordinary button.
  setTriggeredOnMouseDown(keyNum_ >= 0);
  setTooltip(keyNum_ >= 0 ? juce::String(t_CHANGE_TIP) : juce::String(t_ADD_TIP));
  // The description is read once, here. A changed key shows up because the row makes new buttons,
  // not because this one updates. A position past the end of the keys leaves the description
  // empty.
  if (keyNum_ >= 0) {
    const CommandMap::KeyList keys = editor_->getKeys(commandId_);
    if (keyNum_ < static_cast<int>(keys.size()))
      description_ = editor_->getDescription(keys[static_cast<size_t>(keyNum_)]);
  }
}

void EditButton::fitToContent(int h) {
  // The add button is a square that carries no text.
  if (keyNum_ < 0) {
    setSize(h, h);
    return;
  }
  // The text width plus 6 pixels is held between four and eight times the height. In a row 20
  // pixels high h is 18, so a key button is 72 to 144 pixels wide and a longer description doesn't
  // widen it further.
  const int text = juce::Font(static_cast<float>(h) * 0.6f).getStringWidth(description_) + 6;
  setSize(juce::jlimit(h * 4, h * 8, text), h);
}

void EditButton::paintButton(juce::Graphics& g, bool, bool) {
  getLookAndFeel().drawKeymapChangeButton(g, getWidth(), getHeight(), *this,
                                          keyNum_ >= 0 ? description_ : juce::String());
}

void EditButton::mouseDown(const juce::MouseEvent& e) {
  // The position must be stored before the base class handles the press, since for a key button
  // that call already runs clicked(), which reads it.
  pressedAt_ = e.getScreenPosition();
  juce::Button::mouseDown(e);
}

void EditButton::clicked() {
  if (keyNum_ < 0) {
    editor_->startCapture(commandId_, -1);
    return;
  }
  juce::PopupMenu menu;
  menu.addItem(1, t_CHANGE);
  menu.addSeparator();
  menu.addItem(2, t_REMOVE);
  // The menu answers later, when a rebuild may have deleted this button. The callback therefore
  // takes copies of the two numbers and a pointer that turns null with the editor, and never
  // touches the button itself.
  const juce::Component::SafePointer<Editor> editor(editor_);
  const int command = commandId_;
  const int keyNum = keyNum_;
  menu.showMenuAsync(
      juce::PopupMenu::Options().withTargetScreenArea({pressedAt_.x, pressedAt_.y, 1, 1}),
      [editor, command, keyNum](int result) {
        if (!editor)
          return;
        // A menu dismissed without a choice gives 0, which matches neither branch.
        if (result == 1)
          editor->startCapture(command, keyNum);
        else if (result == 2)
          editor->removeKeyAtIndex(command, keyNum);
      });
}

// ---------------------------------------------------------------------------------------------

void CategoryItem::paintItem(juce::Graphics& g, int width, int height) {
  g.setFont(juce::Font(static_cast<float>(height) * 0.7f, juce::Font::bold));
  g.setColour(getOwnerView()->findColour(juce::KeyMappingEditorComponent::textColourId));
  g.drawText(name(), 2, 0, width - 2, height, juce::Justification::centredLeft, true);
}

// The component of a command's row: its name at the left and its buttons at the right.
class MapItem::Row : public juce::Component {
 public:
  Row(Editor* editor, int commandId, const juce::String& name)
      : editor_(editor), commandId_(commandId), name_(name) {
    // The row lets clicks on its own area through to the tree, while its child buttons still
    // receive theirs.
    setInterceptsMouseClicks(false, true);
    rebuild();
  }

  void rebuild() {
    // Deletes the old buttons, which also takes them out of the row. Pointers handed out by
    // buttons() end here.
    buttons_.clear();
    const CommandMap::KeyList keys = editor_->getKeys(commandId_);
    // Keys past the third stay in the map but have no button. A command with five keys gets
    // buttons for positions 0, 1 and 2, followed by the add button.
    const int shown = std::min(KEY_BUTTONS, static_cast<int>(keys.size()));
    const juce::ApplicationCommandInfo* info =
        editor_->commandManager()->getCommandForID(commandId_);
    const bool readOnly =
        info && (info->flags & juce::ApplicationCommandInfo::readOnlyInKeyEditor) != 0;
    // The key buttons first, the add button last.
    for (int keyNum = 0; keyNum <= shown; ++keyNum) {
      // The loop runs one step past the keys, and that last step makes the add button. With two
      // keys the buttons get the numbers 0, 1 and -1.
      auto button = std::make_unique<EditButton>(editor_, commandId_, keyNum < shown ? keyNum : -1);
      // A read-only command still shows its keys, but neither they nor the add button can be
      // clicked.
      button->setEnabled(!readOnly);
      addAndMakeVisible(button.get());
      buttons_.push_back(std::move(button));
    }
    // The row keeps its size, so JUCE would not call resized() by itself and the new buttons would
    // stay without bounds.
    resized();
    repaint();
  }

  // The pointers are borrowed and hold only until the next rebuild().
  std::vector<EditButton*> buttons() const {
    std::vector<EditButton*> result;
    for (const auto& button : buttons_)
      result.push_back(button.get());
    return result;
  }

  void paint(juce::Graphics& g) override {
    g.setFont(static_cast<float>(getHeight()) * 0.7f);
    g.setColour(findColour(juce::KeyMappingEditorComponent::textColourId));
    // The first button is the leftmost one, so the name may use the space up to 8 pixels before
    // it, though it gets at least 40 pixels.
    const int right = buttons_.empty() ? getWidth() : buttons_.front()->getX();
    g.drawFittedText(name_, 4, 0, std::max(40, right - 8), getHeight(),
                     juce::Justification::centredLeft, 1);
  }

  void resized() override {
    int x = getWidth() - 4;
    // Places the buttons from the right edge inwards, last one first. The add button thus ends up
    // rightmost and the keys read from left to right in map order.
    for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) {
      EditButton* button = it->get();
      button->fitToContent(getHeight() - 2);
      button->setTopLeftPosition(x - button->getWidth(), 1);
      x -= button->getWidth() + 5;
    }
  }

 private:
  Editor* const editor_;
  const int commandId_;
  const juce::String name_;
  // Key buttons in position order with the add button last; painting and layout both rely on that
  // order.
  std::vector<std::unique_ptr<EditButton>> buttons_;
};

std::unique_ptr<juce::Component> MapItem::createItemComponent() {
  auto row = std::make_unique<Row>(editor_, commandId_, name());
  // The tree owns the row and may delete it when it scrolls out of view. The item keeps only a
  // SafePointer, which then becomes null.
  row_ = row.get();
  return row;
}

void MapItem::refresh() {
  // Without a row there is nothing to update, as a row made later reads the keys afresh.
  if (row_)
    row_->rebuild();
}

std::vector<EditButton*> MapItem::buttons() const {
  return row_ ? row_->buttons() : std::vector<EditButton*>();
}

// ---------------------------------------------------------------------------------------------

Editor::Editor(juce::ApplicationCommandManager* commandManager, CommandMap* commandMap)
    : commandManager_(commandManager), commandMap_(commandMap), original_(commandMap->getProto()) {
  resetButton_.setButtonText(t_RESET);
  clearButton_.setButtonText(t_CLEAR);
  exportButton_.setButtonText(t_EXPORT);
  importButton_.setButtonText(t_IMPORT);
  okButton_.setButtonText(t_OK);
  commandMap_->addChangeListener(this);
}

Editor::~Editor() {
  // No change message may reach an editor that is being taken apart.
  commandMap_->removeChangeListener(this);
  keyEntryWindow_.reset();
  // The tree doesn't own its root item, and rootItem_ is destroyed before tree_, so the tree has
  // to let go of it first.
  tree_.setRootItem(nullptr);
}

void Editor::build() {
  for (juce::TextButton* button :
       {&resetButton_, &importButton_, &exportButton_, &clearButton_, &okButton_}) {
    addAndMakeVisible(button);
    button->addListener(this);
  }
  addCategories();
  tree_.setColour(juce::TreeView::backgroundColourId,
                  findColour(juce::KeyMappingEditorComponent::backgroundColourId));
  // With the root hidden, the categories appear as the top level.
  tree_.setRootItemVisible(false);
  tree_.setDefaultOpenness(true);
  tree_.setRootItem(rootItem_.get());
  addAndMakeVisible(tree_);
  // Wide enough for the row of buttons in every language.
  int buttons = 6 * BUTTON_GAP;
  // Five buttons need six gaps: four between them and one at each end. Button widths of 480 in
  // total ask for 480 + 48 = 528 pixels, more than the minimum of 500.
  for (juce::TextButton* button :
       {&resetButton_, &importButton_, &exportButton_, &clearButton_, &okButton_}) {
    button->changeWidthToFitText(BUTTON_HEIGHT);
    buttons += button->getWidth();
  }
  setSize(std::max(500, buttons), 800);
}

void Editor::addCategories() {
  // Replacing the root deletes the old items, so the tree must not be showing them when this runs.
  // The pointers in items_ belong to the root and are valid as long as it is.
  rootItem_ = std::make_unique<Item>("top", "", true);
  items_.clear();
  juce::StringArray categories = commandManager_->getCommandCategories();
  categories.sort(false);
  for (const juce::String& category : categories) {
    std::vector<std::pair<juce::String, int>> commands;
    for (const int id : commandManager_->getCommandsInCategory(category)) {
      // Both ends of the hidden range are left out as well.
      if (id >= FIRST_HIDDEN && id <= LAST_HIDDEN)
        continue;
      const juce::ApplicationCommandInfo* info = commandManager_->getCommandForID(id);
      if (info && (info->flags & juce::ApplicationCommandInfo::hiddenFromKeyEditor))
        continue;
      commands.emplace_back(commandName(id), id);
    }
    // A category whose commands are all hidden gets no row.
    if (commands.empty())
      continue;
    // Sorts by the name shown, in the current language; commands of equal name keep the order the
    // manager gave them.
    std::stable_sort(commands.begin(), commands.end(),
                     [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    // The parent item takes ownership of what addSubItem() receives, hence the plain new.
    auto* categoryItem = new CategoryItem(category);
    rootItem_->addSubItem(categoryItem);
    for (const auto& command : commands) {
      auto* mapItem = new MapItem(this, command.second, command.first);
      categoryItem->addSubItem(mapItem);
      items_[command.second] = mapItem;
    }
  }
}

juce::String Editor::commandName(int command) const {
  if (!commandManager_->getCommandForID(command))
    return {};
  // The manager keeps the names of the language the commands were registered in.
  if (program::JuceModel* model = program::MODEL) {
    // Asks the model for fresh command info to get the name in the current language. Without a
    // model, or when it gives no short name, the name from registration is used.
    juce::ApplicationCommandInfo info(command);
    model->getCommandInfo(command, info);
    if (info.shortName.isNotEmpty())
      return info.shortName;
  }
  return commandManager_->getNameOfCommand(command);
}

MapItem* Editor::item(int command) const {
  const auto found = items_.find(command);
  return found == items_.end() ? nullptr : found->second;
}

void Editor::resized() {
  juce::TextButton* const buttons[] = {&resetButton_, &importButton_, &exportButton_, &clearButton_,
                                       &okButton_};
  int total = 0;
  for (juce::TextButton* button : buttons) {
    button->changeWidthToFitText(BUTTON_HEIGHT);
    total += button->getWidth();
  }
  const int w = getWidth();
  // The gap shrinks below 8 only when space is short. With a width of 500 and buttons of 440 in
  // total it is 8, and the first button starts at (500 - 488) / 2 + 8 = 14.
  const int gap = std::min(BUTTON_GAP, (w - total) / 6);
  int x = std::max(0, (w - (6 * gap + total)) / 2 + gap);
  for (juce::TextButton* button : buttons) {
    // A button of height 20 placed 30 above the bottom leaves 10 pixels below it, and the tree
    // ends another 10 above it.
    button->setTopLeftPosition(x, getHeight() - 30);
    x += button->getWidth() + gap;
  }
  tree_.setBounds(0, 0, w, getHeight() - 40);
}

void Editor::operator()(const juce::File& file) {
  // Both file dialogs report here, so the direction comes from the flag that buttonClicked() set
  // before opening the dialog.
  if (exporting_)
    exportToFile(file);
  else
    importFromFile(file);
}

void Editor::removeKeyAtIndex(int command, int index) {
  commandMap_->removeKeyAt(command, index);
  // Updated directly after the edit, so modified() is right without waiting for the map's change
  // message. The other edits do the same.
  updateModified();
}

void Editor::removeKey(const CommandMap::Key& key) {
  commandMap_->removeKey(key);
  updateModified();
}

void Editor::addKey(int command, const CommandMap::Key& key, int index) {
  // A negative index becomes the largest int, a position past the end, which appends.
  commandMap_->insertKey(key, command, index < 0 ? INT_MAX : index);
  updateModified();
}

CommandMap::KeyList Editor::getKeys(int command) const { return commandMap_->getKeys(command); }

int Editor::getCommand(const CommandMap::Key& key) const { return commandMap_->getCommand(key); }

juce::String Editor::getKeyMessage(const CommandMap::Key& key) const {
  juce::String message = name() + ": " + getDescription(key);
  // Command 0 stands for a key that no command has, so the second paragraph is left out for a free
  // key.
  if (const int command = getCommand(key))
    message << "\n\n(" << juce::String(t_CURRENTLY) << " " << quoted(commandName(command)) << ")";
  return message;
}

void Editor::reset(int result) {
  if (!result)
    return;
  commandMap_->addCommands(getDefaultMap());
  updateModified();
}

void Editor::clear(int result) {
  if (!result)
    return;
  commandMap_->addCommands(original_);
  updateModified();
}

void Editor::exportToFile(const juce::File& file) {
  std::string text;
  // The map is turned into text before the file is touched, so a failure here leaves an existing
  // file as it was. Export failures are logged but not shown to the user.
  if (!google::protobuf::TextFormat::PrintToString(commandMap_->getProto(), &text)) {
    LOG(ERROR) << "Couldn't print the map for " << file.getFullPathName();
    return;
  }
  // importFromFile() compares the first line with this same type name, so the two must stay in
  // step.
  const std::string content = CommandMapProto::default_instance().GetTypeName() + "\n" + text;
  if (!file.replaceWithData(content.data(), content.size()))
    LOG(ERROR) << "Couldn't write " << file.getFullPathName();
}

void Editor::alertUnreadable(const juce::File& file) {
  gui::dialog::dialogs().alert(t_CANT_OPEN,
                               fillPlaceholders(t_CANT_OPEN_MESSAGE, {file.getFullPathName()}));
}

void Editor::importFromFile(const juce::File& file) {
  // Read no more than the limit, whatever the file claims its size is.
  std::string content;
  juce::String error;
  if (!util::file::readFile(file, static_cast<size_t>(MAX_IMPORT_SIZE), &content, &error)) {
    LOG(ERROR) << "Couldn't import " << file.getFullPathName() << ": " << error;
    alertUnreadable(file);
    return;
  }
  const std::string& wanted = CommandMapProto::default_instance().GetTypeName();
  const auto message = data::parseRecordFile(content, [&wanted](const std::string& typeName) {
    // A message is made only for the wanted type; for another type name the answer is null.
    return typeName == wanted ? data::getDC()->registrar()->makeMessage(typeName) : nullptr;
  });
  // The pointer leads into the parsed message, which has to live until the map has taken the
  // commands.
  auto* proto =
      message ? google::protobuf::DynamicCastToGenerated<CommandMapProto>(message.get()) : nullptr;
  int command;
  // All entries are checked before the map is changed, so one bad entry rejects the whole file
  // instead of importing half of it. A file without entries passes the check. The command numbers
  // found here are not used.
  if (!proto || !std::all_of(proto->entry().begin(), proto->entry().end(),
                             [&command](const CommandMapEntry& entry) {
                               return CommandMap::commandOf(entry, &command);
                             })) {
    LOG(ERROR) << "Couldn't import " << file.getFullPathName() << " as a " << wanted;
    alertUnreadable(file);
    return;
  }
  commandMap_->addCommands(*proto);
  updateModified();
}

void Editor::buttonClicked(juce::Button* button) {
  gui::dialog::Dialogs& dialogs = gui::dialog::dialogs();
  if (button == &resetButton_) {
    // The answer becomes the 1 or 0 that reset() takes, where 0 leaves the map alone; clear()
    // below works the same way.
    reset(dialogs.ask(juce::MessageBoxIconType::QuestionIcon, t_RESET, t_RESET_QUESTION,
                      t_RESET_BUTTON, t_CANCEL)
              ? 1
              : 0);
  } else if (button == &clearButton_) {
    clear(dialogs.ask(juce::MessageBoxIconType::QuestionIcon, t_CLEAR, t_CLEAR_QUESTION, t_CLEAR,
                      t_CANCEL)
              ? 1
              : 0);
  } else if (button == &exportButton_) {
    // Set before the dialog opens, since operator() reads it once a file is chosen.
    exporting_ = true;
    gui::dialog::openVirtualFile<juce::File>(this, IMPORT_EXPORT, t_EXPORT_TITLE, DRAV_PATTERN,
                                             gui::dialog::SAVE_FILE, locker_);
  } else if (button == &importButton_) {
    exporting_ = false;
    gui::dialog::openVirtualFile<juce::File>(this, IMPORT_EXPORT, t_IMPORT_TITLE, DRAV_PATTERN,
                                             gui::dialog::OPEN_FILE, locker_);
  } else if (button == &okButton_) {
    // OK has nothing to save, as the edits are already in the map. It closes the window by the
    // same route as the window's own close button.
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
      window->closeButtonPressed();
    else
      LOG(ERROR) << "Parent window wasn't a document window!";
  }
}

std::unique_ptr<juce::AlertWindow> Editor::newWindow() {
  auto window = std::make_unique<juce::AlertWindow>(t_NEW_MAPPING, getWindowTitle(),
                                                    juce::MessageBoxIconType::NoIcon);
  // These results reach keyChosen(), which treats 0 as a cancel.
  window->addButton(t_OK, 1);
  window->addButton(t_CANCEL, 0);
  // If a button could take the focus, a key such as space might press it instead of being
  // captured. The window takes the focus itself.
  for (juce::Component* child : window->getChildren()) {
    if (auto* button = dynamic_cast<juce::Button*>(child))
      button->setWantsKeyboardFocus(false);
  }
  window->setWantsKeyboardFocus(true);
  return window;
}

void Editor::startCapture(int command, int keyNum) {
  // One capture at a time: while a waiting window exists, a further request is ignored.
  if (keyEntryWindow_)
    return;
  // Forgets the key of an earlier capture; otherwise OK pressed without a new key would assign the
  // old one.
  key_.clear();
  keyEntryWindow_ = newWindow();
  gui::ownDialog(*keyEntryWindow_);
  waitingMessage_ = getWindowTitle();
  const juce::Component::SafePointer<Editor> editor(this);
  // The window is not deleted when it is dismissed: keyEntryWindow_ keeps it until keyChosen()
  // resets it. If the editor goes first, the callback finds a null pointer and does nothing.
  keyEntryWindow_->enterModalState(
      true, juce::ModalCallbackFunction::create([editor, command, keyNum](int result) {
        if (editor)
          editor->keyChosen(command, keyNum, result);
      }));
  keyEntryWindow_->grabKeyboardFocus();
  // Comes last, so that the variant finds the window open and focused.
  startWaiting();
}

void Editor::setKey(const CommandMap::Key& key) {
  // Only remembers the key. A further capture before OK replaces it, so the last one counts.
  key_ = key;
  if (!keyEntryWindow_) {
    LOG(ERROR) << "Tried to set last key with no window up";
    return;
  }
  waitingMessage_ = getKeyMessage(key);
  keyEntryWindow_->setMessage(waitingMessage_);
}

void Editor::keyChosen(int command, int keyNum, int result) {
  // Ends the variant's waiting on Cancel too, and before the question below can appear.
  stopWaiting();
  if (result && !key_.empty() && isValid(key_)) {
    const int other = getCommand(key_);
    // Asks only when a different command holds the key. A free key, or one this command already
    // has, is assigned without a question.
    const bool assign =
        !other || other == command ||
        gui::dialog::dialogs().ask(juce::MessageBoxIconType::WarningIcon, t_CHANGE_MAPPING,
                                   juce::String(t_ALREADY) + " " + quoted(commandName(other)) +
                                       "\n\n" + juce::String(t_REASSIGN_QUESTION),
                                   t_REASSIGN, t_CANCEL);
    if (assign)
      assignNewKey(command, keyNum, key_);
  }
  // Kept until the end, so startCapture() still refuses a second window while the question is
  // open.
  keyEntryWindow_.reset();
}

void Editor::assignNewKey(int command, int keyNum, const CommandMap::Key& key) {
  // A copy from before the removals; the checks below compare against these old positions.
  const CommandMap::KeyList keys = getKeys(command);
  // If the keys changed meanwhile and the position no longer exists, the key is appended instead.
  const bool keyButton = keyNum >= 0 && keyNum < static_cast<int>(keys.size());
  int position = keyNum;
  // Taking the key from this same command, ahead of the button's, moves the button's key up.
  if (keyButton && getCommand(key) == command) {
    // With keys A, B, C and A chosen for button 2, A is at 0, so position drops to 1. Removing A
    // leaves B, C; removing position 1 leaves B; inserting A at 1 gives B, A.
    const auto at = std::find(keys.begin(), keys.end(), key) - keys.begin();
    if (at < keyNum)
      --position;
  }
  removeKey(key);
  // When the button's own key was chosen again, it is already gone, and a second removal would
  // take its neighbour.
  if (keyButton && keys[static_cast<size_t>(keyNum)] != key)
    removeKeyAtIndex(command, position);
  addKey(command, key, keyButton ? position : -1);
}

// Also covers changes to the map made outside this editor.
void Editor::changeListenerCallback(juce::ChangeBroadcaster*) {
  updateModified();
  for (const auto& item : items_)
    item.second->refresh();
}

void Editor::updateModified() {
  // Compares contents rather than noting that an edit happened, so undoing a change by hand makes
  // the editor unmodified again, provided the map writes its entries in the same order as before.
  modified_ = serialised(commandMap_->getProto()) != serialised(original_);
}

}  // namespace command
}  // namespace orv
