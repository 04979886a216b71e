#include "orv/widget/waveform/WaveformPainter.h"

#include <algorithm>

#include "orv/gui/TimeFormat.h"
#include "orv/util/range/LoopPointSelection.h"
#include "orv/widget/waveform/TimeGrid.h"
#include "orv/widget/waveform/WaveformModel.h"

namespace orv {
namespace widget {
namespace waveform {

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
  // unselected audio outside them. Each colour is drawn only in the strips where it shows:
  // the thumbnail draws the columns of the clip's bounds, so one pass over the whole width
  // per colour would cost twice as much for the same picture.
  const int width = bounds_.getWidth();
  const int height = bounds_.getHeight();
  util::Range<int>::Vector selected;
  for (const auto& r : audio::getTimeSelection(model_->viewport.loop_points(), true, true)) {
    const int x1 = std::max(model_->timeToX(r.begin), 0);
    const int x2 = std::min(model_->timeToX(r.end), width);
    if (x1 < x2)
      selected.push_back({x1, x2});
  }
  const auto drawIn = [this, &g, height](util::Range<int> strip, bool inSelection) {
    Restorer restorer(&g);
    g.reduceClipRegion(strip.begin, 0, strip.end - strip.begin, height);
    drawWaveform(inSelection);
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

void WaveformPainter::drawWaveform(bool selected) {
  if (!thumbnail_ || !painter_)
    return;
  const double rate = model_->viewport.loop_points().sample_rate();
  if (rate <= 0)
    return;
  const double start = static_cast<double>(begin_) / rate;
  const double end = static_cast<double>(end_) / rate;
  juce::Graphics& g = painter_->graphics();
  const WaveformProto& proto = model_->proto;
  if (!proto.parallel_waveforms() && proto.layout() != WaveformProto::PARALLEL) {
    painter_->setColor(selected ? 2 : 4);
    thumbnail_->drawChannels(g, bounds_, start, end, 1.0f);
    return;
  }
  for (int channel = 0; channel < 2; ++channel) {
    painter_->setColor(selected ? 1 + channel : 3 + channel);
    thumbnail_->drawChannel(g, bounds_, start, end, channel, 1.0f);
  }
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

  for (int i = grid.first - 1; i <= grid.last + 1; ++i) {
    const auto t = static_cast<SampleTime>(i * grid.step);
    const int x = model_->timeToX(t);
    if (lines) {
      g.setColour(lineColour);
      g.fillRect(x, 0, 1, height);
    }
    g.setColour(juce::Colours::black);
    g.drawText(format.format(t, loopPoints.length(), rate), i == 0 ? x - 12 : x - 25, y, 50, 9,
               juce::Justification::centred, true);
  }
}

}  // namespace waveform
}  // namespace widget
}  // namespace orv
