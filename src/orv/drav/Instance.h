#pragma once

// The object graph of the running program: the audio device, the track in memory, the current
// file, the player, the current time, the GUI listener, the fill thread, the look-and-feel,
// the widget tree, the command program and the model. Built in one fixed order by init(),
// but for the player, which startup() builds once the window shows; torn down in reverse
// order. There is one, and it is reached everywhere through INSTANCE.

#include <google/protobuf/message.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

#include "orv/base/SampleTime.h"
#include "orv/data/Undoable.h"
#include "orv/util/ThreadPtr.h"
#include "orv/widget/waveform/Viewport.pb.h"

namespace orv {
namespace app {
class Window;
class WriteFailureAlert;
}  // namespace app
namespace audio {
class Device;
namespace source {
class Player;
}  // namespace source
namespace util {
class BufferFiller;
}  // namespace util
}  // namespace audio
namespace command {
class MapRecords;
class MidiCommandMap;
}  // namespace command
namespace gui {
class LookAndFeel;
}  // namespace gui
namespace program {
class JuceModel;
}  // namespace program
namespace util {
class LoopPointList;
}  // namespace util

namespace drav {

class Components;
class CurrentFile;
class CurrentTime;
class DravProgram;
class GuiListener;
class MouseListener;

class Instance {
 public:
  // Records the window and makes this INSTANCE; builds nothing.
  explicit Instance(app::Window* window);
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  // Releases everything in reverse order of building; clears INSTANCE last and MODEL with the
  // model.
  ~Instance();

  // Builds the graph; message thread, once.
  void init();
  // Reopens the last track, installs the look-and-feel, shows the window and starts the
  // loopers, then builds the player (see startPlayer); on the start-up thread. Always true.
  bool startup();
  // Lets the player's track go, stops filling and rewinds to 0; on the thread that switches
  // tracks.
  void reset();
  // Puts the current track, its records bound, in the player: its stored play state restores
  // where it was left and whether it plays. The time then follows the player when it plays,
  // else goes to `time`. On the thread that switches tracks, or under the message-manager lock.
  void openTrack(SampleTime time);
  // Stops every looper, then reset(). May run more than once.
  void shutdown();
  // The periodic GUI pass of the "writeGui" looper, with the message-manager lock held: the
  // rested GUI writes; then, with the help pane on, updateHelp() is posted to the message
  // thread. It asks the X display where the mouse is and what the clipboard holds, and an X
  // call from another thread would take the display's events from under the message loop.
  void updateGui();
  // The help text under the mouse and the clipboard command states; message thread.
  void updateHelp();

  // Stores `record` for the current track and rebuilds the menus.
  void setProto(const google::protobuf::Message& record, data::Undoable undoable);
  // The current track's sample rate from its Viewport, 0 when it has none.
  double getSourceSampleRate() const;

  // Whether startup() has finished.
  bool isStarted() const { return started_.load(); }

  app::Window* const window_;
  // Guards the current time's state; recursive. Released before calling out to the model or
  // storing records.
  juce::CriticalSection lock_;
  std::unique_ptr<audio::Device> device_;
  std::unique_ptr<audio::util::BufferFiller> bufferFiller_;
  std::unique_ptr<CurrentFile> currentFile_;
  std::unique_ptr<audio::source::Player> player_;
  std::unique_ptr<CurrentTime> currentTime_;
  std::unique_ptr<MouseListener> mouseListener_;
  std::unique_ptr<GuiListener> guiListener_;
  util::thread_ptr<juce::Thread> fillerThread_;
  std::unique_ptr<gui::LookAndFeel> lookAndFeel_;
  std::unique_ptr<command::MidiCommandMap> midiCommandMap_;
  std::unique_ptr<Components> components_;
  std::unique_ptr<DravProgram> program_;
  std::unique_ptr<program::JuceModel> model_;
  // Keeps the key bindings and the MIDI map in step with their stored records.
  std::unique_ptr<command::MapRecords> mapRecords_;
  // Tells the user when settings cannot be written.
  std::unique_ptr<app::WriteFailureAlert> writeFailureAlert_;
  // When the "timer" thread last broadcast the playing position (the millisecond counter);
  // only that thread reads and writes it.
  juce::uint32 positionBroadcastAt_ = 0;

 private:
  class Async : public juce::AsyncUpdater {
   public:
    explicit Async(std::function<void()> run) : run_(std::move(run)) {}
    ~Async() override { cancelPendingUpdate(); }
    void handleAsyncUpdate() override { run_(); }

   private:
    const std::function<void()> run_;
  };

  // The player's stretcher takes a while to set up: it is built once the window is shown, on
  // the start-up thread, and put in place under the message-manager lock between two track
  // switches. Until then player_ is null, and what was asked of it meanwhile (a start by
  // Space, a new speed) waits in the records, which reach it as it is put in place.
  void startPlayer();
  void installPlayer(std::unique_ptr<audio::source::Player> player);

  std::atomic<bool> started_{false};
  // Signalled once the window has been shown (on the message thread).
  std::shared_ptr<juce::WaitableEvent> windowShown_ = std::make_shared<juce::WaitableEvent>(true);
  Async helpPass_;
  // The component under the mouse at the last GUI pass.
  juce::Component* lastUnderMouse_ = nullptr;
  // Its tooltip then.
  juce::String lastHelp_;
};

// The instance while it exists.
extern Instance* INSTANCE;

// The current track's loop points as one unit: a copy of its Viewport whose loop point list is
// edited through loops_ and stored back with the instance's setProto.
class LoopSnapshot {
 public:
  explicit LoopSnapshot(Instance* instance);

  Instance* const instance_;
  widget::waveform::Viewport viewport_;
  // viewport_'s loop points, made present if they were absent.
  util::LoopPointList* const loops_;
};

}  // namespace drav
}  // namespace orv
