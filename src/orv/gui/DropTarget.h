#pragma once

// A component that takes files dropped on it: it outlines itself while files it wants are
// dragged over it and broadcasts the dropped ones as a VirtualFileList through the state
// broadcaster, where the current file picks them up.

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

#include "orv/util/StateBroadcaster.h"
#include "orv/util/file/VirtualFile.h"

namespace orv {
namespace gui {

// The Interface of a DropTarget whose Base already is a juce::FileDragAndDropTarget.
class NullInterface {};

template <typename Base, typename Interface = juce::FileDragAndDropTarget>
class DropTarget : public Interface, public Base {
 public:
  template <typename... Args>
  explicit DropTarget(Args&&... args) : Base(std::forward<Args>(args)...) {}

  // Exactly one file, and an audio file.
  bool isInterestedInFileDrag(const juce::StringArray& files) override {
    return files.size() == 1 && util::file::isAudio(juce::File(files[0]));
  }

  void fileDragEnter(const juce::StringArray& files, int, int) override {
    const bool interested = this->isInterestedInFileDrag(files);
    if (interested != dragOver_) {
      dragOver_ = interested;
      this->repaint();
    }
  }

  void fileDragExit(const juce::StringArray&) override {
    if (dragOver_) {
      dragOver_ = false;
      this->repaint();
    }
  }

  void filesDropped(const juce::StringArray& files, int, int) override {
    if (dragOver_) {
      dragOver_ = false;
      this->repaint();
    }
    if (this->isInterestedInFileDrag(files))
      util::StateBroadcaster::instance().broadcast(util::file::toVirtualFileList(files));
  }

  void paintOverChildren(juce::Graphics& g) override {
    Base::paintOverChildren(g);
    if (dragOver_) {
      g.setColour(juce::Colours::greenyellow);
      g.drawRect(this->getLocalBounds(), 2);
    }
  }

  // True while files this target wants are being dragged over it.
  bool isDragOver() const { return dragOver_; }

 private:
  bool dragOver_ = false;
};

}  // namespace gui
}  // namespace orv
