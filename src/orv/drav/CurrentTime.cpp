/*
 * Positions come in through `setTime` and stored Viewport values through `setViewport`; from there
 * `jumpToTime` moves the player and the fill, and `zoomToTime` pages the stored zoom. Members are
 * read and changed under `instance_->lock_`, and what follows from them is carried out in locals
 * after the lock is let go. `requestedTime_` ties the jumps to the fill thread: a value of 0 or
 * more is a jump still to be made, -1 is none. Changes to the view or the selection go to the
 * stored record rather than to `viewport_`, which takes a new value only in `setViewport`.
 */
#include "orv/drav/CurrentTime.h"

#include <cmath>
#include <cstdlib>

#include "orv/audio/source/Player.h"
#include "orv/audio/source/Selection.h"
#include "orv/audio/util/BufferFiller.h"
#include "orv/data/Opener.h"
#include "orv/drav/CurrentFile.h"
#include "orv/drav/Instance.h"
#include "orv/program/JuceModel.h"
#include "orv/util/ModelProperties.h"
#include "orv/util/range/LoopPointSelection.h"

namespace orv {
namespace drav {
namespace {

// The view pages once the cursor passes this share of its width, putting the cursor this far
// from its left edge.
constexpr double PAGE_AT = 0.8;
constexpr double PAGE_MARGIN = 0.05;
// How close to a loop point counts as close, in seconds.
constexpr double CLOSE_SECONDS = 0.05;

// A missing player counts as not playing, so callers need no check of their own before asking.
bool isPlaying(const Instance* instance) {
  return instance->player_ && instance->player_->state() == audio::transport::RUNNING;
}

}  // namespace

CurrentTime::CurrentTime(Instance* instance)
    : util::StateListener<SampleTime>(false),
      util::StateListener<audio::transport::State>(true),
      instance_(instance) {
  // The position arrives from the "timer" thread: subscribe once every member exists.
  util::StateBroadcaster::instance().addListener<SampleTime>(this);
}

CurrentTime::~CurrentTime() = default;

SampleTime CurrentTime::requestedTime() const {
  const juce::ScopedLock sl(instance_->lock_);
  return requestedTime_;
}

util::Range<SampleTime>::Vector CurrentTime::timeSelection() const {
  const juce::ScopedLock sl(instance_->lock_);
  return timeSelection_;
}

SampleTime CurrentTime::time() const {
  const juce::ScopedLock sl(instance_->lock_);
  return time_;
}

// While a jump is pending the player still sounds the old place, so the jump's target in `time_`
// is the answer. The lock is let go before the player is asked for its position.
SampleTime CurrentTime::heard() const {
  {
    const juce::ScopedLock sl(instance_->lock_);
    if (requestedTime_ >= 0 || !isPlaying(instance_))
      return time_;
  }
  return instance_->player_->heardPosition();
}

void CurrentTime::setNextSegment(int segment) {
  const juce::ScopedLock sl(instance_->lock_);
  nextSegment_ = segment;
}

int CurrentTime::nextSegment() const {
  const juce::ScopedLock sl(instance_->lock_);
  return nextSegment_;
}

// Sets the time at once, then either moves the player itself or leaves the move to the fill thread
// by keeping `requestedTime_` set.
void CurrentTime::jumpToTime(SampleTime t) {
  if (instance_->currentFile_ && instance_->currentFile_->isEmpty())
    return;
  bool wait = false;
  {
    const juce::ScopedLock sl(instance_->lock_);
    // A target outside the selection is dropped, not moved to the nearest range. With ranges 0 to
    // 1000 and 5000 to 6000, a jump to 1000 does nothing, as the end is exclusive, while one to
    // 5000 goes ahead.
    if (!timeSelection_.empty()) {
      bool inside = false;
      for (const auto& range : timeSelection_)
        inside = inside || (range.begin <= t && t < range.end);
      if (!inside)
        return;
    }
    requestedTime_ = time_ = t;
    if (instance_->bufferFiller_) {
      auto& buffer = instance_->bufferFiller_->reader();
      // The target and the samples after it must be in memory: for a jump to 50000 that is 50000
      // to 60000. If they are not, filling is moved to the target, with the buffer's lock taken
      // inside the instance's; keep that order elsewhere.
      if (!buffer.hasFilled({t, t + JUMP_WINDOW})) {
        const juce::ScopedLock bl(buffer.lock());
        buffer.setPosition(std::clamp<SampleTime>(t, 0, buffer.length()));
        // Only a playing track waits for the fill. A stopped one takes its new read position right
        // away, even though the data is still to come.
        wait = isPlaying(instance_);
      }
    }
    if (!wait)
      requestedTime_ = -1;
  }
  // A jump while playing into a part not yet in memory is made by the fill thread.
  if (!wait && instance_->player_)
    instance_->player_->selection()->setNextReadPosition(t);
  // The view pages to the target even while the jump itself waits.
  zoomToTime(t);
}

// Unlike `jumpToTime` this neither checks the selection nor sets the read position, so the sound
// is not disturbed. Clearing `requestedTime_` withdraws a pending request, such as the 0 left by
// `reset`, which would otherwise pull the player away from where it is.
void CurrentTime::followPlayer() {
  if (!instance_->player_)
    return;
  const SampleTime t = instance_->player_->heardPosition();
  {
    const juce::ScopedLock sl(instance_->lock_);
    requestedTime_ = -1;
    time_ = t;
    if (instance_->bufferFiller_) {
      auto& buffer = instance_->bufferFiller_->reader();
      if (!buffer.hasFilled({t, t + JUMP_WINDOW})) {
        const juce::ScopedLock bl(buffer.lock());
        buffer.setPosition(std::clamp<SampleTime>(t, 0, buffer.length()));
      }
    }
  }
  zoomToTime(t);
}

// The requested 0 stays pending, since `setTime` doesn't touch it; a later `jumpToTime` or
// `followPlayer` replaces it. The lock is released before `setTime`, which may set a model
// property.
void CurrentTime::reset() {
  {
    const juce::ScopedLock sl(instance_->lock_);
    requestedTime_ = 0;
  }
  setTime(0);
}

// Hands `change` the stored message itself and returns its result. It is false without calling
// `change` when no record is bound or the record can't be opened. Call it without the instance's
// lock.
template <typename Change>
bool CurrentTime::changeStoredViewport(Change change) {
  data::Data* record = data::DataListener<widget::waveform::Viewport>::untyped().data();
  if (!record)
    return false;
  // Only the fields changed here are written: the stored record may be younger than the copy.
  const data::Opener<widget::waveform::Viewport> opener(record, data::NOT_UNDOABLE);
  if (!opener.get())
    return false;
  return change(opener.get());
}

void CurrentTime::setTime(SampleTime t) {
  int segment = -1;
  bool page = false;
  {
    const juce::ScopedLock sl(instance_->lock_);
    time_ = t;
    // The next segment is used once: it is cleared under the lock as soon as the position enters
    // it, so later positions in the same segment don't store the selection again.
    if (nextSegment_ >= 0 && audio::segmentAt(viewport_.loop_points(), t) == nextSegment_) {
      segment = nextSegment_;
      nextSegment_ = -1;
    }
    // Paging is needed only when the selection is wider than the view or sticks out of it, which
    // `setViewport` records as a ratio above 1. A selection that fits stays in sight without it.
    page = followCursor_ && selectionRatio_ > 1.0 && isPlaying(instance_);
  }
  checkTimeIsCloseToLoopPoint();
  if (segment >= 0) {
    changeStoredViewport([segment](widget::waveform::Viewport* stored) {
      auto* points = stored->mutable_loop_points()->mutable_loop_point();
      for (int i = 0; i < points->size(); ++i)
        points->Mutable(i)->set_selected(i == segment);
      return true;
    });
  }
  if (page)
    zoomToTime(t);
}

// Works on copies of the zoom and the length, so that the lock is free when the record is changed.
// A view or track without width is left alone.
void CurrentTime::zoomToTime(SampleTime t) {
  widget::waveform::Zoom zoom;
  SampleTime length;
  {
    const juce::ScopedLock sl(instance_->lock_);
    zoom = viewport_.zoom();
    length = length_;
  }
  const SampleTime begin = zoom.begin();
  const SampleTime end = zoom.has_end() ? zoom.end() : length;
  const SampleTime width = end - begin;
  if (width <= 0 || length <= 0)
    return;
  if (begin <= t && t <= begin + static_cast<SampleTime>(std::floor(width * PAGE_AT)))
    return;
  // The width is kept, so paging never changes the magnification. With a view of 0 to 1000, a time
  // of 800 leaves it alone and 801 moves it to 751 to 1751. In a track of 1700 samples that would
  // pass the end, so the view becomes 700 to 1700. The start is limited to 0 last, which wins when
  // the view is wider than the track.
  SampleTime newBegin = t - static_cast<SampleTime>(std::floor(width * PAGE_MARGIN));
  if (newBegin + width > length)
    newBegin = length - width;
  if (newBegin < 0)
    newBegin = 0;
  const SampleTime newEnd = newBegin + width;
  changeStoredViewport([newBegin, newEnd](widget::waveform::Viewport* stored) {
    stored->mutable_zoom()->set_begin(newBegin);
    stored->mutable_zoom()->set_end(newEnd);
    return true;
  });
  checkTimeIsCloseToLoopPoint();
}

void CurrentTime::checkTimeIsCloseToLoopPoint() {
  bool close = false;
  {
    const juce::ScopedLock sl(instance_->lock_);
    const util::LoopPointList& list = viewport_.loop_points();
    if (list.loop_point_size()) {
      // At 44100 samples a second this is 2205 samples to either side of the point.
      const SampleTime threshold = static_cast<SampleTime>(list.sample_rate() * CLOSE_SECONDS);
      for (const auto& point : list.loop_point())
        close = close || std::llabs(time_ - point.time()) <= threshold;
      close = close || std::llabs(time_ - list.length()) <= threshold;
    }
    // The property is set only when the answer changes, as this runs for each position that
    // arrives.
    if (close == closeToLoopPoint_)
      return;
    closeToLoopPoint_ = close;
  }
  util::setModelProperty(util::property::TIME_IS_CLOSE_TO_LOOP_POINT, close);
}

// Takes over the delivered view, moves the time if it no longer lies in the selection, then works
// out the model's zoom properties and the ratio that `setTime` uses for paging.
void CurrentTime::setViewport(const widget::waveform::Viewport& vp) {
  bool jump = false;
  SampleTime target = 0;
  // While playing, the player's position counts: the time may not have caught up with it yet
  // (a track that starts playing as it opens is still at the time it was reset to).
  const SampleTime played =
      isPlaying(instance_) ? instance_->player_->selection()->getNextReadPosition() : -1;
  {
    const juce::ScopedLock sl(instance_->lock_);
    const SampleTime now = played >= 0 ? played : time_;
    viewport_.CopyFrom(vp);
    length_ = vp.loop_points().length();
    // Without a length there is no selection to keep to, so the position goes to 0.
    if (!vp.loop_points().has_length()) {
      timeSelection_.clear();
      jump = true;
    } else {
      timeSelection_ = audio::getTimeSelection(vp.loop_points(), true, false);
      if (timeSelection_.empty()) {
        jump = true;
      } else {
        // Finds the first range that ends after the current position, which relies on the ranges
        // being in order. With 1000 to 2000 and 5000 to 6000, a position of 1500 stays, while 3000
        // in the gap and 7000 past the end both go to 1000.
        const util::Range<SampleTime>* holding = nullptr;
        for (const auto& range : timeSelection_) {
          if (range.end > now) {
            holding = &range;
            break;
          }
        }
        // In a gap or after every range: to the start of the selection.
        if (!holding || holding->begin > now) {
          jump = true;
          target = timeSelection_.front().begin;
        }
      }
    }
  }
  if (jump)
    jumpToTime(target);
  checkTimeIsCloseToLoopPoint();

  const auto& list = vp.loop_points();
  const auto& zoom = vp.zoom();
  util::setModelProperty(util::property::ZOOMED_OUT,
                         zoom.begin() == 0 && zoom.end() == list.length());

  // The extent runs from the first selected point to the point after the last selected one,
  // counting unselected segments in between. With points at 0, 1000, 2000 and 3000, selecting the
  // second and third gives 1000 to 3000. With none selected it is the whole track.
  SampleTime extentBegin = 0, extentEnd = list.length();
  int firstSelected = -1, lastSelected = -1;
  for (int i = 0; i < list.loop_point_size(); ++i) {
    if (list.loop_point(i).selected()) {
      if (firstSelected < 0)
        firstSelected = i;
      lastSelected = i;
    }
  }
  if (firstSelected >= 0) {
    extentBegin = list.loop_point(firstSelected).time();
    extentEnd = lastSelected + 1 < list.loop_point_size() ? list.loop_point(lastSelected + 1).time()
                                                          : list.length();
  }
  const SampleTime zoomEnd = zoom.has_end() ? zoom.end() : list.length();
  double ratio;
  bool cantZoom;
  // A selection partly out of view can be zoomed to whatever its size, and 2.0 puts the ratio
  // above the 1.0 that `setTime` tests.
  if (extentBegin < zoom.begin() || extentEnd > zoomEnd) {
    ratio = 2.0;
    cantZoom = false;
  } else {
    const double width = static_cast<double>(zoomEnd - zoom.begin());
    ratio = width > 0 ? static_cast<double>(extentEnd - extentBegin) / width : 2.0;
    // A selection filling at least 0.7 of the view is shown well enough already: 2000 samples in a
    // view of 2500 give 0.8 and disable the command, in a view of 4000 they give 0.5 and leave it
    // enabled.
    cantZoom = 0.7 <= ratio && ratio <= 1.0;
  }
  {
    const juce::ScopedLock sl(instance_->lock_);
    selectionRatio_ = ratio;
  }
  util::setModelProperty(util::property::CANT_ZOOM_TO_SELECTION, cantZoom);
}

void CurrentTime::operator()(const GuiSettings& settings) {
  const juce::ScopedLock sl(instance_->lock_);
  followCursor_ = settings.follow_cursor();
}

void CurrentTime::operator()(audio::transport::State state) {
  if (state == audio::transport::STOPPED) {
    {
      // A stop drops the segment that was to come next, so a later start doesn't change the
      // selection.
      const juce::ScopedLock sl(instance_->lock_);
      nextSegment_ = -1;
    }
    // Where a pause leaves the track is where it reopens, whatever ends the program.
    if (instance_->currentFile_)
      instance_->currentFile_->storeStoppedTime();
  }
  util::updateModelAsync();
}

void CurrentTime::operator()(SampleTime t) { setTime(t); }

void CurrentTime::operator()(const widget::waveform::Viewport& viewport) { setViewport(viewport); }

}  // namespace drav
}  // namespace orv
