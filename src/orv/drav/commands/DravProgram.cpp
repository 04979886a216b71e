/*
 * Connects the command framework, the layouts and the background loopers to the running
 * application. The program object answers its base class from the instance's members and the
 * stored records, and falls back to no data or null while those are absent. Command ids are turned
 * into names and back, the ids of a bank being written as a base name and an index. The thread
 * functions reach the application through the global INSTANCE instead of the program's own
 * pointer, and each returns a code that tells its looper when to come back or to stop.
 */
#include "orv/drav/commands/DravProgram.h"

#include <glog/logging.h>

#include <cstdlib>

#include "orv/app/Application.h"
#include "orv/audio/PlayState.pb.h"
#include "orv/audio/source/Player.h"
#include "orv/audio/transport/State.h"
#include "orv/base/Trans.h"
#include "orv/data/Address.h"
#include "orv/data/Copy.h"
#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/drav/AppLayout.pb.h"
#include "orv/drav/Components.h"
#include "orv/drav/CurrentFile.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/drav/Hooks.h"
#include "orv/drav/Instance.h"
#include "orv/drav/callbacks/Callbacks.h"
#include "orv/drav/commands/Command.pb.h"
#include "orv/gui/DropTarget.h"
#include "orv/gui/audio/Loops.h"
#include "orv/gui/proto/Constants.h"
#include "orv/music/MusicFileReader.h"
#include "orv/program/JuceModel.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/thread/Looper.h"
#include "orv/util/thread/MessageLock.h"
#include "orv/widget/tree/Root.h"
#include "orv/widget/waveform/Viewport.pb.h"
#include "orv/widget/waveform/Waveform.h"

namespace orv {
namespace drav {
namespace {

// The shortest time between two positions broadcast while playing: a display frame or so.
constexpr juce::uint32 POSITION_INTERVAL_MS = 20;

std::unique_ptr<juce::Component> makeTreeView(const std::string&) {
  return widget::tree::makeTreeView();
}

std::unique_ptr<juce::Component> makeWaveform(const std::string&) {
  return std::make_unique<gui::DropTarget<widget::waveform::Waveform>>();
}

// A double click in the table plays from its segment, started as Space starts it: through the
// track's play state, which the transport's button shows and which is stored.
std::unique_ptr<juce::Component> makeLoops(const std::string&) {
  // The callback captures nothing: it looks the model and the track up through INSTANCE at each
  // double click, and does nothing while either is missing.
  return std::make_unique<gui::audio::Loops>([] {
    if (!INSTANCE || !INSTANCE->model_ || !INSTANCE->currentFile_ ||
        INSTANCE->currentFile_->isEmpty())
      return;
    // The command is a toggle, so it is sent only while the track is not playing; sent to a
    // playing track it would stop it. The false makes the invocation synchronous.
    if (!data::getProto<audio::PlayState>(INSTANCE->currentFile_->file()).is_playing())
      INSTANCE->model_->commandManager().invokeDirectly(Command::TOGGLE_START_STOP, false);
  });
}

const Trans t_LOOP_ENTIRE_TRACK("Loop Entire Track", __FILE__, __LINE__);
const Trans t_LOOP_THIS_SEGMENT("Loop This Segment", __FILE__, __LINE__);

// Ids above this belong to a bank: base + index.
const int LARGEST_PLAIN_ID = 9990;
// idToName finds a base by going to a multiple of this, so a bank based on any other number would
// get a wrong name and index.
const int BANK_SPACING = 10000;
// An id up to this far below a bank's base still names that bank, with a negative index.
const int NEGATIVE_INDEXES = 10;

// A file stored without metadata gives a default record, whose empty fields make the callers below
// fall back.
music::Metadata parseMetadata(const gui::RecentFile& file) {
  music::Metadata metadata;
  if (!file.metadata_string().empty())
    copy::copy(file.metadata_string(), &metadata);
  return metadata;
}

// The validity check comes before the cast; an id the enumeration lacks gives an empty name.
std::string enumName(int id) {
  return Command::Id_IsValid(id) ? Command::Id_Name(static_cast<Command::Id>(id)) : std::string();
}

}  // namespace

std::string DravRecentFilesStrategy::getTitle(const gui::RecentFile& file) const {
  const std::string title = music::getTitle(parseMetadata(file));
  // An empty path returns here too, with the empty title, so the index below is never -1.
  if (!title.empty() || !file.file().path_size())
    return title;
  return file.file().path(file.file().path_size() - 1);
}

std::string DravRecentFilesStrategy::getDupeSuffix(const gui::RecentFile& file,
                                                   bool isFirst) const {
  const music::Metadata metadata = parseMetadata(file);
  const std::string& field = isFirst ? metadata.album_title() : metadata.artist();
  // An empty field gives no suffix at all, not a bare "()".
  return field.empty() ? std::string() : "(" + music::shownTag(field) + ")";
}

int DravRecentFilesStrategy::getRecentFileCommand() const { return Command::RECENT_FILES; }

DravProgram::DravProgram(Instance* instance) : instance_(instance) {
  addThreadFunction("navigator", &threads::navigator);
  addThreadFunction("writeGui", &threads::writeGui);
  addThreadFunction("writeData", &threads::writeData);
  addThreadFunction("updateData", &threads::updateData);
  addThreadFunction("directory", &threads::directory);
  addThreadFunction("timer", &threads::timer);
}

DravProgram::~DravProgram() = default;

std::string DravProgram::menuBarName() const {
  return data::getProto<GuiSettings>(data::global()).advanced_menus() ? "advanced" : "basic";
}

void DravProgram::commandCallout(const command::Command& command,
                                 juce::ApplicationCommandInfo* info) const {
  if (static_cast<int>(command.id()) != Command::TOGGLE_WHOLE_SONG_LOOP)
    return;
  const auto viewport = data::getProto<widget::waveform::Viewport>(getCurrentFile());
  const auto& points = viewport.loop_points().loop_point();
  int selected = 0;
  for (const auto& point : points)
    selected += point.selected() ? 1 : 0;
  // Only the number of selected points counts. With three points, one selected gives the
  // entire-track text, while none or two selected give the segment text.
  const bool whole = points.size() < 2 || selected == 1;
  info->shortName = whole ? juce::String(t_LOOP_ENTIRE_TRACK) : juce::String(t_LOOP_THIS_SEGMENT);
}

void DravProgram::menuCallout(juce::PopupMenu*, const program::MenuEntry&) const {}

const gui::RecentFilesStrategy& DravProgram::recentFilesStrategy() const {
  static const DravRecentFilesStrategy strategy;
  return strategy;
}

void DravProgram::beforeCommand(int id) {
  if (id == Command::ABOUT_THIS_PROGRAM || !instance_ || !instance_->window_)
    return;
  // The call runs later, when the window may already be deleted; the safe pointer then gives null
  // and nothing is done.
  juce::Component::SafePointer<app::Window> window(instance_->window_);
  juce::MessageManager::callAsync([window] {
    if (app::Window* w = window.getComponent())
      w->stopAboutWindow();
  });
}

void DravProgram::registerAllCallbacks() { callbacks::registerAll(this); }

void DravProgram::registerCustomComponents(gui::Constants* constants) const {
  constants->addMaker("Waveform", &makeWaveform);
  constants->addMaker("TreeView", &makeTreeView);
  constants->addMaker("Loops", &makeLoops);
}

util::file::VirtualFile DravProgram::getCurrentFile() const {
  if (instance_ && instance_->currentFile_)
    return instance_->currentFile_->file();
  // commandCallout reads records through this result unchecked, so without a track it must still
  // be a usable file value.
  return data::noData();
}

std::string DravProgram::idToName(int id) const {
  if (id <= LARGEST_PLAIN_ID)
    return enumName(id);
  // Shifting by NEGATIVE_INDEXES before the remainder lets the ids just below a base wrap into
  // that bank. 220003 gives 13 - 10 = 3, and 219999 gives 9 - 10 = -1; taking the index off leaves
  // 220000 for both. The index runs from -10 to 9989.
  const int index = ((id + NEGATIVE_INDEXES) % BANK_SPACING) - NEGATIVE_INDEXES;
  // A base the enumeration lacks gives a text such as ":3", which nameToId refuses for its empty
  // base.
  return enumName(id - index) + ":" + std::to_string(index);
}

// Reads what idToName writes: a plain name, or a bank's name and an index, "SELECT:3".
int DravProgram::nameToId(const std::string& name) const {
  const auto colon = name.find(':');
  // Without a colon the position is npos, and the whole name becomes the base.
  const std::string base = name.substr(0, colon);
  int index = 0;
  bool understood = !base.empty();
  if (understood && colon != std::string::npos) {
    const std::string digits = name.substr(colon + 1);
    char* end = nullptr;
    const long parsed = std::strtol(digits.c_str(), &end, 10);
    // The end check refuses trailing text such as "3x". A number too large for a long is clamped
    // by strtol and fails the range, which is the one idToName produces, so the cast of an
    // accepted value loses nothing.
    understood = !digits.empty() && *end == '\0' && parsed >= -NEGATIVE_INDEXES &&
                 parsed < BANK_SPACING - NEGATIVE_INDEXES;
    index = static_cast<int>(parsed);
  }
  Command::Id id;
  // An index is taken only on a bank's base: one behind a plain name is refused, because the sum
  // would be the id of some other command.
  if (understood && Command::Id_Parse(base, &id) &&
      (colon == std::string::npos || id > LARGEST_PLAIN_ID))
    return id + index;
  LOG(ERROR) << "Didn't understand Command ID " << name;
  return 0;
}

const data::Address& DravProgram::resizerAddress() const {
  // Built once, on the first call, and kept, so the returned reference stays valid. The address
  // names the record's type and no field.
  static const data::Address address = [] {
    data::AddressProto proto;
    proto.set_type_name(AppLayout().GetTypeName());
    return data::Address(proto);
  }();
  return address;
}

// The components keep ownership; the caller gets a plain pointer, null until they exist.
juce::Component* DravProgram::getTopComponent() {
  if (instance_ && instance_->components_)
    return instance_->components_->topComponent_.get();
  return nullptr;
}

namespace threads {

// Merges the bookmarks with the inserted CDs. The loopers stop before the tree goes.
int navigator(juce::Thread*) {
  if (INSTANCE && INSTANCE->components_ && INSTANCE->components_->treeView_)
    INSTANCE->components_->treeView_->root()->checkVolumes();
  return util::thread::WAIT_ONE_PERIOD;
}

int directory(juce::Thread*) {
  // A true result yields and is called again without waiting out a period; a false one waits.
  return widget::tree::Root::run() ? util::thread::YIELD : util::thread::WAIT_ONE_PERIOD;
}

int updateData(juce::Thread* thread) { return drav::updateData(thread); }

int writeData(juce::Thread* thread) { return drav::writeData(thread); }

int writeGui(juce::Thread* thread) {
  // Checked before the wait for the message lock, so that a thread asked to exit doesn't start
  // waiting.
  if (thread->threadShouldExit())
    return util::thread::STOP_LOOPING;
  const util::thread::MessageLock lock(thread);
  if (!lock.lockWasGained())
    return util::thread::STOP_LOOPING;
  // The lock is held until the return, since the GUI is touched here from a looper's thread and
  // not the message thread.
  if (INSTANCE)
    INSTANCE->updateGui();
  return util::thread::WAIT_ONE_PERIOD;
}

int timer(juce::Thread*) {
  if (INSTANCE && INSTANCE->player_) {
    // Playing, every block wakes this thread; the position heard goes out about once a display
    // frame.
    juce::uint32& lastBroadcast = INSTANCE->positionBroadcastAt_;
    const bool stopped = INSTANCE->player_->state() == audio::transport::STOPPED;
    const juce::uint32 now = juce::Time::getMillisecondCounter();
    // Too early, the thread waits only for the rest of the interval: 12 ms after the last
    // broadcast it returns 8. The unsigned difference stays right when the millisecond counter
    // wraps to zero. A stopped player skips this, so its final position goes out at once.
    if (!stopped && now - lastBroadcast < POSITION_INTERVAL_MS)
      return static_cast<int>(POSITION_INTERVAL_MS - (now - lastBroadcast));
    lastBroadcast = now;
    const SampleTime time = INSTANCE->player_->heardPosition();
    util::StateBroadcaster::instance().broadcast(time);
    // Stopped, the position moves only when it is set, and its timer source then wakes this
    // thread, as it does for each block played: nothing to do meanwhile.
    if (stopped)
      return util::thread::WAIT_FOR_NOTIFY;
  }
  return util::thread::WAIT_ONE_PERIOD;
}

}  // namespace threads

}  // namespace drav
}  // namespace orv
