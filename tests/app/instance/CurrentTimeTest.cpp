// The current time on the real instance: what a jump means, the paging of the view, the
// properties it sets, the segment that LOOP_NEXT_SEGMENT selects, and its locks under load.

#include <google/protobuf/text_format.h>

#include "orv/audio/source/Player.h"
#include "orv/audio/source/Selection.h"
#include "orv/audio/util/BufferFiller.h"
#include "orv/gui/Panel.h"
#include "orv/program/JuceModelImpl.h"
#include "support/app/InstanceFixture.h"

namespace orv {
namespace test {
namespace {

using widget::waveform::Viewport;

class CurrentTimeTest : public InstanceTest {
 protected:
  // A 2-second track (88200 samples) open, with the "timer" looper stopped so that only the
  // test moves the time.
  void SetUp() override {
    InstanceTest::SetUp();
    start();
    program::MODEL->impl()->threads().at("timer")->stop();
    file_ = track("time.wav", 2.0);
    open(file_);
  }

  drav::CurrentTime* time() const { return instance()->currentTime_.get(); }

  // Stores the view (loop point times, the selected ones, the zoom) and waits for its delivery.
  void view(const std::vector<int64_t>& points, const std::vector<int>& selected, int64_t begin,
            int64_t end) {
    auto viewport = stored<Viewport>(file_);
    auto* list = viewport.mutable_loop_points();
    list->clear_loop_point();
    for (size_t i = 0; i < points.size(); ++i) {
      auto* point = list->add_loop_point();
      point->set_time(points[i]);
      point->set_selected(std::find(selected.begin(), selected.end(), static_cast<int>(i)) !=
                          selected.end());
    }
    viewport.mutable_zoom()->set_begin(begin);
    viewport.mutable_zoom()->set_end(end);
    instance()->setProto(viewport, data::NOT_UNDOABLE);
    settle();
  }

  Viewport viewport() const { return stored<Viewport>(file_); }
  bool property(const char* name) const { return program::MODEL->getProperty(name); }

  juce::File file_;
};

TEST_F(CurrentTimeTest, JumpsStayInsideTheSelection) {
  view({0, 44100}, {1}, 0, 88200);
  time()->jumpToTime(50000);
  EXPECT_EQ(time()->time(), 50000);
  time()->jumpToTime(1000);  // segment 0 is not selected
  EXPECT_EQ(time()->time(), 50000);

  view({0, 44100}, {}, 0, 88200);  // nothing selected: the whole track
  time()->jumpToTime(1000);
  EXPECT_EQ(time()->time(), 1000);
  EXPECT_EQ(time()->requestedTime(), -1);
  EXPECT_EQ(instance()->player_->selection()->getNextReadPosition(), 1000);

  // Selecting a segment the time is not in moves the time to its start.
  view({0, 44100}, {1}, 0, 88200);
  EXPECT_EQ(time()->time(), 44100);

  current()->setVirtualFile(data::noData(), true);
  settle();
  time()->jumpToTime(2000);
  EXPECT_NE(time()->time(), 2000);
}

TEST_F(CurrentTimeTest, JumpWhilePlayingIntoWhatIsNotReadWaitsForTheFillThread) {
  instance()->fillerThread_->stopThread(10000);
  auto& buffer = instance()->bufferFiller_->reader();
  buffer.reset();
  instance()->player_->setState(audio::transport::RUNNING);
  time()->jumpToTime(60000);
  EXPECT_EQ(time()->requestedTime(), 60000);
  EXPECT_EQ(buffer.position(), 60000);

  instance()->player_->setState(audio::transport::STOPPED);
  time()->jumpToTime(30000);
  EXPECT_EQ(time()->requestedTime(), -1);
  EXPECT_EQ(time()->time(), 30000);
}

TEST_F(CurrentTimeTest, CloseToALoopPointIsWithin50Milliseconds) {
  const struct {
    std::vector<int64_t> points;
    int64_t time;
    bool close;
  } cases[] = {
      {{0, 44100}, 44100 + 2205, true},
      {{0, 44100}, 44100 - 2206, false},
      {{0, 44100}, 88200 - 2205, true},
      {{0, 44100}, 20000, false},
      {{}, 88200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    view(c.points, {}, 0, 88200);
    time()->setTime(c.time);
    EXPECT_EQ(property("time_is_close_to_loop_point"), c.close);
  }
}

// The view pages once the position passes 80 % of it, putting the position 5 % from its left
// edge, within the track.
TEST_F(CurrentTimeTest, ViewFollowsThePosition) {
  const struct {
    int64_t begin, end, time, newBegin, newEnd;
  } cases[] = {
      {0, 44100, 30000, 0, 44100},      // inside the first 80 %
      {0, 44100, 40000, 37795, 81895},  // paged
      {0, 44100, 80000, 44100, 88200},  // held at the end
      {44100, 88200, 1000, 0, 44100},   // held at the start
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    view({0}, {}, c.begin, c.end);
    time()->jumpToTime(c.time);
    EXPECT_EQ(viewport().zoom().begin(), c.newBegin);
    EXPECT_EQ(viewport().zoom().end(), c.newEnd);
  }
  // While playing, the view follows only a selection wider than the view.
  instance()->player_->setState(audio::transport::RUNNING);
  view({0, 20000}, {0}, 0, 44100);
  time()->setTime(19000);
  EXPECT_EQ(viewport().zoom().begin(), 0);
  EXPECT_TRUE(property("cant_zoom_to_selection") == false);
  view({0}, {0}, 0, 44100);
  time()->setTime(40000);
  EXPECT_EQ(viewport().zoom().begin(), 37795);
  EXPECT_FALSE(property("zoomed_out"));
}

// Paging writes only the zoom: a loop point stored meanwhile, not yet delivered, stays.
TEST_F(CurrentTimeTest, PagingKeepsALoopPointAddedMeanwhile) {
  view({0}, {}, 0, 44100);
  auto added = viewport();
  added.mutable_loop_points()->add_loop_point()->set_time(30000);
  instance()->setProto(added, data::NOT_UNDOABLE);  // not delivered yet: no pumping
  time()->zoomToTime(40000);
  EXPECT_EQ(viewport().loop_points().loop_point_size(), 2);
  EXPECT_EQ(viewport().zoom().begin(), 37795);
}

TEST_F(CurrentTimeTest, NextSegmentIsSelectedOnEntryUnlessPlaybackStops) {
  view({0, 30000, 60000}, {0, 1, 2}, 0, 88200);
  time()->setNextSegment(2);
  time()->setTime(20000);
  EXPECT_EQ(time()->nextSegment(), 2);
  time()->setTime(61000);
  EXPECT_EQ(time()->nextSegment(), -1);
  const auto selected = viewport().loop_points();
  EXPECT_FALSE(selected.loop_point(0).selected());
  EXPECT_FALSE(selected.loop_point(1).selected());
  EXPECT_TRUE(selected.loop_point(2).selected());

  time()->setNextSegment(1);
  instance()->player_->setState(audio::transport::RUNNING);
  instance()->player_->setState(audio::transport::STOPPED);
  EXPECT_EQ(time()->nextSegment(), -1);
}

// Positions crossing a loop point, each changing a property that a component depends on, while
// the view is delivered again and again: the position's thread and the delivery never wait for
// each other. A deadlock stops the positions; a slow build (a sanitizer's, on a busy machine)
// only slows them, so the test gives up only once no position has gone through for 10 s.
TEST_F(CurrentTimeTest, PositionsAndDeliveriesNeverDeadlock) {
  gui::Panel panel("panel", gui::OrientationProto::VERTICAL, false, false);
  program::MODEL->add(&panel, {"time_is_close_to_loop_point"});
  view({0, 44100}, {}, 0, 88200);
  std::atomic<bool> done{false};
  std::atomic<int> steps{0};
  std::thread positions([&] {
    for (int i = 0; i < 1000; ++i) {
      time()->setTime(i % 2 ? 44100 : 20000);
      ++steps;
      juce::Thread::sleep(1);
    }
    done = true;
  });
  auto viewport = stored<Viewport>(file_);
  int seen = -1;
  auto lastStep = juce::Time::getMillisecondCounter();
  while (!done && juce::Time::getMillisecondCounter() - lastStep < 10000) {
    viewport.mutable_zoom()->set_begin(viewport.zoom().begin() ? 0 : 100);
    instance()->setProto(viewport, data::NOT_UNDOABLE);
    pumpMessages(2);
    if (steps.load() != seen) {
      seen = steps.load();
      lastStep = juce::Time::getMillisecondCounter();
    }
  }
  const bool finished = done.load();
  if (!finished)
    positions.detach();  // deadlocked: the process cannot go on cleanly
  else
    positions.join();
  ASSERT_TRUE(finished);
}

}  // namespace
}  // namespace test
}  // namespace orv
