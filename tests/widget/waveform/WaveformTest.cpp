// The waveform component in a real window: its cursors following the track's loop points, the
// button bars over its corners, the mouse cursor of each click mode, the wheel, the drop hint,
// the thumbnail in its selection colours, and dropped files.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "WaveformFixture.h"
#include "orv/app/AppSettings.pb.h"
#include "orv/data/Copy.h"
#include "orv/gui/Color.h"
#include "orv/translation/TranslationTables.h"
#include "orv/util/file/VirtualFile.h"

namespace orv {
namespace widget {
namespace waveform {
namespace {

TEST_F(WaveformTest, cursorsFollowTheLoopPoints) {
  std::vector<Point> twelve;
  for (int i = 0; i < 12; ++i)
    twelve.push_back({i * 4.0, i % 2 == 1, "p"});
  show(twelve);
  ASSERT_EQ(waveform_->cursors().size(), 12u);

  show({{0, false, "Intro"}, {10, true, "Verse"}, {30, false, ""}});
  ASSERT_EQ(waveform_->cursors().size(), 3u);
  const struct {
    const char* caption;
    bool selected;
    SampleTime time;
  } expected[] = {{"Intro", false, 0}, {"Verse", true, seconds(10)}, {"---", false, seconds(30)}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cursor(i)->index(), static_cast<int>(i));
    EXPECT_EQ(cursor(i)->getTime(), expected[i].time);
    EXPECT_EQ(cursor(i)->caption()->getText(), juce::String(expected[i].caption));
    EXPECT_EQ(cursor(i)->caption()->button()->getToggleState(), expected[i].selected);
    EXPECT_EQ(cursor(i)->getParentComponent(), waveform_.get());
    EXPECT_EQ(cursor(i)->caption()->getParentComponent(), waveform_.get());
  }
  // The three loop-point cursors, their captions and the playback time cursor; the nine
  // removed cursors and their captions are gone.
  int cursors = 0, captions = 0;
  for (auto* child : waveform_->getChildren()) {
    cursors += dynamic_cast<Cursor*>(child) != nullptr;
    captions += dynamic_cast<OutlinedCursorLabel*>(child) != nullptr;
  }
  EXPECT_EQ(cursors, 4);
  EXPECT_EQ(captions, 3);
}

// However long the list, a cursor goes only to the last loop point of each column in view (and
// to the last one left of it); a drag moves one of them as with a short list.
TEST_F(WaveformTest, manyLoopPointsGetACursorPerColumnInViewAtMost) {
  const int n = 20000;
  const double length = 60;
  Viewport viewport;
  util::LoopPointList* list = viewport.mutable_loop_points();
  list->set_length(seconds(length));
  list->set_sample_rate(RATE);
  for (int i = 0; i < n; ++i)
    list->add_loop_point()->set_time(seconds(length) * i / n);
  const auto expectColumns = [&](const char* view) {
    SCOPED_TRACE(view);
    const auto& cursors = waveform_->cursors();
    ASSERT_FALSE(cursors.empty());
    EXPECT_LE(cursors.size(), static_cast<size_t>(WIDTH + 2 * 9 + 1));
    const WaveformModel& model = *waveform_->model();
    for (size_t k = 0; k < cursors.size(); ++k) {
      const int i = cursors[k]->index();
      const int x = model.timeToX(list->loop_point(i).time());
      EXPECT_EQ(cursors[k]->getTime(), list->loop_point(i).time());
      if (i + 1 < n) {
        EXPECT_NE(model.timeToX(list->loop_point(i + 1).time()), x) << i;
      }
      if (k > 0) {
        EXPECT_LT(cursors[k - 1]->index(), i);
      }
      EXPECT_LT(x, WIDTH + 9);
      EXPECT_TRUE(x > -9 || k == 0) << i;
    }
    // Besides them only the playback time cursor.
    size_t cursorChildren = 0, captionChildren = 0;
    for (auto* child : waveform_->getChildren()) {
      cursorChildren += dynamic_cast<Cursor*>(child) != nullptr;
      captionChildren += dynamic_cast<OutlinedCursorLabel*>(child) != nullptr;
    }
    EXPECT_EQ(cursorChildren, cursors.size() + 1);
    EXPECT_EQ(captionChildren, cursors.size());
  };

  data::setProto(viewport, track_, data::NOT_UNDOABLE);
  deliver();
  expectColumns("whole track");
  EXPECT_EQ(waveform_->cursors().back()->index(), n - 1);

  // Ten seconds from 20 s: 10 s / 60 s of the list, about 4 points a column.
  viewport.mutable_zoom()->set_begin(seconds(20));
  viewport.mutable_zoom()->set_end(seconds(30));
  data::setProto(viewport, track_, data::NOT_UNDOABLE);
  deliver();
  expectColumns("ten seconds");
  EXPECT_LT(waveform_->cursors().front()->getX(), 0);

  Cursor* dragged = waveform_->cursors()[WIDTH / 8];
  const int index = dragged->index();
  const SampleTime to = list->loop_point(index).time() + 10;
  ASSERT_TRUE(dragged->setDragTime(to));
  EXPECT_EQ(dragged->getTime(), to);
  EXPECT_EQ(dragged->index(), index);
}

// A record beyond the limits of a record file is set aside like an unparsable one, and the
// track opens without its loop points.
TEST_F(WaveformTest, aLoopPointListOverTheLimitIsSetAsideAndTheTrackOpens) {
  util::file::VirtualFile many;
  many.set_type(util::file::VirtualFile::MUSIC);
  many.add_path("many.wav");
  const juce::File record =
      util::file::getShadowDirectory(many).getChildFile("orv.widget.waveform.Viewport");
  ASSERT_TRUE(record.getParentDirectory().createDirectory());
  {
    std::string text = "loop_points {\n";
    for (int i = 0; i <= copy::MAX_LIST_SIZE; ++i)
      text += "  loop_point { time: " + std::to_string(i * 10) + " }\n";
    text += "  length: " + std::to_string((copy::MAX_LIST_SIZE + 1) * 10) +
            "\n  sample_rate: 44100\n}\n";
    ASSERT_TRUE(record.replaceWithText(text));
  }
  data::fileBroadcaster().broadcast(many);
  deliver();

  EXPECT_EQ(data::getProto<Viewport>(many).loop_points().loop_point_size(), 0);
  EXPECT_TRUE(waveform_->cursors().empty());
  EXPECT_FALSE(record.exists());
  EXPECT_EQ(record.getParentDirectory()
                .findChildFiles(juce::File::findFiles, false, record.getFileName() + ".corrupt-*")
                .size(),
            1);
  const auto errors = log_.messages(google::GLOG_ERROR);
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
    return line.find("orv.util.LoopPointList.loop_point has 100001 entries") != std::string::npos;
  }));
}

TEST_F(WaveformTest, cursorsArePlacedWithTheWidthAfterAResize) {
  show({{0, false, "a"}, {30, false, "b"}}, 60);
  EXPECT_EQ(cursor(1)->getX(), WIDTH / 2 - 4);
  EXPECT_EQ(cursor(1)->getHeight(), HEIGHT);
  waveform_->setSize(400, 100);
  EXPECT_EQ(cursor(1)->getX(), 200 - 4);
  EXPECT_EQ(cursor(1)->getHeight(), 100);
  EXPECT_EQ(waveform_->timeCursor()->getHeight(), 100);
}

// Where the waveform's times, labels and corner controls are asked to go, and where the two
// controls land.
enum Edge { TOP, BOTTOM };
enum Side { LEFT, RIGHT };
struct Corner {
  Side side;
  Edge edge;
};
struct CornerCase {
  const char* what;
  Edge times, labels;
  Corner modesAt, barAt;
  juce::Point<int> modes, bar;
};

TEST_F(WaveformTest, barsSitOverTheCornersClearOfTimesAndLabels) {
  using Case = CornerCase;
  const int mh = 30, mw = 120, bh = 24, bw = 200;
  const Case cases[] = {
      {"everything at the top left", TOP, TOP, {LEFT, TOP}, {LEFT, TOP}, {0, 36}, {0, 29 + mh + 5}},
      {"times at the top, labels at the bottom",
       TOP,
       BOTTOM,
       {LEFT, TOP},
       {LEFT, TOP},
       {0, 14},
       {0, 7 + mh + 5}},
      {"neither times nor labels at the top",
       BOTTOM,
       BOTTOM,
       {LEFT, TOP},
       {LEFT, TOP},
       {0, 5},
       {0, -2 + mh + 5}},
      {"modes top right, bar bottom left",
       BOTTOM,
       TOP,
       {RIGHT, TOP},
       {LEFT, BOTTOM},
       {WIDTH - mw, 27},
       {0, HEIGHT - 7 - bh}},
      {"both at the bottom right",
       BOTTOM,
       TOP,
       {RIGHT, BOTTOM},
       {RIGHT, BOTTOM},
       {WIDTH - mw, HEIGHT - 14 - mh},
       {WIDTH - bw, HEIGHT - (7 + mh + 5) - bh}},
      {"same side, other corners",
       BOTTOM,
       BOTTOM,
       {LEFT, TOP},
       {LEFT, BOTTOM},
       {0, 5},
       {0, HEIGHT - 29 - bh}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setOptions([&c](WaveformProto* p) {
      p->set_show_times_at_top(c.times == TOP);
      p->set_show_labels_at_top(c.labels == TOP);
      p->set_modes_at_left(c.modesAt.side == LEFT);
      p->set_modes_at_top(c.modesAt.edge == TOP);
      p->set_command_bar_at_left(c.barAt.side == LEFT);
      p->set_command_bar_at_top(c.barAt.edge == TOP);
    });
    EXPECT_EQ(modeSelector_->getPosition(), c.modes);
    EXPECT_EQ(commandBar_->getPosition(), c.bar);
    EXPECT_EQ(modeSelector_->getBounds().getWidth(), mw);
    EXPECT_EQ(commandBar_->getBounds().getHeight(), bh);
  }
  EXPECT_TRUE(log_.messages(google::GLOG_ERROR).empty());
}

TEST_F(WaveformTest, aMissingBarIsLoggedAndTheOtherStillPlaced) {
  delete commandBar_;
  setOptions([](WaveformProto* p) { p->set_show_times_at_top(true); });
  EXPECT_EQ(modeSelector_->getY(), 36);
  EXPECT_TRUE(log_.contains(google::GLOG_ERROR, "No command bar"));
  EXPECT_FALSE(log_.contains(google::GLOG_ERROR, "No mode selector"));
}

TEST_F(WaveformTest, namesAndSelectionsAreStoredOnlyWhenTheyChange) {
  show({{0, false, "Intro"}, {10, false, "Verse"}});
  waveform_->setCursorText(1, "Verse");
  waveform_->setCursorText(2, "Nowhere");
  EXPECT_FALSE(canUndo());
  EXPECT_TRUE(log_.messages(google::GLOG_ERROR).empty());

  waveform_->setSelected(3, true);
  EXPECT_TRUE(log_.contains(google::GLOG_ERROR, "Bad index 3, 2"));
  EXPECT_FALSE(canUndo());

  waveform_->setCursorText(1, "Chorus");
  waveform_->setSelected(0, true);
  EXPECT_EQ(stored().loop_points().loop_point(1).name(), "Chorus");
  EXPECT_TRUE(stored().loop_points().loop_point(0).selected());
  util::undo();
  util::undo();
  EXPECT_EQ(stored().loop_points().loop_point(1).name(), "Verse");
  EXPECT_FALSE(canUndo());
}

TEST_F(WaveformTest, eachClickModeHasItsMouseCursor) {
  const struct {
    util::Mode::Action click;
    juce::MouseCursor cursor;
  } cases[] = {
      {util::Mode::NONE, juce::MouseCursor::NormalCursor},
      {util::Mode::DRAG, juce::MouseCursor::DraggingHandCursor},
      {util::Mode::DRAW_LOOP_POINTS, juce::MouseCursor::IBeamCursor},
      {util::Mode::SET_TIME, juce::MouseCursor::PointingHandCursor},
      {util::Mode::TOGGLE_SELECTION, juce::MouseCursor::CrosshairCursor},
      {util::Mode::ZOOM_IN, waveform_->zoomCursor()},
      {util::Mode::ZOOM_OUT, juce::MouseCursor::UpDownLeftRightResizeCursor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.click);
    util::Mode mode;
    mode.set_click(c.click);
    data::setProto(mode, data::global(), data::NOT_UNDOABLE);
    deliver();
    EXPECT_TRUE(waveform_->getMouseCursor() == c.cursor);
  }
  EXPECT_FALSE(waveform_->zoomCursor() == juce::MouseCursor(juce::MouseCursor::NormalCursor));
}

// Keeps the deltas of the wheel movements broadcast to it.
struct WheelRecorder : util::Listener<const MouseWheelEvent&> {
  ~WheelRecorder() override { detach(); }
  void operator()(const MouseWheelEvent& e) override {
    deltas.push_back({e.deltaX, e.deltaY});
    positions.push_back(e.event.getPosition());
  }
  std::vector<std::pair<float, float>> deltas;
  std::vector<juce::Point<int>> positions;
};

TEST_F(WaveformTest, wheelMovementsAreBroadcast) {
  WheelRecorder recorder;
  waveform_->addListener(&recorder);
  juce::MouseWheelDetails wheel{};
  wheel.deltaX = 0.25f;
  wheel.deltaY = -0.5f;
  window_->peer()->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, {300, 50},
                                    juce::Time::currentTimeMillis(), wheel);
  ASSERT_TRUE(test::pumpUntil([&] { return !recorder.deltas.empty(); }));
  EXPECT_EQ(recorder.deltas.front(), std::make_pair(0.25f, -0.5f));
  EXPECT_EQ(recorder.positions.front(), juce::Point<int>(300, 50));
}

// The number of pixels of the image whose colour is `colour`.
int count(const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area = {}) {
  if (area.isEmpty())
    area = image.getBounds();
  int n = 0;
  for (int y = area.getY(); y < area.getBottom(); ++y) {
    for (int x = area.getX(); x < area.getRight(); ++x)
      n += image.getPixelAt(x, y) == colour;
  }
  return n;
}

const juce::Colour SELECTED = gui::color::get({}, 2);
const juce::Colour UNSELECTED = gui::color::get({}, 4);
const juce::Colour WHITE = juce::Colours::white;

TEST_F(WaveformTest, withoutLengthOrThumbnailOnlyTheHintShows) {
  // A loaded track's look: background, unselected and selected audio.
  auto paintsAudio = [this] {
    const juce::Image image = snapshot();
    return count(image, SELECTED) > 0 || count(image, UNSELECTED) > 0;
  };
  show({{0, false, ""}}, 60);
  EXPECT_FALSE(paintsAudio()) << "no thumbnail";
  giveThumbnail();
  EXPECT_TRUE(paintsAudio());
  show({}, 0);
  const juce::Image hint = snapshot();
  EXPECT_FALSE(paintsAudio()) << "no length";
  // White with the black hint text in the middle (the time cursor stands at the left edge).
  const juce::Rectangle<int> right{10, 0, WIDTH - 10, HEIGHT};
  EXPECT_GT(right.getWidth() * HEIGHT - count(hint, WHITE, right), 200);
  const juce::Rectangle<int> top{10, 0, WIDTH - 10, HEIGHT / 2 - 10};
  EXPECT_EQ(count(hint, WHITE, top), top.getWidth() * top.getHeight());
}

TEST_F(WaveformTest, theHintAndTheTooltipsFollowTheLanguage) {
  show({{0, false, ""}, {10, false, ""}}, 0);
  const juce::Image english = snapshot();
  const juce::String tooltip = waveform_->getTooltip();
  // Both loop points lie on column 0 of the empty view: the last one has the cursor.
  ASSERT_EQ(waveform_->cursors().size(), 1u);
  const juce::String cursorTip = waveform_->cursors().back()->getTooltip();
  const juce::String captionTitle = waveform_->cursors().back()->caption()->getTitle();
  translation::setLanguage(app::AppSettings::ES);
  const juce::Image spanish = snapshot();
  const juce::String spanishTip = waveform_->getTooltip();
  const juce::String spanishCursorTip = waveform_->cursors().back()->getTooltip();
  // Cursors made while the language is another, many at once, take its texts; the language
  // changing back translates them all again.
  std::vector<Point> many;
  for (int i = 0; i < 40; ++i)
    many.push_back({i * 1.5, false, ""});
  show(many);
  ASSERT_EQ(waveform_->cursors().size(), many.size());
  const juce::String spanishTitle = waveform_->cursors().back()->caption()->getTitle();
  EXPECT_NE(spanishTitle, captionTitle);
  for (Cursor* c : waveform_->cursors()) {
    EXPECT_EQ(c->getTooltip(), spanishCursorTip);
    EXPECT_EQ(c->caption()->getTitle(), spanishTitle);
  }
  EXPECT_NE(waveform_->timeCursor()->getTooltip(), spanishCursorTip);
  translation::setLanguage(app::AppSettings::EN);
  for (Cursor* c : waveform_->cursors()) {
    EXPECT_EQ(c->getTooltip(), cursorTip);
    EXPECT_EQ(c->caption()->getTitle(), captionTitle);
  }
  EXPECT_TRUE(spanishTip.startsWith("Ventana de forma de onda")) << spanishTip;
  EXPECT_NE(spanishCursorTip, cursorTip);
  EXPECT_EQ(waveform_->getTooltip(), tooltip);
  int differing = 0;
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 10; x < WIDTH; ++x)
      differing += english.getPixelAt(x, y) != spanish.getPixelAt(x, y);
  }
  EXPECT_GT(differing, 100);
}

TEST_F(WaveformTest, selectedSegmentsShowInTheirOwnColour) {
  giveThumbnail();
  setOptions([](WaveformProto* p) { p->set_show_grid(false); });
  // [15 s, 30 s) selected of 60 s: x 200 to 400.
  show({{0, false, ""}, {15, true, ""}, {30, false, ""}});
  const juce::Image image = snapshot();
  const int h = HEIGHT;
  EXPECT_EQ(count(image, UNSELECTED, {210, 0, 180, h}), 0);
  EXPECT_GT(count(image, SELECTED, {210, 0, 180, h}), 180 * h / 4);
  EXPECT_EQ(count(image, SELECTED, {10, 0, 180, h}), 0);
  EXPECT_GT(count(image, UNSELECTED, {10, 0, 180, h}), 180 * h / 4);
  EXPECT_EQ(count(image, SELECTED, {410, 0, 380, h}), 0);

  // Nothing selected: all of it unselected.
  show({{0, false, ""}, {15, false, ""}});
  EXPECT_EQ(count(snapshot(), SELECTED), 0);
}

// The thumbnail is drawn from images of it: what the filler adds shows once it says so, and
// another range draws it anew.
TEST_F(WaveformTest, theThumbnailShowsWhatIsFilledAndTheRangeItIsZoomedTo) {
  thumbnail_ = std::make_unique<juce::AudioThumbnail>(SAMPLES_PER_VALUE, formats_, cache_);
  const auto half = static_cast<int>(seconds(30));
  juce::AudioBuffer<float> loud(2, half), quiet(2, half);
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < half; ++i) {
      loud.setSample(c, i, 0.8f * std::sin(static_cast<float>(i) * 0.05f));
      quiet.setSample(c, i, 0.2f * std::sin(static_cast<float>(i) * 0.05f));
    }
  }
  thumbnail_->reset(2, RATE, 2 * half);
  thumbnail_->addBlock(0, loud, 0, half);
  waveform_->setThumbnail(thumbnail_.get(), SAMPLES_PER_VALUE);
  setOptions([](WaveformProto* p) { p->set_show_grid(false); });
  show({{0, false, ""}});
  const int h = HEIGHT;
  const juce::Rectangle<int> left{10, 0, 380, h}, right{410, 0, 380, h};
  const int loudCount = count(snapshot(), UNSELECTED, left);
  EXPECT_GT(loudCount, 380 * h / 2);
  EXPECT_EQ(count(snapshot(), UNSELECTED, right), 0);

  thumbnail_->addBlock(half, quiet, 0, half);
  (*waveform_)(util::Range<SampleTime>{half, 2 * half});
  const int quietCount = count(snapshot(), UNSELECTED, right);
  EXPECT_GT(quietCount, 380 * h / 20);
  EXPECT_LT(quietCount, loudCount / 2);

  // From 20 s to 30 s, all of it loud, over the whole width.
  Viewport viewport = stored();
  viewport.mutable_zoom()->set_begin(seconds(20));
  viewport.mutable_zoom()->set_end(seconds(30));
  data::setProto(viewport, track_, data::NOT_UNDOABLE);
  deliver();
  EXPECT_GT(count(snapshot(), UNSELECTED, right), loudCount * 9 / 10);
}

// Two channels of `length` frames, each a sine unlike in the other channel and in every column,
// at the gain `gain(channel, frame)`.
template <typename Gain>
juce::AudioBuffer<float> sines(int length, Gain gain) {
  juce::AudioBuffer<float> audio(2, length);
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < length; ++i)
      audio.setSample(c, i, gain(c, i) * std::sin(static_cast<float>(i) * (0.01f + 0.002f * c)));
  }
  return audio;
}

// Louder from left to right, from 0.05 to 0.95.
float swelling(int frame, int length) {
  return 0.05f + 0.9f * static_cast<float>(frame) / static_cast<float>(length);
}

// A track told in pieces of every size, each drawn alone into the columns it reaches, ends
// as the same picture as the whole track drawn at once; a column not yet told shows nothing.
TEST_F(WaveformTest, aTrackToldInPiecesShowsAsTheWholeDrawnAtOnce) {
  thumbnail_ = std::make_unique<juce::AudioThumbnail>(SAMPLES_PER_VALUE, formats_, cache_);
  const auto length = static_cast<int>(seconds(60));
  const juce::AudioBuffer<float> audio =
      sines(length, [length](int, int i) { return swelling(i, length); });
  thumbnail_->reset(2, RATE, length);
  waveform_->setThumbnail(thumbnail_.get(), SAMPLES_PER_VALUE);
  setOptions([](WaveformProto* p) { p->set_show_grid(false); });
  show({{0, false, ""}});
  const int h = HEIGHT;
  // Pieces from a few frames to half a minute, not on column or thumbnail-sample bounds.
  const int ends[] = {7, 4100, 4101, 90000, 700001, 700513, 1300000, 1300001, length};
  int begin = 0;
  for (const int end : ends) {
    thumbnail_->addBlock(begin, audio, begin, end - begin);
    (*waveform_)(util::Range<SampleTime>{begin, end});
    const juce::Image image = snapshot();
    // Beyond the columns of what is told (and their neighbours), nothing.
    const int x = waveform_->model()->timeToX(end) + 3;
    if (x < WIDTH) {
      EXPECT_EQ(count(image, UNSELECTED, {x, 0, WIDTH - x, h}), 0) << end;
    }
    begin = end;
  }
  const juce::Image pieces = snapshot();
  waveform_->setThumbnail(thumbnail_.get(), SAMPLES_PER_VALUE);
  const juce::Image whole = snapshot();
  ASSERT_GT(count(whole, UNSELECTED), WIDTH * h / 4);
  int differing = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < WIDTH; ++x)
      differing += pieces.getPixelAt(x, y) != whole.getPixelAt(x, y);
  }
  EXPECT_EQ(differing, 0);
}

// Each column is drawn where JUCE's own drawing of the thumbnail puts it: over the whole track,
// and zoomed in past one thumbnail value per column, the channels stacked or side by side.
TEST_F(WaveformTest, theThumbnailIsDrawnWhereJucesOwnDrawingOfItPutsIt) {
  thumbnail_ = std::make_unique<juce::AudioThumbnail>(SAMPLES_PER_VALUE, formats_, cache_);
  const auto length = static_cast<int>(seconds(60));
  // In bursts that come at other times in the two channels, the second one quieter: drawn over
  // the first, it leaves some of it in sight.
  const juce::AudioBuffer<float> audio = sines(length, [length](int c, int i) {
    return swelling(i, length) * (i / (700 + 300 * c) % 3 == 0 ? 1.0f : 0.4f) *
           (c == 0 ? 1.0f : 0.6f);
  });
  thumbnail_->reset(2, RATE, length);
  thumbnail_->addBlock(0, audio, 0, length);
  waveform_->setThumbnail(thumbnail_.get(), SAMPLES_PER_VALUE);
  show({{0, false, ""}});

  const struct {
    const char* name;
    double begin, end;
    bool sideBySide;
  } views[] = {
      {"whole track", 0, 60, false},
      {"10 s", 20, 30, false},
      {"1 s", 30.3, 31.3, false},
      {"whole track, side by side", 0, 60, true},
      {"1 s, side by side", 30.3, 31.3, true},
  };
  const juce::Rectangle<int> bounds(0, 0, WIDTH, HEIGHT);
  // Clear of the cursors and the caption at the left edge, and of the time labels at the foot.
  const juce::Rectangle<int> compared(40, 0, WIDTH - 40, HEIGHT - 14);
  for (const auto& view : views) {
    setOptions([&](WaveformProto* p) {
      p->set_show_grid(false);
      p->set_parallel_waveforms(view.sideBySide);
    });
    Viewport viewport = stored();
    viewport.mutable_zoom()->set_begin(seconds(view.begin));
    viewport.mutable_zoom()->set_end(seconds(view.end));
    data::setProto(viewport, track_, data::NOT_UNDOABLE);
    deliver();
    const juce::Image image = snapshot();

    juce::Image reference(juce::Image::ARGB, WIDTH, HEIGHT, true);
    juce::Graphics g(reference);
    std::vector<juce::Colour> colours;
    const double begin = static_cast<double>(seconds(view.begin)) / RATE;
    const double end = static_cast<double>(seconds(view.end)) / RATE;
    if (view.sideBySide) {
      for (int channel = 0; channel < 2; ++channel) {
        colours.push_back(gui::color::get({}, 3 + channel));
        g.setColour(colours.back());
        thumbnail_->drawChannel(g, bounds, begin, end, channel, 1.0f);
      }
    } else {
      colours.push_back(UNSELECTED);
      g.setColour(UNSELECTED);
      thumbnail_->drawChannels(g, bounds, begin, end, 1.0f);
    }
    // Column by column, the rows of the colour reach as far as in JUCE's drawing, give or take
    // the rounding of an anti-aliased end.
    for (const juce::Colour& colour : colours) {
      EXPECT_GT(count(reference, colour, compared), compared.getWidth() * HEIGHT / 50) << view.name;
      const auto reach = [&](const juce::Image& picture, int x) {
        int top = HEIGHT, bottom = -1;
        for (int y = compared.getY(); y < compared.getBottom(); ++y) {
          if (picture.getPixelAt(x, y) == colour) {
            top = std::min(top, y);
            bottom = y;
          }
        }
        return std::make_pair(top, bottom);
      };
      int differing = 0;
      for (int x = compared.getX(); x < compared.getRight(); ++x) {
        const auto [top, bottom] = reach(image, x);
        const auto [expectedTop, expectedBottom] = reach(reference, x);
        differing += std::abs(top - expectedTop) > 1 || std::abs(bottom - expectedBottom) > 1;
      }
      EXPECT_EQ(differing, 0) << view.name << ": columns of " << colour.toDisplayString(true);
    }
  }
}

TEST_F(WaveformTest, gridLinesOnlyWhenShownAndLabelsAlways) {
  giveThumbnail(10);
  show({{0, false, ""}}, 10);
  // A 10 s view: lines at 0, 5 and 10 s, labels along the bottom.
  // Light green over the grey audio or the white background.
  const auto greenish = [](juce::Colour c) { return c.getGreen() > c.getRed() + 40; };
  const auto linePixels = [&](const juce::Image& image, int x) {
    int n = 0;
    for (int y = 0; y < HEIGHT - 20; ++y)
      n += greenish(image.getPixelAt(x, y));
    return n;
  };
  // Dark pixels of the label under the line at 5 s.
  const auto labelPixels = [&](const juce::Image& image) {
    int n = 0;
    for (int y = HEIGHT - 13; y < HEIGHT - 4; ++y) {
      for (int x = WIDTH / 2 - 25; x < WIDTH / 2 + 25; ++x)
        n += image.getPixelAt(x, y).getBrightness() < 0.3f;
    }
    return n;
  };
  juce::Image image = snapshot();
  EXPECT_EQ(linePixels(image, WIDTH / 2), HEIGHT - 20);
  EXPECT_EQ(linePixels(image, WIDTH / 4), 0);
  EXPECT_GT(labelPixels(image), 10);

  setOptions([](WaveformProto* p) { p->set_show_grid(false); });
  image = snapshot();
  EXPECT_EQ(linePixels(image, WIDTH / 2), 0);
  EXPECT_GT(labelPixels(image), 10);
}

// Keeps every list of dropped files.
struct DropRecorder : util::Listener<const util::file::VirtualFileList&> {
  DropRecorder() {
    util::StateBroadcaster::instance().addListener<const util::file::VirtualFileList&>(this);
  }
  ~DropRecorder() override { detach(); }
  void operator()(const util::file::VirtualFileList& files) override { lists.push_back(files); }
  std::vector<util::file::VirtualFileList> lists;
};

TEST_F(WaveformTest, onlyOneAudioFileIsTakenWhenDropped) {
  const juce::File dir = test::homeDirectory().getChildFile("drops");
  dir.createDirectory();
  const juce::File wav = dir.getChildFile("one.wav"), wav2 = dir.getChildFile("two.wav"),
                   text = dir.getChildFile("notes.txt");
  for (const juce::File& f : {wav, wav2, text})
    f.replaceWithText("x");
  DropRecorder recorder;
  const auto outlined = [this] {
    return snapshot().getPixelAt(0, HEIGHT / 2) == juce::Colours::greenyellow;
  };

  const struct {
    const char* what;
    juce::StringArray files;
    bool taken;
  } cases[] = {
      {"two audio files", {wav.getFullPathName(), wav2.getFullPathName()}, false},
      {"a text file", {text.getFullPathName()}, false},
      {"one audio file", {wav.getFullPathName()}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    recorder.lists.clear();
    juce::ComponentPeer::DragInfo drag;
    drag.files = c.files;
    drag.position = {100, 100};
    window_->peer()->handleDragMove(drag);
    EXPECT_EQ(waveform_->isDragOver(), c.taken);
    EXPECT_EQ(outlined(), c.taken);
    window_->peer()->handleDragDrop(drag);
    if (c.taken) {
      ASSERT_TRUE(test::pumpUntil([&] { return !recorder.lists.empty(); }));
      ASSERT_EQ(recorder.lists.front().file_size(), 1);
      EXPECT_EQ(util::file::toRealFile(recorder.lists.front().file(0)), wav);
    } else {
      test::pumpMessages(50);
      EXPECT_TRUE(recorder.lists.empty());
      window_->peer()->handleDragExit(drag);  // the refused drag goes away
    }
    EXPECT_FALSE(waveform_->isDragOver());
    EXPECT_FALSE(outlined());
  }
}

TEST_F(WaveformTest, dragLeavingTakesTheOutlineAway) {
  const juce::File wav = test::homeDirectory().getChildFile("away.wav");
  wav.replaceWithText("x");
  juce::ComponentPeer::DragInfo drag;
  drag.files = {wav.getFullPathName()};
  drag.position = {100, 100};
  window_->peer()->handleDragMove(drag);
  EXPECT_TRUE(waveform_->isDragOver());
  window_->peer()->handleDragExit(drag);
  EXPECT_FALSE(waveform_->isDragOver());
}

}  // namespace
}  // namespace waveform
}  // namespace widget
}  // namespace orv
