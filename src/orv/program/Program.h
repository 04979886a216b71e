#pragma once

// The program: everything the framework needs of the application, asked of one object. The
// framework never calls the application otherwise.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

#include "orv/command/Command.pb.h"
#include "orv/program/Menu.pb.h"
#include "orv/util/file/VirtualFile.pb.h"
#include "orv/util/thread/Callback.h"
#include "orv/util/thread/Looper.h"

namespace orv {
namespace data {
class Address;
}  // namespace data

namespace gui {
class Constants;
class RecentFilesStrategy;
}  // namespace gui

namespace program {

using Callback = util::thread::callback::Callback;

// The function of a named periodic thread: called with the looper that runs it, it returns the
// looper's wait code (see util::thread::Looper).
using ThreadFunction = util::thread::Looper::Function;

class Program {
 public:
  virtual ~Program() = default;

  // The name of the menu bar to show, a key of the model's menu-bar table.
  virtual std::string menuBarName() const = 0;

  // Last word on the menu information of a command whose record has `callout` set.
  virtual void commandCallout(const command::Command& command,
                              juce::ApplicationCommandInfo* info) const = 0;

  // Fills a menu entry that names a `callout_function`.
  virtual void menuCallout(juce::PopupMenu* menu, const MenuEntry& entry) const = 0;

  // How recent files are named; its first recent-file command id fixes the recent-files ids.
  virtual const gui::RecentFilesStrategy& recentFilesStrategy() const = 0;

  // The application's hook before a command's callback runs: the model calls it for every
  // command but QUIT, and only while the program is enabled.
  virtual void beforeCommand(int id) = 0;

  // Registers every command callback of the application with addCallback().
  virtual void registerAllCallbacks() = 0;

  // Registers the application's custom component makers.
  virtual void registerCustomComponents(gui::Constants* constants) const = 0;

  // Takes the callback of a command id.
  virtual void addCallback(int id, std::unique_ptr<Callback> callback) = 0;

  // The callback of a command id, or null.
  virtual Callback* getCallback(int id) const = 0;

  // The current track, for the per-track fields of command setters.
  virtual util::file::VirtualFile getCurrentFile() const = 0;

  // An id's name as the tables write it ("TOGGLE_START_STOP"), and back; an unknown name is 0.
  virtual std::string idToName(int id) const = 0;
  virtual int nameToId(const std::string& name) const = 0;

  // Whether commands other than QUIT may run.
  virtual bool isEnabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;

  // The function of a named periodic thread; null for a name without one.
  virtual ThreadFunction threadFunction(const std::string& name) const = 0;

  // The record field that holds the positions of the layouts' resizer bars.
  virtual const data::Address& resizerAddress() const = 0;

  // The top component of the main window's layout.
  virtual juce::Component* getTopComponent() = 0;
};

// The one program of the process while it exists.
extern Program* PROGRAM;

}  // namespace program
}  // namespace orv
