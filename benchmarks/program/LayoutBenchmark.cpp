// How long the main window's content takes: building the "MainPanel" layout from the built-in
// layouts (placeholders for the custom components) and laying it out at 1920 x 1080 the first
// time, as the instance does at start-up; laying it out again after the window is resized;
// and one repaint of the level meter. Medians, each against a reference run in the same
// program: as many plain JUCE components as the layout makes, built and laid out in a row;
// the same resize of that row; and the meter's area filled with one colour.
//
//   layout_benchmark
//
// Run it pinned to one core (taskset -c N) for steady figures. The record store lives in a
// temporary HOME; no window is shown, so it needs no display.

#include <glog/logging.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "orv/data/DataCenter.h"
#include "orv/drav/Hooks.h"
#include "orv/gui/audio/LevelMeter.h"
#include "orv/gui/proto/Layout.h"
#include "orv/program/JuceModel.h"
#include "support/gui/PlaceholderProgram.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int BUILD_RUNS = 50;
constexpr int RESIZE_RUNS = 400;
constexpr int PAINT_RUNS = 2000;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

int countComponents(const juce::Component& root) {
  int n = 1;
  for (const auto* child : root.getChildren())
    n += countComponents(*child);
  return n;
}

// The reference: `count` plain components in one parent, each laid out by hand.
class Row : public juce::Component {
 public:
  explicit Row(int count) {
    for (int i = 0; i < count; ++i)
      addAndMakeVisible(children_.emplace_back(std::make_unique<juce::Component>()).get());
  }
  void resized() override {
    const int n = static_cast<int>(children_.size());
    for (int i = 0; i < n; ++i)
      children_[static_cast<size_t>(i)]->setBounds(getWidth() * i / n, 0, getWidth() / n,
                                                   getHeight());
  }

 private:
  std::vector<std::unique_ptr<juce::Component>> children_;
};

// Resizes back and forth between the full and a smaller window, timing each relayout.
template <typename Component>
std::vector<double> resizes(Component& component) {
  std::vector<double> times;
  for (int run = 0; run < RESIZE_RUNS; ++run) {
    const bool small = run % 2 == 0;
    const auto start = Clock::now();
    component.setSize(small ? 1600 : 1920, small ? 900 : 1080);
    times.push_back(milliseconds(Clock::now() - start));
  }
  return times;
}

}  // namespace

int main() {
  const juce::File home = juce::File::createTempFile("layout-benchmark");
  home.createDirectory();
  setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
  FLAGS_logtostderr = true;
  google::InitGoogleLogging("layout_benchmark");
  {
    juce::ScopedJuceInitialiser_GUI juce;
    orv::drav::initialize(nullptr);
    orv::gui::test::PlaceholderProgram program;
    orv::program::JuceModel model(&program);

    std::vector<double> build, reference;
    int components = 0;
    for (int run = 0; run < BUILD_RUNS; ++run) {
      auto start = Clock::now();
      std::unique_ptr<juce::Component> root = orv::gui::makeLayout("MainPanel", nullptr);
      root->setBounds(0, 0, 1920, 1080);
      build.push_back(milliseconds(Clock::now() - start));
      components = countComponents(*root);
      root.reset();

      start = Clock::now();
      auto row = std::make_unique<Row>(components - 1);
      row->setBounds(0, 0, 1920, 1080);
      reference.push_back(milliseconds(Clock::now() - start));
    }
    std::printf(
        "MainPanel built and laid out at 1920 x 1080 (%d components): median %.3f ms over "
        "%d runs\n",
        components, median(build), BUILD_RUNS);
    std::printf(
        "as many plain components built and laid out (reference): median %.3f ms; ratio "
        "%.1f\n",
        median(reference), median(build) / median(reference));

    {
      std::unique_ptr<juce::Component> root = orv::gui::makeLayout("MainPanel", nullptr);
      root->setBounds(0, 0, 1920, 1080);
      Row row(components - 1);
      row.setBounds(0, 0, 1920, 1080);
      const double layout = median(resizes(*root));
      const double plain = median(resizes(row));
      std::printf("MainPanel relayout after a resize: median %.4f ms over %d runs\n", layout,
                  RESIZE_RUNS);
      std::printf("plain row relayout (reference): median %.4f ms; ratio %.1f\n", plain,
                  layout / plain);
    }

    {
      // The built-in meter: horizontal, 20 pixels high in a transport panel about 380 wide.
      orv::gui::audio::LevelMeter meter("LevelMeter", orv::gui::LevelMeterProto());
      meter.setSize(380, 20);
      meter({0.21f, 0.17f});
      juce::Image image(juce::Image::ARGB, 380, 20, true);
      std::vector<double> paints, fills;
      for (int run = 0; run < PAINT_RUNS; ++run) {
        juce::Graphics g(image);
        auto start = Clock::now();
        meter.paintEntireComponent(g, false);
        paints.push_back(milliseconds(Clock::now() - start));
        start = Clock::now();
        g.fillAll(juce::Colours::white);
        fills.push_back(milliseconds(Clock::now() - start));
      }
      std::printf("level meter repaint (380 x 20, two bars): median %.4f ms over %d runs\n",
                  median(paints), PAINT_RUNS);
      std::printf("area filled with one colour (reference): median %.4f ms; ratio %.1f\n",
                  median(fills), median(paints) / median(fills));
    }
    orv::data::deleteDC();
  }
  home.deleteRecursively();
  return 0;
}
