#pragma once

// The application's program: the command callbacks, the named thread functions, the custom
// components of the layouts, the names of the command ids, the menu bar in use and the texts
// that follow the current track.

#include <string>

#include "orv/gui/menu/RecentFilesStrategy.h"
#include "orv/program/ProgramBase.h"

namespace orv {
namespace drav {

class Instance;

// Recent files are named by the title of their stored metadata, else by their file name; a
// title that occurs twice gets the album title, then the artist, in parentheses.
class DravRecentFilesStrategy : public gui::RecentFilesStrategy {
 public:
  std::string getTitle(const gui::RecentFile& file) const override;
  std::string getDupeSuffix(const gui::RecentFile& file, bool isFirst) const override;
  // The base of the RECENT_FILES bank: entry i is command 220000 + i.
  int getRecentFileCommand() const override;
};

class DravProgram : public program::ProgramBase {
 public:
  // Becomes PROGRAM (a second program is a fatal check failure) and registers the thread
  // functions "navigator", "writeGui", "writeData", "updateData", "directory" and "timer".
  explicit DravProgram(Instance* instance);
  ~DravProgram() override;

  // "advanced" while GuiSettings.advanced_menus is set, else "basic".
  std::string menuBarName() const override;
  // TOGGLE_WHOLE_SONG_LOOP reads "Loop Entire Track" on a track with fewer than two loop
  // points or exactly one selected, else "Loop This Segment".
  void commandCallout(const command::Command& command,
                      juce::ApplicationCommandInfo* info) const override;
  void menuCallout(juce::PopupMenu* menu, const program::MenuEntry& entry) const override;
  const gui::RecentFilesStrategy& recentFilesStrategy() const override;
  // Every command but ABOUT_THIS_PROGRAM closes the About window, from the message loop.
  void beforeCommand(int id) override;
  void registerAllCallbacks() override;
  // "Waveform", "TreeView" and "Loops".
  void registerCustomComponents(gui::Constants* constants) const override;
  util::file::VirtualFile getCurrentFile() const override;
  // Plain ids by their enumeration name; an id of a bank as "NAME:index", the index negative
  // for the ten ids below a base ("RECENT_FILES:-1" is 219999).
  std::string idToName(int id) const override;
  // A plain enumeration name; anything else is logged and gives 0.
  int nameToId(const std::string& name) const override;
  // The program-wide AppLayout record; the resizers add their field.
  const data::Address& resizerAddress() const override;
  juce::Component* getTopComponent() override;

  Instance* instance() const { return instance_; }

 private:
  Instance* const instance_;
};

// The thread functions, each called by its looper with the looper's thread; they return the
// looper's wait code.
namespace threads {
int navigator(juce::Thread* thread);
int directory(juce::Thread* thread);
int updateData(juce::Thread* thread);
int writeGui(juce::Thread* thread);
int writeData(juce::Thread* thread);
int timer(juce::Thread* thread);
}  // namespace threads

}  // namespace drav
}  // namespace orv
