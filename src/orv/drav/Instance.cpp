#include "orv/drav/Instance.h"

#include <glog/logging.h>

#include <utility>

#include "orv/app/Application.h"
#include "orv/app/WriteFailureAlert.h"
#include "orv/audio/Device.h"
#include "orv/audio/PlayState.pb.h"
#include "orv/audio/source/Player.h"
#include "orv/audio/source/Selection.h"
#include "orv/audio/source/Timer.h"
#include "orv/audio/transport/State.h"
#include "orv/audio/util/BufferFiller.h"
#include "orv/audio/util/FillerThread.h"
#include "orv/base/Text.h"
#include "orv/base/Trans.h"
#include "orv/command/MappingCommands.h"
#include "orv/command/map/CommandMap.h"
#include "orv/command/map/MidiCommandMap.h"
#include "orv/data/DataCenter.h"
#include "orv/data/Global.h"
#include "orv/data/Opener.h"
#include "orv/data/Proto.h"
#include "orv/data/UndoStack.h"
#include "orv/drav/Components.h"
#include "orv/drav/CurrentFile.h"
#include "orv/drav/CurrentTime.h"
#include "orv/drav/Export.h"
#include "orv/drav/GuiListener.h"
#include "orv/drav/GuiSettings.pb.h"
#include "orv/drav/MouseListener.h"
#include "orv/drav/commands/DravProgram.h"
#include "orv/gui/Dialog.h"
#include "orv/gui/DialogLocker.h"
#include "orv/gui/GuiWriteable.h"
#include "orv/gui/LookAndFeel.h"
#include "orv/gui/audio/SetupPage.h"
#include "orv/program/JuceModel.h"
#include "orv/program/JuceModelImpl.h"
#include "orv/util/Cuttable.h"
#include "orv/util/ModelProperties.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/util/thread/MessageLock.h"
#include "orv/widget/tree/Root.h"
#include "orv/widget/waveform/Waveform.h"

namespace orv {
namespace drav {

Instance* INSTANCE = nullptr;

namespace {

const Trans t_FILE_ENDS_EARLY("Your File Ends Early", __FILE__, __LINE__);
const Trans t_FILE_ENDS_EARLY_FULL(
    "The file %s ends early: it holds less audio than it says, and the rest of the track plays "
    "as silence.",
    __FILE__, __LINE__);
const Trans t_FILE_OPENS_SHORT_FULL(
    "The file %s ends early: it holds less audio than it says, so the track is only as long as "
    "the audio it holds.",
    __FILE__, __LINE__);

const Trans t_OUTPUT_STOPPED("Your Sound Output Stopped", __FILE__, __LINE__);
const Trans t_OUTPUT_STOPPED_FULL(
    "The audio output %s stopped taking sound, so playback has stopped. Play again to reopen "
    "it, or choose an output in Set Audio Preferences.",
    __FILE__, __LINE__);

// How long the player's set-up waits for the window to be shown at most, and how often it
// looks whether its thread is asked to exit meanwhile. A busy machine can take seconds to show
// the window; a message loop that never shows it must not hold the player back for ever.
const int WINDOW_SHOWN_WAIT_MS = 20000;
const int WINDOW_SHOWN_STEP_MS = 50;

// The tooltip of the component or of its nearest ancestor that has one.
juce::String tooltipAbove(juce::Component* component) {
  for (; component; component = component->getParentComponent()) {
    if (auto* client = dynamic_cast<juce::TooltipClient*>(component)) {
      const juce::String tip = client->getTooltip();
      if (tip.isNotEmpty())
        return tip;
    }
  }
  return {};
}

}  // namespace

Instance::Instance(app::Window* window) : window_(window), helpPass_([this] { updateHelp(); }) {
  INSTANCE = this;
}

Instance::~Instance() {
  helpPass_.cancelPendingUpdate();
  writeFailureAlert_.reset();
  mapRecords_.reset();
  if (device_ && midiCommandMap_)
    device_->getDeviceManager().removeMidiInputDeviceCallback({}, midiCommandMap_.get());
  if (device_) {
    auto& manager = device_->getDeviceManager();
    if (player_) {
      player_->setState(audio::transport::STOPPED);
      manager.removeAudioCallback(&player_->sourcePlayer());
    }
    manager.removeChangeListener(device_.get());
    // Not the manager's own close, which would close an output held up in a write under it.
    device_->close();
  } else if (player_) {
    player_->setState(audio::transport::STOPPED);
  }
  // The timer source must not wake a looper that is about to go.
  util::StateBroadcaster::instance().broadcast<juce::Thread*>(nullptr);
  if (model_)
    gui::DialogLocker::getDisableBroadcaster()->removeListener(model_.get());
  // The widgets first: buttons bound to commands leave the model's command manager as they go.
  if (mouseListener_ && components_ && components_->waveform_)
    components_->waveform_->removeMouseListener(mouseListener_.get());
  mouseListener_.reset();
  components_.reset();
  model_.reset();
  program_.reset();
  midiCommandMap_.reset();
  if (lookAndFeel_ && &juce::LookAndFeel::getDefaultLookAndFeel() == lookAndFeel_.get())
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
  lookAndFeel_.reset();
  fillerThread_.reset();
  guiListener_.reset();
  currentTime_.reset();
  player_.reset();
  currentFile_.reset();
  bufferFiller_.reset();
  device_.reset();
  if (INSTANCE == this)
    INSTANCE = nullptr;
}

void Instance::init() {
  // The settings files the start-up finds damaged are told together once it is over.
  writeFailureAlert_ = std::make_unique<app::WriteFailureAlert>(true);
  program_ = std::make_unique<DravProgram>(this);
  model_ = std::make_unique<program::JuceModel>(program_.get());
  VLOG(1) << "Start-up: model";
  if (window_)
    window_->init();

  VLOG(1) << "Start-up: window init";
  device_ = std::make_unique<audio::Device>(
      [](juce::AudioDeviceManager& manager,
         audio::Device& device) -> std::unique_ptr<juce::Component> {
        return std::make_unique<gui::audio::SetupPage>(manager, device);
      },
      audio::Device::OPEN_LATER);
  device_->setLostReporter([this](const juce::String& name, const juce::String&) {
    // Stopped as a Stop would, through the track's play state, which the transport's button
    // shows: the next play starts the transport and reopens the output.
    if (currentFile_ && !currentFile_->isEmpty()) {
      const data::Opener<audio::PlayState> opener(
          data::getData<audio::PlayState>(currentFile_->file()), data::NOT_UNDOABLE);
      if (opener.get() && opener.get()->is_playing())
        opener.get()->set_is_playing(false);
    }
    // A loss found as the quit begins is only logged: the quit waits for no answer. (The window
    // outlives the message loop that runs this.)
    juce::MessageManager::callAsync([name, window = window_] {
      if (window && window->isQuitting())
        LOG(INFO) << "Quitting: the loss of " << name << " is not shown.";
      else
        gui::dialog::dialogs().alert(t_OUTPUT_STOPPED,
                                     fillPlaceholders(t_OUTPUT_STOPPED_FULL, {name}));
    });
  });
  VLOG(1) << "Start-up: audio device";
  currentFile_ = std::make_unique<CurrentFile>();
  components_ = std::make_unique<Components>(window_);
  components_->init();
  VLOG(1) << "Start-up: components";
  currentTime_ = std::make_unique<CurrentTime>(this);
  bufferFiller_ = std::make_unique<audio::util::BufferFiller>();
  bufferFiller_->setEndsEarlyReporter(
      [](const juce::String& name, audio::util::BufferFiller::Shortfall shortfall) {
        const Trans& text = shortfall == audio::util::BufferFiller::Shortfall::WHILE_READ
                                ? t_FILE_ENDS_EARLY_FULL
                                : t_FILE_OPENS_SHORT_FULL;
        // From the filling thread or the opening one, which must not wait for the user.
        juce::MessageManager::callAsync([name, &text] {
          gui::dialog::dialogs().alert(t_FILE_ENDS_EARLY, fillPlaceholders(text, {name}));
        });
      });
  lookAndFeel_ = std::make_unique<gui::LookAndFeel>();
  VLOG(1) << "Start-up: look and feel";
  guiListener_ = std::make_unique<GuiListener>();
  fillerThread_.reset(new audio::util::FillerThread(currentTime_.get(), bufferFiller_.get()));
  midiCommandMap_ = std::make_unique<command::MidiCommandMap>();
  device_->getDeviceManager().addMidiInputDeviceCallback({}, midiCommandMap_.get());

  auto& manager = model_->commandManager();
  manager.setFirstCommandTarget(model_.get());
  if (window_)
    window_->addKeyListener(manager.getKeyMappings());
  manager.registerAllCommandsForTarget(model_.get());
  command::loadKeyboardBindings(&manager);
  // Fills the MIDI map from its record, and follows both maps' records from now on.
  mapRecords_ = std::make_unique<command::MapRecords>(&manager, midiCommandMap_.get());
  mapRecords_->start();
  VLOG(1) << "Start-up: command maps";

  // A file or CD track clicked in the navigator becomes the current track.
  if (auto* tree = components_->treeView_)
    tree->root()->addListener(currentFile_.get());
  if (auto* waveform = components_->waveform_) {
    constexpr int samplesPerValue =
        audio::util::CachedThumbnail::SOURCE_SAMPLES_PER_THUMBNAIL_SAMPLE;
    waveform->setThumbnail(&bufferFiller_->thumbnail(), samplesPerValue);
    // Each track's thumbnail is made beside the one painted, and put in its place.
    bufferFiller_->setThumbnailSwap(
        [waveform = juce::Component::SafePointer<widget::waveform::Waveform>(waveform)](
            juce::AudioThumbnail* shown) {
          if (waveform)
            waveform->setThumbnail(shown, samplesPerValue);
        });
    // A double click opens a file only while no track is loaded.
    waveform->setOpenTarget([this]() -> util::Listener<const util::file::VirtualFile&>* {
      if (currentFile_ && currentFile_->isEmpty())
        return currentFile_.get();
      return nullptr;
    });
    // Clicks, drags and the wheel on the waveform and on everything in it.
    mouseListener_ = std::make_unique<MouseListener>(this);
    waveform->addMouseListener(mouseListener_.get(), true);
    waveform->addListener(mouseListener_.get());
  }
  gui::DialogLocker::getDisableBroadcaster()->addListener(model_.get());
  if (window_ && window_->application())
    gui::DialogLocker::getDisableBroadcaster()->addListener(window_->application());
  VLOG(1) << "Start-up: instance built";
}

bool Instance::startup() {
  model_->updateMenusAsync();

  auto file = data::getProto<util::file::VirtualFile>(data::global());
  // A CD track has no file of its own: it is reopened as it was stored.
  const juce::File real = util::file::toRealFile(file);
  if (file.type() != util::file::VirtualFile::NONE && real != juce::File()) {
    file = util::file::toVirtualFile(real, true);
    data::setProto(file, data::global(), data::UNDOABLE);
  }
  // On the message thread: the windows are made again for the new look, and an X call from
  // another thread can take the display's events from under the message loop.
  juce::MessageManager::getInstance()->callFunctionOnMessageThread(
      [](void* laf) -> void* {
        juce::LookAndFeel::setDefaultLookAndFeel(static_cast<gui::LookAndFeel*>(laf));
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
          desktop.getComponent(i)->sendLookAndFeelChange();
        return nullptr;
      },
      lookAndFeel_.get());
  VLOG(1) << "Start-up: look and feel installed";
  currentFile_->setVirtualFile(file, false);
  VLOG(1) << "Start-up: last track opened";

  // Under X a window can take the focus only once it is shown.
  juce::Component::SafePointer<juce::Component> window(window_);
  juce::MessageManager::callAsync([window, shown = windowShown_] {
    if (juce::Component* w = window.getComponent()) {
      w->setVisible(true);
      w->toFront(true);
      VLOG(1) << "Start-up: window shown";
    }
    shown->signal();
  });

  // The timer reads the player: it starts once the player is in place.
  auto& threads = model_->impl()->threads();
  for (auto& thread : threads) {
    if (thread.first != "timer")
      thread.second->start();
  }

  data::getDC()->undoStack()->enable();
  data::getDC()->undoStack()->updateMenusAndUndo();
  if (window_) {
    // What is changed in the window from now on is stored, while the player is being built.
    const util::thread::MessageLock lock(juce::Thread::getCurrentThread());
    if (lock.lockWasGained())
      gui::GuiWriteable::setWriteableAll(true);
  }

  startPlayer();

  const auto timer = threads.find("timer");
  if (timer != threads.end())
    timer->second->start();
  util::StateBroadcaster::instance().broadcast<juce::Thread*>(
      timer == threads.end() ? nullptr : timer->second.get());
  writeFailureAlert_->startupFinished();

  if (data::getProto<GuiSettings>(data::global()).show_about_on_startup() && window_) {
    juce::Component::SafePointer<app::Window> w(window_);
    juce::MessageManager::callAsync([w] {
      if (app::Window* about = w.getComponent())
        about->startAboutWindow();
    });
  }
  // What an export killed in the middle left beside its target.
  sweepUnfinishedExportsLater();
  started_ = true;
  return true;
}

void Instance::startPlayer() {
  // The window comes first: opening the device would hold it back on a busy core.
  if (window_ && !juce::MessageManager::getInstance()->isThisTheMessageThread()) {
    juce::Thread* const self = juce::Thread::getCurrentThread();
    for (int waited = 0; waited < WINDOW_SHOWN_WAIT_MS; waited += WINDOW_SHOWN_STEP_MS) {
      if (windowShown_->wait(WINDOW_SHOWN_STEP_MS) || (self && self->threadShouldExit()))
        break;
    }
  }
  // Looking for the devices and opening one takes up to a good part of a second: it waits for
  // the window, off the message thread.
  device_->open(juce::MessageManager::getInstance()->isThisTheMessageThread()
                    ? nullptr
                    : juce::Thread::getCurrentThread());
  VLOG(1) << "Start-up: audio device open";
  // The stretcher is built behind the player, which is in place at once: a Space pressed as the
  // window shows plays the track through the bypass as soon as a later one would.
  auto player = std::make_unique<audio::source::Player>(
      device_.get(), getSourceSampleRate(), audio::source::Player::Stretchers::IN_BACKGROUND);
  player->timer()->setSource(bufferFiller_->reader().makeSource());
  VLOG(1) << "Start-up: player";
  juce::Thread* thread = juce::Thread::getCurrentThread();
  currentFile_->betweenSwitches([this, thread, &player] {
    const util::thread::MessageLock lock(thread);
    if (lock.lockWasGained())
      installPlayer(std::move(player));
  });
  VLOG(1) << "Start-up: player in place";
}

void Instance::installPlayer(std::unique_ptr<audio::source::Player> player) {
  player_ = std::move(player);
  audio::getOutputSampleRateBroadcaster()->addListener(player_.get());
  // A device that changed its rate since the player was made (its broadcast went by).
  (*player_)(device_ ? device_->getSampleRate() : audio::getOutputSampleRate());
  player_->initialiseLate();
  // As a track switch resumes, but for the time the track was left at, which the time may have
  // left since.
  if (!currentFile_->isEmpty())
    openTrack(currentTime_->time());
}

void Instance::openTrack(SampleTime time) {
  if (!player_) {
    currentTime_->jumpToTime(time);
    return;
  }
  {
    const util::thread::MessageLock lock;
    player_->openTrack();
  }
  // A stored play state that plays has started the track at its time: a jump would seek it
  // once more, in a part not yet read, and play that part again after a silence.
  if (player_->state() == audio::transport::RUNNING)
    currentTime_->followPlayer();
  else
    currentTime_->jumpToTime(time);
}

void Instance::reset() {
  if (player_) {
    {
      const util::thread::MessageLock lock(juce::Thread::getCurrentThread());
      player_->leaveTrack();
    }
    // Through the selection, so that every part of the chain (and the position it reports)
    // stands at the start.
    player_->selection()->setNextReadPosition(0);
    // The old track's segments go with it. Until the new track's reach the player, a track
    // that starts playing as it opens gives silence from where it was sought, rather than
    // being played through them and wrapped back to their start.
    player_->selection()->setSelection({});
  }
  if (fillerThread_)
    fillerThread_->stopThread(audio::util::FillerThread::STOP_TIMEOUT_MS);
  if (bufferFiller_)
    bufferFiller_->reader().reset();
  if (currentTime_)
    currentTime_->reset();
}

void Instance::shutdown() {
  if (model_ && model_->impl())
    model_->impl()->stopThreads();
  reset();
}

void Instance::updateGui() {
  gui::GuiWriteable::writeRested();
  if (guiListener_ && guiListener_->showHelpPane())
    helpPass_.triggerAsyncUpdate();
}

void Instance::updateHelp() {
  juce::Component* under =
      juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
  // A tooltip that changed under a still mouse (a new language) is shown too.
  const juce::String help = tooltipAbove(under);
  if (under != lastUnderMouse_ || help != lastHelp_) {
    lastUnderMouse_ = under;
    lastHelp_ = help;
    util::StateBroadcaster::instance().broadcast(splitHelpText(help));
  }

  if (guiListener_ && guiListener_->setLastFocus(juce::Component::getCurrentlyFocusedComponent())) {
    for (const char* name :
         {util::property::CANT_COPY, util::property::CANT_CUT, util::property::CANT_PASTE})
      util::refreshCuttableProperty(name);
  }
}

void Instance::setProto(const google::protobuf::Message& record, data::Undoable undoable) {
  data::setProto(record, currentFile_->file(), undoable);
  if (model_)
    model_->updateMenusAsync();
}

double Instance::getSourceSampleRate() const {
  if (!currentFile_)
    return 0.0;
  return data::getProto<widget::waveform::Viewport>(currentFile_->file())
      .loop_points()
      .sample_rate();
}

LoopSnapshot::LoopSnapshot(Instance* instance)
    : instance_(instance),
      viewport_(instance && instance->currentFile_
                    ? data::getProto<widget::waveform::Viewport>(instance->currentFile_->file())
                    : widget::waveform::Viewport()),
      loops_(viewport_.mutable_loop_points()) {}

}  // namespace drav
}  // namespace orv
