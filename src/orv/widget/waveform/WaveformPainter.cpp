#include "orv/widget/waveform/WaveformPainter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "orv/gui/TimeFormat.h"
#include "orv/util/range/LoopPointSelection.h"
#include "orv/widget/waveform/TimeGrid.h"
#include "orv/widget/waveform/WaveformModel.h"

namespace orv {
namespace widget {
namespace waveform {

namespace {

// One channel of `thumbnail` over `area`, a column per pixel from `start` to `end` seconds,
// each from the lowest to the highest of the thumbnail's values that its time takes in, as
// juce::AudioThumbnail::drawChannel places them. That one fills all the columns as one list of
// rectangles, whose edge table sorts the edges of every row: for a whole width several times
// the cost of filling the columns one by one.
void drawColumns(juce::Graphics& g, const juce::AudioThumbnail& thumbnail, double valuesPerSecond,
                 juce::Rectangle<int> area, double start, double end, int channel) {
  const juce::Rectangle<int> clip = g.getClipBounds().getIntersection(area);
  if (clip.isEmpty() || end <= start || valuesPerSecond <= 0)
    return;
  const auto top = static_cast<float>(area.getY());
  const auto bottom = static_cast<float>(area.getBottom());
  const float middle = (top + bottom) * 0.5f;
  const float scale = (bottom - top) * 0.5f;
  // The columns' times summed up as JUCE sums them, so that each takes in the same values.
  const double perColumn = (end - start) / area.getWidth();
  double time = start;
  int next = juce::roundToInt(time * valuesPerSecond);
  for (int x = area.getX(); x < clip.getRight(); ++x) {
    const int first = next;
    time += perColumn;
    next = juce::roundToInt(time * valuesPerSecond);
    if (x < clip.getX())
      continue;
    const int last = next;
    // Times half a value inside the first and the last one: the thumbnail takes in the values
    // they fall in, both ends included.
    float low = 0, high = 0;
    thumbnail.getApproximateMinMax((first + 0.5) / valuesPerSecond, (last - 0.5) / valuesPerSecond,
                                   channel, low, high);
    if (high <= low)
      continue;
    const float y1 = std::max(middle - high * scale - 0.3f, top);
    const float y2 = std::min(middle - low * scale + 0.3f, bottom);
    g.fillRect(juce::Rectangle<float>(static_cast<float>(x), y1, 1.0f, y2 - y1));
  }
}

}  // namespace

WaveformPainter::WaveformPainter(juce::Component* waveform, const WaveformModel* model)
    : waveform_(waveform), model_(model) {}

WaveformPainter::~WaveformPainter() = default;

void WaveformPainter::paint(juce::Graphics& g) {
  painter_ = std::make_unique<Painter>(model_->proto.widget(), &g);
  const util::Range<SampleTime> range = model_->getTimeRange();
  begin_ = range.begin;
  end_ = range.end;
  bounds_ = waveform_->getLocalBounds();

  // The thumbnail in the colours of selected audio inside the selected segments and of
  // unselected audio outside them, each copied from its image in the strips where it shows.
  const int width = bounds_.getWidth();
  const int height = bounds_.getHeight();
  util::Range<int>::Vector selected;
  for (const auto& r : audio::getTimeSelection(model_->viewport.loop_points(), true, true)) {
    const int x1 = std::max(model_->timeToX(r.begin), 0);
    const int x2 = std::min(model_->timeToX(r.end), width);
    if (x1 < x2)
      selected.push_back({x1, x2});
  }
  updateLayers();
  const auto drawIn = [this, &g, height](util::Range<int> strip, bool inSelection) {
    const juce::Image& layer = layers_[inSelection ? 1 : 0];
    if (!layer.isValid() || key_.empty())
      return;
    Restorer restorer(&g);
    g.reduceClipRegion(strip.begin, 0, strip.end - strip.begin, height);
    g.drawImageAt(layer, 0, 0);
  };
  int x = 0;
  for (const auto& strip : selected) {
    if (x < strip.begin)
      drawIn({x, strip.begin}, false);
    drawIn(strip, true);
    x = std::max(x, strip.end);
  }
  if (x < width)
    drawIn({x, width}, false);

  drawGrid();
  painter_.reset();
}

void WaveformPainter::drawWaveform(const Painter& painter, bool selected, int x1, int x2) {
  const int width = bounds_.getWidth();
  x1 = std::max(x1, 0);
  x2 = std::min(x2, width);
  if (!thumbnail_ || x1 >= x2)
    return;
  const double rate = model_->viewport.loop_points().sample_rate();
  if (rate <= 0)
    return;
  // The columns' times as the whole width would place them: the same columns sum up the same
  // thumbnail values.
  const double seconds = static_cast<double>(end_ - begin_) / rate;
  const double start = static_cast<double>(begin_) / rate + seconds * x1 / width;
  const double end = static_cast<double>(begin_) / rate + seconds * x2 / width;
  const juce::Rectangle<int> area = bounds_.withX(bounds_.getX() + x1).withWidth(x2 - x1);
  juce::Graphics& g = painter.graphics();
  const double valuesPerSecond = rate / samplesPerValue_;
  const WaveformProto& proto = model_->proto;
  if (!proto.parallel_waveforms() && proto.layout() != WaveformProto::PARALLEL) {
    // The channels one above the other, each in its share of the height.
    painter.setColor(selected ? 2 : 4);
    const int channels = thumbnail_->getNumChannels();
    for (int channel = 0; channel < channels; ++channel) {
      const int y1 = channel * area.getHeight() / channels;
      const int y2 = (channel + 1) * area.getHeight() / channels;
      drawColumns(g, *thumbnail_, valuesPerSecond, area.withY(area.getY() + y1).withHeight(y2 - y1),
                  start, end, channel);
    }
    return;
  }
  for (int channel = 0; channel < 2; ++channel) {
    painter.setColor(selected ? 1 + channel : 3 + channel);
    drawColumns(g, *thumbnail_, valuesPerSecond, area, start, end, channel);
  }
}

void WaveformPainter::invalidate(util::Range<SampleTime> filled) {
  if (key_.empty())
    return;
  // A thumbnail value sums a whole stretch of frames, and a column the values it touches: the
  // columns of the stretches on either side change too.
  const auto stretch = static_cast<SampleTime>(samplesPerValue_);
  const int x1 = std::max(model_->timeToX(filled.begin - 2 * stretch) - 1, 0);
  const int x2 = std::min(model_->timeToX(filled.end + 2 * stretch) + 2, layers_[0].getWidth());
  if (x1 >= x2)
    return;
  if (dirtyBegin_ >= dirtyEnd_) {
    dirtyBegin_ = x1;
    dirtyEnd_ = x2;
  } else {
    dirtyBegin_ = std::min(dirtyBegin_, x1);
    dirtyEnd_ = std::max(dirtyEnd_, x2);
  }
}

void WaveformPainter::updateLayers() {
  const int width = bounds_.getWidth();
  const int height = bounds_.getHeight();
  const double rate = model_->viewport.loop_points().sample_rate();
  if (!thumbnail_ || rate <= 0 || width <= 0 || height <= 0) {
    key_.clear();
    return;
  }
  const WaveformProto& proto = model_->proto;
  // The thumbnail's length counts in whole stretches: it grows to the end of its last stretch
  // when that one is finished, at the end of a fill, which draws nothing new.
  const auto stretch = static_cast<SampleTime>(samplesPerValue_);
  const SampleTime stretches =
      (std::llround(thumbnail_->getTotalLength() * rate) + stretch - 1) / stretch;
  std::string key = std::to_string(begin_) + " " + std::to_string(end_) + " " +
                    std::to_string(width) + " " + std::to_string(height) + " " +
                    std::to_string(reinterpret_cast<std::uintptr_t>(thumbnail_)) + " " +
                    std::to_string(stretches) + " " + std::to_string(thumbnail_->getNumChannels()) +
                    " " + std::to_string(rate) + " " + std::to_string(proto.parallel_waveforms()) +
                    " " + std::to_string(proto.layout()) + " " + proto.widget().SerializeAsString();
  if (key != key_) {
    for (juce::Image& layer : layers_) {
      if (layer.getWidth() != width || layer.getHeight() != height)
        layer = juce::Image(juce::Image::ARGB, width, height, true);
    }
    key_ = std::move(key);
    dirtyBegin_ = 0;
    dirtyEnd_ = width;
  }
  if (dirtyBegin_ >= dirtyEnd_)
    return;
  const juce::Rectangle<int> dirty(dirtyBegin_, 0, dirtyEnd_ - dirtyBegin_, height);
  // The images hold the thumbnail alone: the background is the paint's own.
  Widget widget = proto.widget();
  widget.set_transparent(true);
  for (int selected = 0; selected < 2; ++selected) {
    layers_[selected].clear(dirty);
    juce::Graphics g(layers_[selected]);
    g.reduceClipRegion(dirty);
    const Painter painter(widget, &g);
    drawWaveform(painter, selected == 1, dirtyBegin_, dirtyEnd_);
  }
  dirtyBegin_ = dirtyEnd_ = 0;
}

void WaveformPainter::drawGrid() {
  if (!painter_)
    return;
  const util::LoopPointList& loopPoints = model_->viewport.loop_points();
  const SampleRate rate = loopPoints.sample_rate();
  TimeGrid grid;
  if (rate <= 0 || !makeTimeGrid({begin_, end_}, rate, &grid))
    return;

  juce::Graphics& g = painter_->graphics();
  g.setFont(10.0f);
  const int height = waveform_->getHeight();
  const bool lines = model_->proto.show_grid() && height > 0;
  const int y = model_->proto.show_times_at_top() ? 4 : height - 13;
  gui::TimeFormat format;
  format.decimals = grid.decimals;
  const juce::Colour lineColour =
      juce::Colour(0xff90ee90).withAlpha(static_cast<juce::uint8>(0xcc));

  // A repaint of a strip draws only the lines and labels that reach into it: laying out a
  // label's text costs more than the strip's waveform.
  const juce::Rectangle<int> clip = g.getClipBounds();
  for (int i = grid.first - 1; i <= grid.last + 1; ++i) {
    const auto t = static_cast<SampleTime>(i * grid.step);
    const int x = model_->timeToX(t);
    if (lines && x >= clip.getX() && x < clip.getRight()) {
      g.setColour(lineColour);
      g.fillRect(x, 0, 1, height);
    }
    const juce::Rectangle<int> label(i == 0 ? x - 12 : x - 25, y, 50, 9);
    if (!label.intersects(clip))
      continue;
    g.setColour(juce::Colours::black);
    g.drawText(format.format(t, loopPoints.length(), rate), label, juce::Justification::centred,
               true);
  }
}

}  // namespace waveform
}  // namespace widget
}  // namespace orv
