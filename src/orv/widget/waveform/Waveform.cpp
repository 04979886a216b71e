/*
 * Shows a track's waveform and keeps its cursors in step with the records it listens to. New
 * options or a new viewport arrive at an operator(), go into the model under lock_, and the layout
 * and repaints then work from the model. A viewport also leads to adjustCursors, which makes,
 * reuses or deletes cursors for the loop points that shownLoopPoints picks. Edits run the other
 * way: setSelected and setCursorText write the Viewport record undoably. init has to run before a
 * track can be painted, since it makes the painter and the time cursor.
 */
#include "orv/widget/waveform/Waveform.h"

#include <glog/logging.h>

#include <algorithm>
#include <atomic>

#include "orv/base/Text.h"
#include "orv/base/Trans.h"
#include "orv/gui/AccessibleName.h"
#include "orv/gui/Dialog.h"
#include "orv/gui/FindTypedComponent.h"
#include "orv/program/Program.h"
#include "orv/util/LoopPointLimits.h"
#include "orv/util/Resources.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/range/Difference.h"
#include "orv/util/range/LoopPointSelection.h"
#include "orv/widget/waveform/Cursor.h"
#include "orv/widget/waveform/MakeZoom.h"
#include "orv/widget/waveform/SmallestTime.h"
#include "orv/widget/waveform/WaveformPainter.h"

namespace orv {
namespace widget {
namespace waveform {

namespace {

const Trans t_TOOLTIP(
    "Waveform Window: You can drag files from your desktop or your music player here. If your "
    "mouse has a wheel, use it to zoom the waveform.",
    __FILE__, __LINE__);
const Trans t_DROP_HINT("Drop a file here or double-click to open a new file", __FILE__, __LINE__);

// The magnifier of the zoom modes, drawn unscaled into a clear 24 x 24 image.
juce::MouseCursor makeZoomCursor() {
  juce::Image image(juce::Image::ARGB, 24, 24, true);
  const std::string svg = util::getNamedResource("ZoomCursor_svg");
  if (auto drawable = juce::Drawable::createFromImageData(svg.data(), svg.size())) {
    juce::Graphics g(image);
    drawable->draw(g, 1.0f);
  } else {
    LOG(ERROR) << "No zoom cursor drawing";
  }
  // The hot spot is at (8, 8) in the image, not at its corner.
  return juce::MouseCursor(image, 8, 8, 1.0f);
}

juce::MouseCursor cursorForMode(int click, const juce::MouseCursor& zoom) {
  switch (click) {
    case util::Mode::DRAG: return juce::MouseCursor::DraggingHandCursor;
    case util::Mode::DRAW_LOOP_POINTS: return juce::MouseCursor::IBeamCursor;
    case util::Mode::SET_TIME: return juce::MouseCursor::PointingHandCursor;
    case util::Mode::TOGGLE_SELECTION: return juce::MouseCursor::CrosshairCursor;
    case util::Mode::ZOOM_IN: return zoom;
    case util::Mode::ZOOM_OUT: return juce::MouseCursor::UpDownLeftRightResizeCursor;
    default: return juce::MouseCursor::NormalCursor;
  }
}

// The distance of a bar from its top or bottom edge: `base`, plus room for the time labels and
// for the captions when they are on the bar's side.
int barOffset(int base, bool barAtTop, const WaveformProto& proto) {
  // A bar that shares its side with the time labels and the captions is pushed in by both: a base
  // of 5 becomes 5 + 9 + 22 = 36.
  return base + (proto.show_times_at_top() == barAtTop ? 9 : 0) +
         (proto.show_labels_at_top() == barAtTop ? 22 : 0);
}

}  // namespace

Waveform::Waveform()
    : juce::Component("WaveformComponent"),
      util::StateListener<const util::Range<SampleTime>&>(false),
      model_(std::make_unique<WaveformModel>()),
      zoomCursor_(makeZoomCursor()) {
  setName("Waveform");
  setOpaque(true);
  setBufferedToImage(true);
  // A click keeps the focus here: else it would go to a child (a bar's button, a caption), and
  // Return, which starts and stops playback, would click that button instead.
  setWantsKeyboardFocus(true);
  util::StateBroadcaster::instance().addListener<const util::Range<SampleTime>&>(this);
}

Waveform::~Waveform() {
  // Detached before anything is deleted, so that no delivery meets a half-removed set of cursors.
  // Each cursor's destructor takes itself and its caption off this component, so deleteAllChildren
  // meets only the other children and deletes nothing twice.
  subscription_.detach();
  for (auto i = cursors_.rbegin(); i != cursors_.rend(); ++i)
    delete *i;
  cursors_.clear();
  delete timeCursor_;
  timeCursor_ = nullptr;
  deleteAllChildren();
}

void Waveform::init() {
  {
    const juce::ScopedLock sl(lock_);
    // The painter is given a pointer to the model, so a new model needs a new painter within the
    // same hold of the lock. A thumbnail set earlier is carried over.
    model_ = std::make_unique<WaveformModel>();
    model_->width = getWidth();
    juce::AudioThumbnail* thumbnail = painter_ ? painter_->thumbnail() : nullptr;
    const int samplesPerValue = painter_ ? painter_->samplesPerValue() : 1;
    painter_ = std::make_unique<WaveformPainter>(this, model_.get());
    painter_->setThumbnail(thumbnail, samplesPerValue);
  }
  delete timeCursor_;
  timeCursor_ = makeCursor(timeDesc(), this, -1, 0);
  util::StateBroadcaster::instance().addListener<SampleTime>(timeCursor_);
  // The records come last, because their deliveries use the painter and the time cursor made
  // above.
  data::DataListener<WaveformProto>::initialiseLate();
  data::DataListener<util::Mode>::initialiseLate();
  data::DataListener<Viewport>::initialiseLate();
  languageChanged();
}

void Waveform::operator()(const util::Mode& mode) {
  const juce::ScopedLock sl(lock_);
  setMouseCursor(cursorForMode(mode.click(), zoomCursor_));
}

void Waveform::operator()(const WaveformProto& proto) {
  {
    const juce::ScopedLock sl(lock_);
    model_->proto = proto;
    if (timeCursor_)
      timeCursor_->setOptions(proto);
    for (Cursor* cursor : cursors_)
      cursor->setOptions(proto);
  }
  layout();
}

void Waveform::operator()(const Viewport& v) {
  util::Range<SampleTime>::Vector taken;
  bool rangeChanged;
  {
    const juce::ScopedLock sl(lock_);
    // Compared before the new viewport replaces the old one. The zooms are compared as serialised
    // strings because protobuf messages have no equality operator.
    rangeChanged = model_->viewport.zoom().SerializeAsString() != v.zoom().SerializeAsString() ||
                   model_->viewport.loop_points().length() != v.loop_points().length();
    model_->viewport = v;
    const auto selection = audio::getTimeSelection(v.loop_points(), true, false);
    // What is selected in just one of the two: going from 0-100 to 50-150 gives 0-50 and 100-150.
    // These join any ranges still waiting to be repainted.
    const auto changed = util::merge(util::difference(model_->selection, selection),
                                     util::difference(selection, model_->selection));
    model_->dirtyRanges = util::merge(model_->dirtyRanges, changed);
    model_->selection = selection;
    const util::LoopPointList& list = v.loop_points();
    // A length of 0 means there is no track, and so no limits to hold the zoom to.
    if (list.length() != 0)
      constrainZoom(model_->viewport.mutable_zoom(), list.length(), list.sample_rate());
  }
  bool dragging;
  {
    const juce::ScopedLock sl(lock_);
    // Swapping with the empty vector takes the ranges and leaves the model none, so a change is
    // not repainted again at the next delivery.
    taken.swap(model_->dirtyRanges);
    dragging = model_->dragging;
  }
  // The whole view shows another range only when the zoom or the length changed; a moved or
  // toggled loop point repaints its cursor and the ranges whose selection changed.
  if (rangeChanged)
    layout();
  else
    placeChildren();
  // During a drag just the changed ranges are repainted: adjustCursors could give the dragged
  // cursor another loop point, or delete it.
  if (dragging) {
    for (const auto& r : taken)
      repaintRange(r);
  } else {
    // The model holds the same points: no copy of them is needed.
    adjustCursors(v.loop_points(), taken);
  }
}

void Waveform::operator()(const util::Range<SampleTime>& filled) {
  {
    const juce::ScopedLock sl(lock_);
    // Invalidated before the repaint is asked for, so that the paint it causes does not work from
    // the old state.
    if (painter_)
      painter_->invalidate(filled);
  }
  repaintRange(filled);
}

void Waveform::languageChanged() {
  setTooltip(t_TOOLTIP);
  setTitle(gui::tooltipTitle(t_TOOLTIP));
  const CursorTexts texts = CursorTexts::translated();
  if (timeCursor_)
    timeCursor_->languageChanged(texts);
  for (Cursor* cursor : cursors_)
    cursor->languageChanged(texts);
}

void Waveform::resized() {
  {
    const juce::ScopedLock sl(lock_);
    // Set first, because shownLoopPoints, reached through updateCursors, measures against the
    // model's width and not the component's.
    model_->width = getWidth();
  }
  layout();
  // Another width puts the loop points on other columns.
  updateCursors();
}

void Waveform::updateCursors() {
  util::LoopPointList loopPoints;
  {
    const juce::ScopedLock sl(lock_);
    if (model_->dragging)
      return;
    // Copied, so that adjustCursors can work through the list without holding the lock throughout.
    loopPoints = model_->viewport.loop_points();
  }
  adjustCursors(loopPoints, {});
}

Cursor* Waveform::neighbour(const Cursor* cursor, int step) const {
  const juce::ScopedLock sl(lock_);
  // The binary search relies on cursors_ being ordered by loop-point index. The time cursor and a
  // cursor still being made are not in the list and give null, as does a step past either end.
  const auto at = std::lower_bound(cursors_.begin(), cursors_.end(), cursor->index(),
                                   [](const Cursor* c, int index) { return c->index() < index; });
  if (at == cursors_.end() || *at != cursor)
    return nullptr;
  const auto position = (at - cursors_.begin()) + step;
  if (position < 0 || position >= static_cast<std::ptrdiff_t>(cursors_.size()))
    return nullptr;
  return cursors_[static_cast<size_t>(position)];
}

void Waveform::layout() {
  placeChildren();
  repaint();
}

void Waveform::placeChildren() {
  {
    const juce::ScopedLock sl(lock_);
    if (timeCursor_)
      timeCursor_->layout();
    for (Cursor* cursor : cursors_) {
      cursor->layout();
      cursor->layoutCaption();
    }

    if (!commandBar_ || !modeSelector_) {
      // A walk through every component, the cursors among them: not at every layout.
      juce::Component* top = program::PROGRAM ? program::PROGRAM->getTopComponent() : nullptr;
      // When either component has been deleted its pointer reads null, and both are looked up
      // again.
      commandBar_ = top ? gui::findComponent(top, "CommandBar") : nullptr;
      modeSelector_ = top ? gui::findComponent(top, "ModeSelector") : nullptr;
    }
    juce::Component* commandBar = commandBar_.getComponent();
    juce::Component* modeSelector = modeSelector_.getComponent();
    const WaveformProto& proto = model_->proto;
    const int w = getWidth();
    const int h = getHeight();

    if (modeSelector) {
      const int offset = barOffset(5, proto.modes_at_top(), proto);
      modeSelector->setTopLeftPosition(
          proto.modes_at_left() ? 0 : w - modeSelector->getWidth(),
          proto.modes_at_top() ? offset : h - offset - modeSelector->getHeight());
    } else {
      LOG(ERROR) << "No mode selector";
    }

    if (commandBar) {
      int offset = barOffset(-2, proto.command_bar_at_top(), proto);
      // In a shared corner the command bar goes beyond the mode selector: with a selector 30 high
      // and no labels on that side, -2 becomes 33.
      if (modeSelector && proto.modes_at_top() == proto.command_bar_at_top() &&
          proto.modes_at_left() == proto.command_bar_at_left())
        offset += modeSelector->getHeight() + 5;
      commandBar->setTopLeftPosition(
          proto.command_bar_at_left() ? 0 : w - commandBar->getWidth(),
          proto.command_bar_at_top() ? offset : h - offset - commandBar->getHeight());
    } else {
      LOG(ERROR) << "No command bar";
    }
  }
}

void Waveform::paint(juce::Graphics& g) {
  const juce::ScopedLock sl(lock_);
  // The drop hint stands in while there is no track, no painter or no thumbnail. The component is
  // declared opaque, so the background has to be filled before the text is drawn.
  if (model_->viewport.loop_points().length() == 0 || !painter_ || !painter_->thumbnail()) {
    g.fillAll(juce::Colours::white);
    g.setColour(juce::Colours::black);
    g.setFont(14.0f);
    g.drawFittedText(t_DROP_HINT, getLocalBounds(), juce::Justification::centred, 1, 0.7f);
    return;
  }
  painter_->paint(g);
}

void Waveform::paintOverChildren(juce::Graphics&) {
  static std::atomic<bool> logged{false};
  bool track;
  {
    const juce::ScopedLock sl(lock_);
    track = model_->viewport.loop_points().length() != 0 && painter_ && painter_->thumbnail();
  }
  // `track` is tested first, so that painting the drop hint does not use up the single log line.
  if (track && !logged.exchange(true))
    VLOG(1) << "Start-up: first paint of a track";
}

void Waveform::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) {
  // The event is passed by reference and is good only while this call lasts: a listener that needs
  // it later has to copy what it wants.
  broadcast(MouseWheelEvent{event, wheel.deltaX, wheel.deltaY});
}

void Waveform::mouseDoubleClick(const juce::MouseEvent&) {
  if (!openTarget_)
    return;
  // The target is asked for at the double click, and a null answer opens no dialog.
  if (auto* listener = openTarget_())
    gui::dialog::openOneAudioFile(listener);
}

// Repaints the columns of a time range, clipped to the view: -20 to 80 in a view 500 wide becomes
// 0 to 80. A range outside the view, or one that begins and ends on the same column, repaints
// nothing.
void Waveform::repaintRange(const util::Range<SampleTime>& r) {
  int x1, x2;
  {
    const juce::ScopedLock sl(lock_);
    x1 = model_->timeToX(r.begin);
    if (x1 >= getWidth())
      return;
    x2 = model_->timeToX(r.end);
  }
  if (x2 < 0)
    return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, getWidth());
  if (x2 <= x1 || getHeight() == 0)
    return;
  repaint(x1, 0, x2 - x1, getHeight());
}

void Waveform::setSelected(int i, bool selected) {
  // Starts from the record and not from the model: the model's zoom has been constrained, and
  // would be stored along with the flag.
  Viewport viewport = data::DataListener<Viewport>::getDataValue();
  util::LoopPointList* points = viewport.mutable_loop_points();
  if (i < 0 || i >= points->loop_point_size()) {
    LOG(ERROR) << "Bad index " << i << ", " << points->loop_point_size();
    return;
  }
  points->mutable_loop_point(i)->set_selected(selected);
  data::DataListener<Viewport>::setProto(viewport, data::UNDOABLE);
}

void Waveform::setCursorText(int i, const juce::String& text) {
  Viewport viewport = data::DataListener<Viewport>::getDataValue();
  util::LoopPointList* points = viewport.mutable_loop_points();
  const std::string name = util::boundedName(text.toStdString());
  // An unchanged name stores nothing. Ending an edit sends the text once more after the typing has
  // stored it, and without this test that would be a second undo step.
  if (i < 0 || i >= points->loop_point_size() || points->loop_point(i).name() == name)
    return;
  points->mutable_loop_point(i)->set_name(name);
  data::DataListener<Viewport>::setProto(viewport, data::UNDOABLE);
}

// Picks the last loop point of each column in view, plus the nearest one left of the view, whose
// caption may reach into it. With a margin of 7 and a width of 500, points on columns -40, -10,
// 20, 20 and 600 give indices 1 and 3. Points sharing a column are found by comparing neighbours,
// so the list has to be in time order.
std::vector<int> Waveform::shownLoopPoints(const util::LoopPointList& loopPoints) const {
  const juce::ScopedLock sl(lock_);
  const util::Range<SampleTime> r = model_->getTimeRange();
  const bool collapsed = r.end - r.begin <= SMALLEST_TIME_SAMPLES;
  const auto columnOf = [&](int i) {
    return collapsed ? 0 : model_->timeToX(loopPoints.loop_point(i).time());
  };
  // A cursor is as wide as its component; beyond that on either side it cannot show.
  const auto margin = static_cast<int>(defaultDesc().component_width());
  const int width = model_->width;
  std::vector<int> shown;
  int left = -1;  // the last column left of the view
  const int n = loopPoints.loop_point_size();
  int x = n > 0 ? columnOf(0) : 0;
  for (int i = 0; i < n; ++i) {
    const int next = i + 1 < n ? columnOf(i + 1) : 0;
    const bool lastOfColumn = i + 1 == n || next != x;
    if (lastOfColumn) {
      if (x <= -margin) {
        left = i;
      } else if (x < width + margin) {
        // The point left of the view goes in just before the first one in view, which keeps the
        // indices ascending as neighbour's search needs. If none is in view, it is added after the
        // loop.
        if (left >= 0) {
          shown.push_back(left);
          left = -1;
        }
        shown.push_back(i);
      }
    }
    x = next;
  }
  if (left >= 0)
    shown.push_back(left);
  return shown;
}

// Matches cursors to loop points by position: cursor k takes over point shown[k]. With five
// cursors and three points to show, the last two cursors are deleted and the others reused; with
// eight points, three cursors are made.
void Waveform::adjustCursors(const util::LoopPointList& loopPoints,
                             const util::Range<SampleTime>::Vector& changed) {
  const std::vector<int> shown = shownLoopPoints(loopPoints);
  // The cursors kept move to their new loop points first, so that they stay in order while
  // they are laid out.
  while (cursors_.size() > shown.size()) {
    Cursor* last;
    {
      const juce::ScopedLock sl(lock_);
      // Taken off the list under the lock and deleted outside it, so that code going through the
      // list under the lock cannot meet a cursor that is being deleted.
      last = cursors_.back();
      cursors_.pop_back();
    }
    delete last;
  }
  {
    const juce::ScopedLock sl(lock_);
    for (size_t k = 0; k < cursors_.size(); ++k)
      cursors_[k]->setIndex(shown[k]);
  }
  // New cursors show once all of them are laid out: each one moves its predecessor's caption.
  const size_t kept = cursors_.size();
  // Translated once for all the new cursors, which then share the strings.
  const CursorTexts texts = kept < shown.size() ? CursorTexts::translated() : CursorTexts();
  for (size_t k = 0; k < shown.size(); ++k) {
    const int i = shown[k];
    const util::LoopPoint& point = loopPoints.loop_point(i);
    // A name stored before names were bounded shows as far as a name may go.
    const juce::String name = toJuce(util::boundedName(point.name()));
    Cursor* cursor;
    if (k < cursors_.size()) {
      cursor = cursors_[k];
    } else {
      cursor =
          makeCursor(defaultDesc(), this, i, point.time(), name, point.selected(), false, &texts);
      const juce::ScopedLock sl(lock_);
      cursors_.push_back(cursor);
    }
    // Needed for new cursors too: when makeCursor set the time, the cursor was not yet in
    // cursors_, so neighbour found no predecessor. Now the caption before it is cut to the room
    // that is left.
    cursor->setTime(point.time());
    cursor->caption()->button()->setToggleState(point.selected(), juce::dontSendNotification);
    // Measuring a caption's text is the dear part: only for a caption that shows another.
    if (cursor->caption()->getText() != (name.isEmpty() ? juce::String("---") : name))
      cursor->setCaption(name);
  }
  for (size_t k = kept; k < cursors_.size(); ++k) {
    // The next cursor is in the list by now, so the caption gets its final width before attach
    // shows it.
    cursors_[k]->layoutCaption();
    cursors_[k]->attach();
  }
  for (const auto& r : changed)
    repaintRange(r);
}

void Waveform::setThumbnail(juce::AudioThumbnail* thumbnail, int samplesPerValue) {
  {
    const juce::ScopedLock sl(lock_);
    // The painter exists from init on; a thumbnail that comes earlier is logged and not kept.
    if (!painter_) {
      LOG(ERROR) << "No painter for the thumbnail";
      return;
    }
    painter_->setThumbnail(thumbnail, samplesPerValue);
  }
  repaint();
}

void Waveform::setOpenTarget(OpenTarget target) { openTarget_ = std::move(target); }

}  // namespace waveform
}  // namespace widget
}  // namespace orv
