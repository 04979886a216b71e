// The loop-point table with 500 loop points, 300 x 600 pixels, against a plain JUCE table of
// the same rows, columns and size. Medians over 200 runs of
//   - one keystroke in a name cell: the key pressed in the cell's open editor, the change
//     written through the table (as the cell label does when the editor tells of it), the
//     record delivered back to the table and the table refreshed;
//   - one record delivery with a repaint: a changed selection stored, delivered and the whole
//     table painted into an image;
// and for the reference, the plain table's content refreshed and painted into an image.
//
//   xvfb-run -a taskset -c 3 loops_benchmark
//
// The record store lives in a temporary HOME.

#include <glog/logging.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchmarkHome.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataListener.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Proto.h"
#include "orv/data/UndoStack.h"
#include "orv/gui/audio/Loops.h"
#include "orv/util/MessageMaker.h"

namespace {

using Clock = std::chrono::steady_clock;
using orv::widget::waveform::Viewport;
constexpr int POINTS = 500;
constexpr int RUNS = 200;
constexpr int WIDTH = 300;
constexpr int HEIGHT = 600;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

orv::util::file::VirtualFile track() {
  orv::util::file::VirtualFile file;
  file.set_type(orv::util::file::VirtualFile::MUSIC);
  file.add_path("benchmark.wav");
  return file;
}

Viewport points() {
  Viewport v;
  auto* list = v.mutable_loop_points();
  list->set_sample_rate(44100);
  list->set_length(44100LL * 3600);
  for (int i = 0; i < POINTS; ++i) {
    auto* p = list->add_loop_point();
    if (i > 0)
      p->set_time(44100LL * 7 * i);
    p->set_name("Loop point " + std::to_string(i));
  }
  return v;
}

// The reference: the same rows drawn by JUCE's table with a model that holds its texts.
class PlainModel : public juce::TableListBoxModel {
 public:
  PlainModel() {
    const Viewport v = points();
    for (const auto& p : v.loop_points().loop_point()) {
      times.add(juce::String(p.time()));
      names.add(p.name());
    }
  }
  int getNumRows() override { return times.size(); }
  void paintRowBackground(juce::Graphics& g, int, int width, int height, bool selected) override {
    g.setColour(selected ? juce::Colours::yellow : juce::Colours::transparentBlack);
    g.fillRect(0, 0, width, height);
  }
  void paintCell(juce::Graphics& g, int row, int columnId, int width, int height, bool) override {
    g.setColour(juce::Colours::black);
    g.drawText(columnId == 1 ? times[row] : names[row], 2, 2, width - 4, height - 4,
               juce::Justification::centred, true);
  }
  juce::StringArray times, names;
};

}  // namespace

int main() {
  const BenchmarkHome home("loops_benchmark");
  {
    juce::ScopedJuceInitialiser_GUI juce;
    orv::data::getDC()->registrar()->registerInstance(Viewport::default_instance(), false,
                                                      orv::data::AddressProto::FILE_SCOPE);
    orv::data::getDC()->undoStack()->enable();
    orv::data::setProto(points(), track(), orv::data::NOT_UNDOABLE);
    orv::data::fileBroadcaster().broadcast(track());
    orv::data::DataUpdater* updater = orv::data::getDC()->updater();
    updater->update();

    orv::gui::audio::Loops loops([] {});
    loops.setSize(WIDTH, HEIGHT);
    auto* label = dynamic_cast<orv::gui::TableLabel*>(loops.getCellComponent(2, 3));
    if (!label) {
      std::fprintf(stderr, "no name label in row 3\n");
      return 1;
    }

    // Keystrokes: typed at the end of the name, then taken back, so the name stays short.
    label->showEditor();
    juce::TextEditor* editor = label->getCurrentTextEditor();
    editor->moveCaretToEnd();
    std::vector<double> keystrokes;
    for (int run = 0; run < RUNS; ++run) {
      const bool add = run % 2 == 0;
      const auto start = Clock::now();
      editor->keyPressed(add ? juce::KeyPress('x', {}, 'x')
                             : juce::KeyPress(juce::KeyPress::backspaceKey));
      loops.setFieldValue(label->column(), label->row(), editor->getText());
      updater->update();
      keystrokes.push_back(milliseconds(Clock::now() - start));
    }
    label->hideEditor(true);

    juce::Image image(juce::Image::ARGB, WIDTH, HEIGHT, true);
    std::vector<double> deliveries;
    for (int run = 0; run < RUNS; ++run) {
      Viewport v = loops.getDataValue();
      auto* p = v.mutable_loop_points()->mutable_loop_point(run % 20);
      p->set_selected(!p->selected());
      orv::data::setProto(v, track(), orv::data::NOT_UNDOABLE);
      const auto start = Clock::now();
      updater->update();
      juce::Graphics g(image);
      loops.paintEntireComponent(g, true);
      deliveries.push_back(milliseconds(Clock::now() - start));
    }

    PlainModel model;
    juce::TableListBox plain("plain", &model);
    plain.getHeader().addColumn("Time", 1, 60);
    plain.getHeader().addColumn("Name", 2, 240);
    plain.setSize(WIDTH, HEIGHT);
    std::vector<double> reference;
    for (int run = 0; run < RUNS; ++run) {
      const auto start = Clock::now();
      plain.updateContent();
      juce::Graphics g(image);
      plain.paintEntireComponent(g, true);
      reference.push_back(milliseconds(Clock::now() - start));
    }

    const double ref = median(reference);
    std::printf("%d loop points, %d x %d pixels, medians over %d runs\n", POINTS, WIDTH, HEIGHT,
                RUNS);
    std::printf("keystroke in a name cell (write, delivery, refresh): %.3f ms\n",
                median(keystrokes));
    std::printf("record delivery with a repaint: %.3f ms (ratio %.2f to the reference)\n",
                median(deliveries), median(deliveries) / ref);
    std::printf("plain JUCE table refreshed and painted (reference): %.3f ms\n", ref);
  }
  return 0;
}
