#pragma once

// A waveform in a real window under Xvfb, over a real record store with the program's record
// types, bound to one track; the mode selector and the command bar it places are plain
// components of those names, found through a probe program's top component. The thumbnail is
// a real juce::AudioThumbnail fed with a sine made here.

#include <gtest/gtest.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>
#include <string>
#include <vector>

#include "orv/app/Directories.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataListener.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/data/UndoStack.h"
#include "orv/drav/Hooks.h"
#include "orv/gui/DropTarget.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/Undo.h"
#include "orv/widget/waveform/Cursor.h"
#include "orv/widget/waveform/Waveform.h"
#include "support/gui/GuiTest.h"
#include "support/program/ProbeProgram.h"
#include "support/store/FreshStore.h"

namespace orv {
namespace widget {
namespace waveform {

constexpr SampleRate RATE = 44100.0;
inline SampleTime seconds(double s) { return static_cast<SampleTime>(s * RATE); }

// A probe program whose top component is the waveform.
class TopProgram : public test::ProbeProgram {
 public:
  juce::Component* getTopComponent() override { return top; }
  juce::Component* top = nullptr;
};

struct Point {
  double seconds;
  bool selected;
  const char* name;
};

class WaveformTest : public testing::Test {
 protected:
  static constexpr int WIDTH = 800;
  static constexpr int HEIGHT = 200;

  void SetUp() override {
    orv::test::freshProgramStore();
    track_.set_type(util::file::VirtualFile::MUSIC);
    track_.add_path("take.wav");
    data::fileBroadcaster().broadcast(track_);

    program_ = std::make_unique<TopProgram>();
    waveform_ = std::make_unique<gui::DropTarget<Waveform>>();
    program_->top = waveform_.get();
    modeSelector_ = new juce::Component("ModeSelector");
    modeSelector_->setSize(120, 30);
    commandBar_ = new juce::Component("CommandBar");
    commandBar_->setSize(200, 24);
    waveform_->addAndMakeVisible(modeSelector_);  // owned by the waveform from now on
    waveform_->addAndMakeVisible(commandBar_);
    waveform_->init();
    window_ = std::make_unique<test::TestWindow>(waveform_.get(), WIDTH, HEIGHT);
    data::getDC()->undoStack()->enable();
  }

  void TearDown() override {
    window_.reset();
    waveform_.reset();
    program_.reset();
    data::deleteDC();
  }

  // Stores the track's Viewport of these loop points in a track of `length` seconds, shown
  // whole, and delivers it.
  void show(const std::vector<Point>& points, double length = 60,
            data::Undoable undoable = data::NOT_UNDOABLE) {
    Viewport viewport;
    util::LoopPointList* list = viewport.mutable_loop_points();
    list->set_length(seconds(length));
    list->set_sample_rate(RATE);
    for (const Point& p : points) {
      util::LoopPoint* point = list->add_loop_point();
      point->set_time(seconds(p.seconds));
      point->set_selected(p.selected);
      point->set_name(p.name);
    }
    data::setProto(viewport, track_, undoable);
    deliver();
  }

  static void deliver() {
    while (data::getDC()->updater()->update()) {
    }
  }

  void setOptions(const std::function<void(WaveformProto*)>& change) {
    WaveformProto proto = data::getProto<WaveformProto>(data::global());
    change(&proto);
    data::setProto(proto, data::global(), data::NOT_UNDOABLE);
    deliver();
  }

  Viewport stored() const { return data::getProto<Viewport>(track_); }
  static bool canUndo() { return data::getDC()->undoStack()->canUndo(); }

  Cursor* cursor(size_t i) const { return waveform_->cursors().at(i); }

  // Frames of the track each value of the test thumbnails sums up.
  static constexpr int SAMPLES_PER_VALUE = 512;

  // A sine of `length` seconds, two channels, in a thumbnail the waveform paints.
  void giveThumbnail(double length = 60) {
    thumbnail_ = std::make_unique<juce::AudioThumbnail>(SAMPLES_PER_VALUE, formats_, cache_);
    const auto n = static_cast<int>(seconds(length));
    juce::AudioBuffer<float> buffer(2, n);
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < n; ++i)
        buffer.setSample(c, i, 0.8f * std::sin(static_cast<float>(i) * 0.05f));
    }
    thumbnail_->reset(2, RATE, n);
    thumbnail_->addBlock(0, buffer, 0, n);
    waveform_->setThumbnail(thumbnail_.get(), SAMPLES_PER_VALUE);
  }

  juce::Image snapshot() const {
    return waveform_->createComponentSnapshot(waveform_->getLocalBounds(), true, 1.0f);
  }

  test::LogCapture log_;
  util::file::VirtualFile track_;
  std::unique_ptr<TopProgram> program_;
  std::unique_ptr<gui::DropTarget<Waveform>> waveform_;
  juce::Component* modeSelector_ = nullptr;
  juce::Component* commandBar_ = nullptr;
  std::unique_ptr<test::TestWindow> window_;
  juce::AudioFormatManager formats_;
  juce::AudioThumbnailCache cache_{1};
  std::unique_ptr<juce::AudioThumbnail> thumbnail_;
};

}  // namespace waveform
}  // namespace widget
}  // namespace orv
