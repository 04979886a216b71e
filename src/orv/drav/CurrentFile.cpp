#include "orv/drav/CurrentFile.h"

#include <glog/logging.h>

#include <algorithm>
#include <string>

#include "orv/audio/AudioSettings.pb.h"
#include "orv/audio/PlayState.pb.h"
#include "orv/audio/source/Player.h"
#include "orv/audio/source/Selection.h"
#include "orv/audio/util/BufferFiller.h"
#include "orv/audio/util/FillerThread.h"
#include "orv/base/Trans.h"
#include "orv/data/DataListener.h"
#include "orv/data/Global.h"
#include "orv/data/Opener.h"
#include "orv/data/Proto.h"
#include "orv/drav/Components.h"
#include "orv/drav/CurrentTime.h"
#include "orv/drav/Instance.h"
#include "orv/gui/Dialog.h"
#include "orv/music/Metadata.pb.h"
#include "orv/music/MusicFileReader.h"
#include "orv/util/Loading.h"
#include "orv/util/LoopPoint.pb.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/thread/MessageLock.h"
#include "orv/widget/tree/Root.h"
#include "orv/widget/waveform/Viewport.pb.h"
#include "orv/widget/waveform/Zoom.pb.h"

namespace orv {
namespace drav {
namespace {

const Trans t_RAN_OUT_OF_MEMORY("Ran Out Of Memory For Your File", __FILE__, __LINE__);
const Trans t_RAN_OUT_OF_MEMORY_FULL("Sorry, there wasn't enough memory for the file.", __FILE__,
                                     __LINE__);

void broadcastLoading(util::Loading loading) {
  const util::thread::MessageLock lock;
  util::StateBroadcaster::instance().broadcast(loading);
}

// The alert is shown from the message loop: a switch on another thread holds the switch lock
// and must not wait for the user (nor for a message loop that may have ended).
void alertLater(const juce::String& title, const juce::String& text) {
  juce::MessageManager::callAsync([title, text] { gui::dialog::dialogs().alert(title, text); });
}

}  // namespace

// Nothing needs to listen to the loading state: its channel stands so that a switch
// broadcasts it without complaint.
CurrentFile::CurrentFile() { util::StateBroadcaster::instance().open<util::Loading>(); }

CurrentFile::~CurrentFile() = default;

SampleTime CurrentFile::length() const {
  const juce::ScopedLock sl(fileLock_);
  return length_;
}

void CurrentFile::saveState() {
  // Also called at quit, on the "Shutdown" thread, while a track may be switching.
  const util::file::VirtualFile file = this->file();
  if (isEmpty() || !INSTANCE || !INSTANCE->player_)
    return;
  audio::source::Player* player = INSTANCE->player_.get();
  const bool autoplay = data::getProto<audio::AudioSettings>(data::global()).autoplay();
  {
    // The track is let go first: what is stored below is where it reopens, and starts nothing
    // now. Under the message-manager lock, as the play state's deliveries run: none of them is
    // half way through a start meanwhile. It is left where it was last heard: the stop takes
    // the position back there from the read position, which runs ahead of the sound by what
    // the chain holds. A thread asked to exit stops the track without the lock.
    const util::thread::MessageLock lock(juce::Thread::getCurrentThread());
    player->leaveTrack();
  }
  const SampleTime time = player->selection()->getNextReadPosition();
  // Written in place, under the record's lock: a copy written back whole could undo a change
  // stored meanwhile. A new track's undo history starts empty: its first undo must not change
  // the old track.
  const data::Opener<audio::PlayState> opener(data::getData<audio::PlayState>(file),
                                              data::NOT_UNDOABLE);
  if (audio::PlayState* state = opener.get()) {
    state->set_time(time);
    // Whether the track plays is its record's: every start and stop (Space, the transport's
    // button, a double click in the table, a lost output) is stored there, and the player
    // follows it. One still on its way to the player is the musician's latest word all the same.
    state->set_is_playing(autoplay && state->is_playing());
  }
}

void CurrentFile::storeStoppedTime() {
  const util::file::VirtualFile file = this->file();
  if (isEmpty() || !INSTANCE || !INSTANCE->player_)
    return;
  const SampleTime time = INSTANCE->player_->selection()->getNextReadPosition();
  const auto stored = data::getProto<audio::PlayState>(file);
  if (stored.is_playing() || (stored.has_time() && stored.time() == time))
    return;
  // Only the time: the stored record may be younger than the copy read here.
  const data::Opener<audio::PlayState> opener(data::getData<audio::PlayState>(file),
                                              data::NOT_UNDOABLE);
  if (opener.get() && !opener.get()->is_playing())
    opener.get()->set_time(time);
}

bool CurrentFile::prepare(const util::file::VirtualFile& file, bool showError) {
  auto reader = std::make_unique<music::MusicFileReader>(file);
  if (!reader->reader()) {
    if (showError)
      alertLater(reader->errorTitle(), reader->errorDetails());
    return false;
  }
  prepared_ = std::move(reader);
  preparedFile_ = file;
  return true;
}

std::unique_ptr<google::protobuf::Message> CurrentFile::getFileDescription() {
  return std::make_unique<music::Metadata>(data::getProto<music::Metadata>(file_));
}

void CurrentFile::beforeFileChange() { broadcastLoading(util::LOADING); }

bool CurrentFile::determineIfFileEmpty(bool showError) {
  if (!file_.path_size()) {
    const juce::ScopedLock sl(fileLock_);
    length_ = 0;
    return true;
  }
  juce::String title, text;
  {
    std::unique_ptr<music::MusicFileReader> opened = std::move(prepared_);
    if (!opened || preparedFile_.SerializeAsString() != file_.SerializeAsString())
      opened = std::make_unique<music::MusicFileReader>(file_);
    music::MusicFileReader& reader = *opened;
    if (reader.reader()) {
      sampleRate_ = reader.reader()->sampleRate;
      audio::util::BufferFiller* filler = INSTANCE->bufferFiller_.get();
      // Takes the message-manager lock for what the message thread reads of the track.
      filler->setReader(file_, reader.reader().release());
      const SampleTime length = filler->reader().length();
      {
        const juce::ScopedLock sl(fileLock_);
        length_ = length;
      }
      if (length)
        return false;
      title = t_RAN_OUT_OF_MEMORY;
      text = t_RAN_OUT_OF_MEMORY_FULL;
    } else {
      title = reader.errorTitle();
      text = reader.errorDetails();
    }
  }
  {
    const util::thread::MessageLock lock;
    juce::LookAndFeel::getDefaultLookAndFeel().setUsingNativeAlertWindows(true);
  }
  if (showError)
    alertLater(title, text);
  const juce::ScopedLock sl(fileLock_);
  length_ = 0;
  file_ = data::noData();
  return true;
}

void CurrentFile::repairViewport(widget::waveform::Viewport* viewport, SampleTime length,
                                 double sampleRate) {
  auto* list = viewport->mutable_loop_points();
  auto* points = list->mutable_loop_point();
  const auto earlier = [](const util::LoopPoint& a, const util::LoopPoint& b) {
    return a.time() < b.time();
  };
  // A stored list is in order already; sorting it anyway would copy every point.
  if (!std::is_sorted(points->begin(), points->end(), earlier))
    std::stable_sort(points->begin(), points->end(), earlier);
  // The sort moved the points past the end together at the back.
  while (!points->empty() && points->rbegin()->time() >= length)
    points->RemoveLast();
  int negative = 0;
  while (negative < points->size() && points->Get(negative).time() < 0)
    ++negative;
  if (negative)
    points->DeleteSubrange(0, negative);
  if (points->empty())
    list->add_loop_point()->set_selected(true);
  list->set_length(length);
  list->set_sample_rate(sampleRate);

  // A zoom that reaches past the end is cut there; one that shows nothing of the track (or
  // nothing at all) shows the whole track.
  auto* zoom = viewport->mutable_zoom();
  if (zoom->has_begin() && zoom->begin() < 0)
    zoom->set_begin(0);
  if (zoom->has_end() && zoom->end() > length)
    zoom->set_end(length);
  if (zoom->begin() >= length || (zoom->has_end() && zoom->end() <= zoom->begin())) {
    zoom->set_begin(0);
    zoom->set_end(length);
  }
}

void CurrentFile::nonEmptyFileLoaded() {
  data::Data* const record = data::getData<widget::waveform::Viewport>(file_);
  auto viewport = data::getProto<widget::waveform::Viewport>(record);
  const std::string stored = viewport.SerializeAsString();
  const SampleTime length = this->length();
  if (!viewport.has_zoom()) {
    auto* zoom = viewport.mutable_zoom();
    zoom->CopyFrom(data::getProto<widget::waveform::Zoom>(file_));
    if (!zoom->has_begin())
      zoom->set_begin(0);
    if (!zoom->has_end())
      zoom->set_end(length);
  }
  if (!viewport.has_loop_points())
    viewport.mutable_loop_points()->CopyFrom(data::getProto<util::LoopPointList>(file_));
  repairViewport(&viewport, length, sampleRate_);
  // Stored again only when the repair changed it: a change is delivered to every listener of
  // the record and written to its file, which for a long list of loop points takes a while.
  if (viewport.SerializeAsString() != stored)
    data::setProto(viewport, record, data::NOT_UNDOABLE);
}

void CurrentFile::afterFileChange(const util::file::VirtualFile& oldFile) {
  // Read before the message-manager lock: the file's own lock is never waited for under it.
  const bool empty = isEmpty();
  const util::file::VirtualFile current = file();
  const util::thread::MessageLock lock;
  // The navigator paints the current track's item in a colour of its own: the new track's item
  // takes it, the old one's gives it up.
  const Components* components = INSTANCE ? INSTANCE->components_.get() : nullptr;
  if (components && components->treeView_) {
    widget::tree::Node* root = components->treeView_->root()->rootItem();
    if (!empty)
      root->refreshNode(current);
    if (oldFile.path_size() > 0)
      root->refreshNode(oldFile);
  }
  util::StateBroadcaster::instance().broadcast(util::NOT_LOADING);
}

void CurrentFile::suspend() {
  leftFile_ = file_;
  saveState();
  // The old track's last play state reaches every listener of its record now, before they move
  // to the new track's records.
  if (!isEmpty())
    deliverNow(data::getData<audio::PlayState>(leftFile_));
  if (INSTANCE)
    INSTANCE->reset();
}

void CurrentFile::resume() {
  if (empty_ || !INSTANCE)
    return;
  if (leftFile_.SerializeAsString() == file_.SerializeAsString()) {
    // A track opened again while it was the current one keeps its records bound, so the file
    // broadcast delivered them to no listener: they are delivered here, as to every listener at
    // an open. (The switch's reset took the segments from the player and the time from the
    // view.)
    deliverNow(data::getData<widget::waveform::Viewport>(file_));
    deliverNow(data::getData<audio::PlayState>(file_));
  }
  INSTANCE->openTrack(data::getProto<audio::PlayState>(file_).time());
  // The fill thread starts once the time is the track's own: until then the requested time is
  // the reset's 0, which the thread would take for a jump as soon as the track's first block
  // is in memory, and a track playing from its stored time would start over from 0.
  if (INSTANCE->fillerThread_)
    static_cast<audio::util::FillerThread*>(INSTANCE->fillerThread_.get())->start();
}

void deliverNow(data::Data* record) {
  if (!record)
    return;
  const util::thread::MessageLock lock;
  const juce::ScopedLock fl(data::fileBroadcaster().lock());
  record->update();
}

}  // namespace drav
}  // namespace orv
