#include "orv/gui/SetterResizer.h"

#include "orv/gui/Panel.h"
#include "orv/gui/Translated.h"

namespace orv {
namespace gui {

namespace {

const Trans t_RESIZER_TOOLTIP(
    "Resizer: You can drag this resizer around to change the screen layout.", __FILE__, __LINE__);

}  // namespace

SetterResizer::SetterResizer(const data::Address& address, Panel* panel, int itemIndex, int minimum)
    : data::AddressListener(address),
      juce::StretchableLayoutResizerBar(panel->layoutManager(), itemIndex,
                                        panel->orientation() == OrientationProto::HORIZONTAL),
      panel_(panel),
      itemIndex_(itemIndex),
      minimum_(minimum),
      horizontalPanel_(panel->orientation() == OrientationProto::HORIZONTAL) {
  setWriteable(true);
  languageChanged();
}

SetterResizer::~SetterResizer() {
  subscription_.detach();
  cancelPendingUpdate();
}

int SetterResizer::position() const { return horizontalPanel_ ? getX() : getY(); }

bool SetterResizer::panelLaidOut() const {
  return panel_->getWidth() > 0 && panel_->getHeight() > 0 && getWidth() > 0 && getHeight() > 0;
}

void SetterResizer::operator()(const data::Value& value) {
  const int stored = static_cast<int>(value->uint32_f());
  if (stored == 0 || stored < minimum_)
    return;
  if (!panelLaidOut()) {
    pending_ = stored;
    return;
  }
  pending_ = -1;
  if (stored != position())
    apply(stored);
}

void SetterResizer::apply(int stored) {
  {
    // The field holds it already.
    const juce::ScopedLock sl(lock_);
    lastWritten_ = stored;
  }
  if (horizontalPanel_)
    setTopLeftPosition(stored, getY());
  else
    setTopLeftPosition(getX(), stored);
  panel_->layoutManager()->setItemPosition(itemIndex_, stored);
  hasBeenMoved();
}

void SetterResizer::moved() {
  requestWrite();
  // Laid out for the first time: the stored position waits until the layout has finished.
  if (pending_ >= 0 && panelLaidOut())
    triggerAsyncUpdate();
}

void SetterResizer::handleAsyncUpdate() {
  const int stored = pending_;
  pending_ = -1;
  if (stored >= 0 && stored != position())
    apply(stored);
}

void SetterResizer::paint(juce::Graphics& g) {
  g.fillAll(juce::Colour(0xFFDDDDF8));
  juce::StretchableLayoutResizerBar::paint(g);
}

void SetterResizer::setTooltip(const juce::String& text) {
  if (text.isNotEmpty())
    tooltip_ = text.toStdString();
  languageChanged();
}

void SetterResizer::languageChanged() {
  juce::SettableTooltipClient::setTooltip(tooltip_.empty() ? juce::String(t_RESIZER_TOOLTIP)
                                                           : translated(tooltip_));
}

void SetterResizer::doWriteGui() {
  const int p = position();
  {
    const juce::ScopedLock sl(lock_);
    if (p == lastWritten_ || p < minimum_)
      return;
    lastWritten_ = p;
  }
  // The store takes the record's binding lock, which a delivery holds when it takes lock_.
  data::Value value;
  value->set_uint32_f(static_cast<uint32_t>(p));
  setValue(value, data::NOT_UNDOABLE);
}

}  // namespace gui
}  // namespace orv
