#include "orv/drav/Components.h"

#include <glog/logging.h>

#include "orv/app/Application.h"
#include "orv/base/Trans.h"
#include "orv/drav/CurrentFile.h"
#include "orv/drav/Instance.h"
#include "orv/gui/FindTypedComponent.h"
#include "orv/gui/proto/Layout.h"
#include "orv/music/MusicFileReader.h"
#include "orv/program/Program.h"
#include "orv/util/ModelProperties.h"
#include "orv/util/file/VirtualFile.h"

namespace orv {
namespace drav {
namespace {

const Trans t_NO_FILE_LOADED("(no file loaded)", __FILE__, __LINE__);

// The component of that name under `top`, logged when it is missing.
juce::Component* findPart(juce::Component* top, const char* name) {
  juce::Component* found = top ? gui::findComponent(top, name) : nullptr;
  if (!found)
    LOG(ERROR) << name << " had wrong type.";
  return found;
}

}  // namespace

Components::Components(app::Window* window)
    : topComponent_(gui::makeLayout("MainPanel", nullptr)), window_(window) {
  if (topComponent_ && window_)
    window_->addChildComponent(topComponent_.get());
}

Components::~Components() {
  data::DataListener<audio::stretch::Stretch>::detach();
  data::DataListener<audio::Gain>::detach();
  data::DataListener<music::Metadata>::detach();
  if (topComponent_ && topComponent_->getParentComponent())
    topComponent_->getParentComponent()->removeChildComponent(topComponent_.get());
}

void Components::init() {
  juce::Component* top = program::PROGRAM ? program::PROGRAM->getTopComponent() : nullptr;
  if (!top)
    top = topComponent_.get();
  // The navigator, the waveform and the loop-point table are set up here once their widgets
  // are built; until then a layout without them is only logged.
  treeView_ = findPart(top, "TreeView");
  waveform_ = findPart(top, "Waveform");
  loops_ = findPart(top, "Loops");
}

void Components::operator()(const audio::Gain& gain) {
  util::setModelProperty(util::property::MUTED, gain.mute());
}

void Components::operator()(const audio::stretch::Stretch& stretch) {
  util::setModelProperty(util::property::SPEED_DISABLED, !stretch.time_enabled());
}

juce::String Components::titleFor(const music::Metadata& metadata) {
  const CurrentFile* current = INSTANCE ? INSTANCE->currentFile_.get() : nullptr;
  if (!current || current->isEmpty())
    return t_NO_FILE_LOADED;
  const std::string title = music::getTitle(metadata);
  if (!title.empty())
    return juce::String::fromUTF8(title.c_str());
  return util::file::getDisplayName(current->file());
}

void Components::operator()(const music::Metadata& metadata) {
  const juce::String title = titleFor(metadata);
  juce::Component::SafePointer<juce::Component> window(window_);
  juce::MessageManager::callAsync([window, title] {
    if (auto* w = window.getComponent())
      w->setName(title);
  });
}

}  // namespace drav
}  // namespace orv
