/*
 * Moves a divider's position both ways between the screen and a stored field. A delivered value
 * enters through operator(), which sets wanted_ and lays the panel out again; a drag enters
 * through hasBeenMoved(), which sets wanted_ and requests the write that doWriteGui() performs.
 * Both paths share wanted_ and lastWritten_ under lock_, and lastWritten_ keeps a position that
 * came from the field from being written back.
 */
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

// Detaches before any member goes, while a delivery would still find the object whole.
SetterResizer::~SetterResizer() { subscription_.detach(); }

int SetterResizer::position() const { return horizontalPanel_ ? getX() : getY(); }

int SetterResizer::wantedPosition() const {
  const juce::ScopedLock sl(lock_);
  return wanted_;
}

void SetterResizer::operator()(const data::Value& value) {
  const int stored = static_cast<int>(value->uint32_f());
  if (stored == 0 || stored < minimum_)
    return;
  {
    const juce::ScopedLock sl(lock_);
    // The field holds it already.
    lastWritten_ = stored;
    if (stored == wanted_)
      return;
    wanted_ = stored;
  }
  // lock_ is released by now, so the layout does not run under it.
  panel_->layout();
}

void SetterResizer::hasBeenMoved() {
  {
    const juce::ScopedLock sl(lock_);
    wanted_ = panel_->layoutManager()->getItemCurrentPosition(itemIndex_);
  }
  requestWrite();
  // Comes after wanted_ is set: the base call makes the parent lay itself out, and an old wanted_
  // could put the bar back.
  juce::StretchableLayoutResizerBar::hasBeenMoved();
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
  int p;
  {
    const juce::ScopedLock sl(lock_);
    p = wanted_;
    if (p == lastWritten_ || p < minimum_)
      return;
    // With a minimum of 50, a drag to 300 passes once; a second request at 300 stops above, and so
    // does one at 40.
    lastWritten_ = p;
  }
  // The store takes the record's binding lock, which a delivery holds when it takes lock_.
  data::Value value;
  value->set_uint32_f(static_cast<uint32_t>(p));
  setValue(value, data::NOT_UNDOABLE);
}

}  // namespace gui
}  // namespace orv
