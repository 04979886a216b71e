#pragma once

// Draws the track's thumbnail over the waveform's visible range, the selected segments in
// their own colours, and the time grid with its labels. The thumbnail is drawn once into two
// images, one in each set of colours, and a paint copies the strips it needs from them: they are
// drawn again whole when the range, the size, the colours, the layout or the thumbnail change,
// and in the columns of each newly filled range. Owned by the waveform component and used under
// its lock.

#include <juce_audio_utils/juce_audio_utils.h>

#include <algorithm>
#include <memory>
#include <string>

#include "orv/base/SampleTime.h"
#include "orv/util/range/Range.h"
#include "orv/widget/Painter.h"

namespace orv {
namespace widget {
namespace waveform {

struct WaveformModel;

class WaveformPainter {
 public:
  WaveformPainter(juce::Component* waveform, const WaveformModel* model);
  ~WaveformPainter();

  WaveformPainter(const WaveformPainter&) = delete;
  WaveformPainter& operator=(const WaveformPainter&) = delete;

  // Not owned; null until the track buffer's thumbnail is handed over. Each of its values sums
  // up `samplesPerValue` frames of the track.
  void setThumbnail(juce::AudioThumbnail* thumbnail, int samplesPerValue) {
    thumbnail_ = thumbnail;
    samplesPerValue_ = std::max(samplesPerValue, 1);
    key_.clear();
  }
  juce::AudioThumbnail* thumbnail() const { return thumbnail_; }
  int samplesPerValue() const { return samplesPerValue_; }

  // The whole picture of a loaded track: background, the thumbnail in the colours of selected
  // audio inside the selected segments and of unselected audio elsewhere, then the grid.
  // Selected segments narrower than a pixel do not show.
  void paint(juce::Graphics& g);

  // The thumbnail over the columns [x1, x2) of the visible range in the colours of selected or
  // unselected audio, with `painter`'s colours and graphics: colour 2 or 4 for stacked
  // channels; side by side, 1 or 2 (selected) and 3 or 4 for channels 0 and 1. The thumbnail
  // sums up only the frames of those columns, so that drawing a few new ones costs the same
  // however long the track.
  void drawWaveform(const Painter& painter, bool selected, int x1, int x2);

  // The thumbnail has new data for the frames of `filled`: their columns are drawn again.
  void invalidate(util::Range<SampleTime> filled);

  // Lines (when the grid is shown) and time labels at the steps of the time grid.
  void drawGrid();

 private:
  // Draws the thumbnail into the images anew where they do not hold the picture asked for.
  void updateLayers();

  juce::Component* const waveform_;
  juce::AudioThumbnail* thumbnail_ = nullptr;
  int samplesPerValue_ = 1;
  const WaveformModel* const model_;
  SampleTime begin_ = 0;
  SampleTime end_ = 0;
  std::unique_ptr<Painter> painter_;  // only during a paint
  juce::Rectangle<int> bounds_;
  // The thumbnail in unselected and in selected colours, transparent elsewhere; what they show
  // (range, size, colours, layout, thumbnail), and the columns [dirtyBegin_, dirtyEnd_) that
  // new data has made stale.
  juce::Image layers_[2];
  std::string key_;
  int dirtyBegin_ = 0;
  int dirtyEnd_ = 0;
};

}  // namespace waveform
}  // namespace widget
}  // namespace orv
