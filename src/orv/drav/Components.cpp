/*
 * Builds the main panel, looks up its working parts by name and keeps the window in step with the
 * program's data. Construction only makes the panel and hangs it in the window; init has to run
 * before the part pointers and the focus ring exist. After that, data callbacks turn gain and
 * stretch settings into model properties and track metadata into the window title. Changes to the
 * window itself are posted to the message thread and skipped if the window has gone by then.
 */
#include "orv/drav/Components.h"

#include <glog/logging.h>

#include "orv/app/Application.h"
#include "orv/base/Text.h"
#include "orv/base/Trans.h"
#include "orv/drav/CurrentFile.h"
#include "orv/drav/Instance.h"
#include "orv/gui/FindTypedComponent.h"
#include "orv/gui/FocusRing.h"
#include "orv/gui/audio/Loops.h"
#include "orv/gui/proto/Layout.h"
#include "orv/music/MusicFileReader.h"
#include "orv/program/Program.h"
#include "orv/util/Cuttable.h"
#include "orv/util/ModelProperties.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/widget/tree/Root.h"
#include "orv/widget/waveform/Waveform.h"

namespace orv {
namespace drav {
namespace {

const Trans t_NO_FILE_LOADED("(no file loaded)", __FILE__, __LINE__);

// The component of that name and type under `top`, logged when there is none.
template <typename T>
T* findPart(juce::Component* top, const char* name) {
  // A missing component and one of another type both end as null, with the same log line.
  auto* found = dynamic_cast<T*>(top ? gui::findComponent(top, name) : nullptr);
  if (!found)
    LOG(ERROR) << name << " had wrong type.";
  return found;
}

// Each component paints itself anew, also one that keeps a picture of what it painted.
void repaintAll(juce::Component* component) {
  component->repaint();
  for (juce::Component* child : component->getChildren())
    repaintAll(child);
}

}  // namespace

// Members are initialised in the order of their declaration, so window_ is set before
// subscription_ is made; the metadata callback reads it.
Components::Components(app::Window* window)
    : topComponent_(gui::makeLayout("MainPanel", nullptr)), window_(window) {
  if (topComponent_ && window_)
    window_->addChildComponent(topComponent_.get());
}

// Detaching comes first, so that data callbacks have ended before the parts are taken down.
Components::~Components() {
  subscription_.detach();
  // The table goes with the layout: the default target must not outlive it.
  if (loops_)
    util::setDefaultCuttable(nullptr);
  // Asks the panel for its present parent, which need not be window_.
  if (topComponent_ && topComponent_->getParentComponent())
    topComponent_->getParentComponent()->removeChildComponent(topComponent_.get());
}

// A running program's top component is searched in preference to the panel built here. With
// neither, each lookup logs and leaves null.
void Components::init() {
  juce::Component* top = program::PROGRAM ? program::PROGRAM->getTopComponent() : nullptr;
  if (!top)
    top = topComponent_.get();
  treeView_ = findPart<widget::tree::TreeView>(top, "TreeView");
  waveform_ = findPart<widget::waveform::Waveform>(top, "Waveform");
  if (waveform_)
    waveform_->init();
  // The table is its own list box model; it becomes the default target of cut, copy and
  // paste.
  loops_ = findPart<gui::audio::Loops>(top, "Loops");
  if (loops_)
    util::setDefaultCuttable(loops_->cuttable());
  // The ring is built on this object's own panel, whichever component was searched above. Declared
  // after topComponent_, it is destroyed before it.
  if (topComponent_)
    focusRing_ = std::make_unique<gui::FocusRing>(topComponent_.get());
}

void Components::operator()(const audio::Gain& gain) {
  util::setModelProperty(util::property::MUTED, gain.mute());
}

// The property has the opposite sense: time_enabled true sets "speed_disabled" to false.
void Components::operator()(const audio::stretch::Stretch& stretch) {
  util::setModelProperty(util::property::SPEED_DISABLED, !stretch.time_enabled());
}

// Whether a track is loaded decides first, so leftover metadata gives no title without a file. An
// empty title tag falls back to the file's display name.
juce::String Components::titleFor(const music::Metadata& metadata) {
  const CurrentFile* current = INSTANCE ? INSTANCE->currentFile_.get() : nullptr;
  if (!current || current->isEmpty())
    return t_NO_FILE_LOADED;
  const std::string title = music::getTitle(metadata);
  if (!title.empty())
    return toJuce(title);
  return util::file::getDisplayName(current->file());
}

// The title is worked out now and copied into the posted call, so a later change of track cannot
// alter it. A null window_ makes that call do nothing.
void Components::operator()(const music::Metadata& metadata) {
  const juce::String title = titleFor(metadata);
  juce::Component::SafePointer<juce::Component> window(window_);
  juce::MessageManager::callAsync([window, title] {
    if (auto* w = window.getComponent())
      w->setName(title);
  });
}

// Runs the stored metadata through the title callback again, as the text for no loaded file
// depends on the language. The base is named because three DataListener bases would make
// getDataValue ambiguous. The repaint is posted after the title.
void Components::languageChanged() {
  (*this)(data::DataListener<music::Metadata>::getDataValue());
  juce::Component::SafePointer<juce::Component> window(window_);
  juce::MessageManager::callAsync([window] {
    if (auto* w = window.getComponent())
      repaintAll(w);
  });
}

}  // namespace drav
}  // namespace orv
