// How long the waveform takes to paint a 10-minute 44.1 kHz stereo track with three selected
// segments at 1920 x 400 pixels: the whole paint (background, both thumbnail passes, grid,
// labels, cursors and captions), the same after a change of the view (the thumbnail drawn
// anew for both passes) and one playback-cursor step (the two 9-pixel strips a one pixel move
// invalidates), each beside JUCE's plain AudioThumbnail::drawChannels of the same
// thumbnail into the same area, the two alternating. Full view, a 10 s view and the narrowest
// view (10000 samples). Medians and bests, in ms, the median also as a fraction of a 60 Hz
// frame.
//
//   waveform_benchmark [picture.png]
//
// Then a track's open with 1,000 to 50,000 evenly spaced loop points: from the current-file
// broadcast, through the stored Viewport's read from its file and its delivery, to the first
// whole paint, with the resident memory it adds (medians of 3 opens, each of a fresh track);
// and one step of a drag of a loop point among 20,000 (the cursor's move, the record's store and
// delivery).
//
// Run it pinned to one core (taskset -c N) for steady figures. The record store lives in a
// temporary HOME. With an argument, the full view's paint is written there as a PNG.

#include <glog/logging.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "orv/data/DataCenter.h"
#include "orv/data/DataListener.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Proto.h"
#include "orv/drav/Hooks.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/widget/waveform/Cursor.h"
#include "orv/widget/waveform/Waveform.h"
#include "orv/widget/waveform/WaveformModel.h"

namespace {

using Clock = std::chrono::steady_clock;
using orv::SampleTime;
namespace waveform = orv::widget::waveform;

constexpr double RATE = 44100.0;
constexpr int WIDTH = 1920;
constexpr int HEIGHT = 400;
constexpr double FRAME_MS = 1000.0 / 60.0;

SampleTime seconds(double s) { return static_cast<SampleTime>(s * RATE); }

// The median time of `runs` calls, in milliseconds.
double medianMs(int runs, const std::function<void()>& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The process's resident memory in MB.
double residentMb() {
  const juce::StringArray fields =
      juce::StringArray::fromTokens(juce::File("/proc/self/statm").loadFileAsString(), " ", "");
  return fields[1].getDoubleValue() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

void deliver() {
  while (orv::data::getDC()->updater()->update()) {
  }
}

// Stores a Viewport of `n` evenly spaced loop points over `length` as the record file of a
// fresh track, and returns the track.
orv::util::file::VirtualFile trackWithLoopPoints(int n, SampleTime length, int run) {
  orv::util::file::VirtualFile file;
  file.set_type(orv::util::file::VirtualFile::MUSIC);
  file.add_path("points-" + std::to_string(n) + "-" + std::to_string(run) + ".wav");
  const juce::File record =
      orv::util::file::getShadowDirectory(file).getChildFile("orv.widget.waveform.Viewport");
  record.getParentDirectory().createDirectory();
  std::string text = "loop_points {\n";
  for (int i = 0; i < n; ++i)
    text += "  loop_point {\n    time: " + std::to_string(length * i / n) + "\n  }\n";
  text += "  length: " + std::to_string(length) + "\n  sample_rate: 44100\n}\n";
  record.replaceWithText(text);
  return file;
}

void loopPoints(waveform::Waveform& view, SampleTime length) {
  juce::Image image(juce::Image::RGB, WIDTH, HEIGHT, true);
  const auto paint = [&] {
    juce::Graphics g(image);
    view.paintEntireComponent(g, false);
  };
  std::printf("\nOpen with n loop points, %d x %d, medians of 3\n", WIDTH, HEIGHT);
  std::printf("  %8s %10s %14s %10s %10s\n", "points", "open ms", "us per point", "memory MB",
              "cursors");
  for (const int n : {1000, 10000, 20000, 50000}) {
    std::vector<double> times, memory;
    for (int run = 0; run < 3; ++run) {
      const auto file = trackWithLoopPoints(n, length, run);
      const double before = residentMb();
      const auto start = Clock::now();
      orv::data::fileBroadcaster().broadcast(file);
      deliver();
      paint();
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      memory.push_back(residentMb() - before);
    }
    std::sort(times.begin(), times.end());
    std::sort(memory.begin(), memory.end());
    std::printf("  %8d %10.1f %14.2f %10.1f %10zu\n", n, times[1], 1000.0 * times[1] / n, memory[1],
                view.cursors().size());
  }

  // A drag among 20,000: one step moves the cursor and stores and delivers the record.
  const auto file = trackWithLoopPoints(20000, length, 3);
  orv::data::fileBroadcaster().broadcast(file);
  deliver();
  paint();
  waveform::Cursor* dragged = view.cursors()[view.cursors().size() / 2];
  const int index = dragged->index();
  orv::widget::waveform::Viewport viewport = orv::data::getProto<waveform::Viewport>(file);
  const SampleTime at = viewport.loop_points().loop_point(index).time();
  {
    const juce::ScopedLock sl(view.lock());
    view.model()->dragging = true;
  }
  int step = 0;
  const double drag = medianMs(100, [&] {
    const SampleTime t = at + (++step % 2) * 20;
    dragged->setDragTime(t);
    viewport.mutable_loop_points()->mutable_loop_point(index)->set_time(t);
    orv::data::setProto(viewport, file, orv::data::NOT_UNDOABLE);
    deliver();
  });
  {
    const juce::ScopedLock sl(view.lock());
    view.model()->dragging = false;
  }
  std::printf("  drag step among 20000 loop points: %.3f ms\n", drag);
}

// The median and the best of a series of times, in milliseconds.
struct Times {
  double median;
  double best;
};

// `runs` calls of `f` alternating with `runs` calls of `plain`, each timed alone.
std::pair<Times, Times> alternate(int runs, const std::function<void()>& f,
                                  const std::function<void()>& plain) {
  std::vector<double> a, b;
  const auto time = [](const std::function<void()>& g) {
    const auto start = Clock::now();
    g();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  for (int i = 0; i < runs; ++i) {
    a.push_back(time(f));
    b.push_back(time(plain));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return {{a[a.size() / 2], a.front()}, {b[b.size() / 2], b.front()}};
}

void report(const char* what, Times ms, Times plain) {
  std::printf(
      "  %-26s median %7.3f ms (%5.2f%% of a frame) best %7.3f   drawChannels median %7.3f "
      "best %7.3f   ratio %.2f\n",
      what, ms.median, 100.0 * ms.median / FRAME_MS, ms.best, plain.median, plain.best,
      ms.median / plain.median);
}

}  // namespace

int main(int argc, char** argv) {
  const juce::File home = juce::File::createTempFile("waveform-benchmark");
  home.createDirectory();
  setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
  FLAGS_logtostderr = true;
  google::InitGoogleLogging("waveform_benchmark");
  {
    juce::ScopedJuceInitialiser_GUI juce;
    orv::drav::initialize(nullptr);
    orv::util::file::VirtualFile track;
    track.set_type(orv::util::file::VirtualFile::MUSIC);
    track.add_path("ten-minutes.wav");
    orv::data::fileBroadcaster().broadcast(track);

    // Ten minutes of a sine that swells and fades, into the thumbnail as the filler adds it.
    const SampleTime length = seconds(600);
    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache cache(1);
    constexpr int samplesPerValue = 512;
    juce::AudioThumbnail thumbnail(samplesPerValue, formats, cache);
    thumbnail.reset(2, RATE, length);
    {
      const int block = 1 << 16;
      juce::AudioBuffer<float> buffer(2, block);
      for (SampleTime at = 0; at < length; at += block) {
        const int n = static_cast<int>(std::min<SampleTime>(block, length - at));
        for (int c = 0; c < 2; ++c) {
          float* out = buffer.getWritePointer(c);
          for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(at + i) / RATE;
            out[i] = static_cast<float>((0.3 + 0.6 * std::abs(std::sin(t * 0.05 + c))) *
                                        std::sin(t * 2 * M_PI * (220.0 + 110.0 * c)));
          }
        }
        thumbnail.addBlock(at, buffer, 0, n);
      }
    }

    waveform::Waveform view;
    view.init();
    view.setSize(WIDTH, HEIGHT);
    view.setThumbnail(&thumbnail, samplesPerValue);

    // Three selected segments among seven loop points.
    orv::widget::waveform::Viewport viewport;
    auto* points = viewport.mutable_loop_points();
    points->set_length(length);
    points->set_sample_rate(RATE);
    const double times[] = {0, 60, 120, 240, 300, 420, 480};
    for (size_t i = 0; i < std::size(times); ++i) {
      auto* point = points->add_loop_point();
      point->set_time(seconds(times[i]));
      point->set_selected(i % 2 == 1);
      point->set_name("Loop point " + std::to_string(i));
    }
    orv::data::setProto(viewport, track, orv::data::NOT_UNDOABLE);
    deliver();

    const struct {
      const char* name;
      SampleTime begin, end;
    } views[] = {
        {"full view", 0, length},
        {"10 s view", seconds(55), seconds(65)},
        {"narrowest view (10000 samples)", seconds(60) - 5000, seconds(60) + 5000},
    };

    juce::Image image(juce::Image::RGB, WIDTH, HEIGHT, true);
    std::printf("Waveform paint, %d x %d, 10 min stereo at 44.1 kHz\n", WIDTH, HEIGHT);
    for (const auto& v : views) {
      {
        // The stored zoom is kept at least a second wide; set the view's range directly.
        const juce::ScopedLock sl(view.lock());
        auto* zoom = view.model()->viewport.mutable_zoom();
        zoom->set_begin(v.begin);
        zoom->set_end(v.end);
      }
      view.layout();
      view.timeCursor()->setTime(v.begin + (v.end - v.begin) / 3);
      const double start = static_cast<double>(v.begin) / RATE;
      const double end = static_cast<double>(v.end) / RATE;

      const auto [whole, plain] = alternate(
          60,
          [&] {
            juce::Graphics g(image);
            view.paintEntireComponent(g, false);
          },
          [&] {
            juce::Graphics g(image);
            thumbnail.drawChannels(g, image.getBounds(), start, end, 1.0f);
          });
      if (argc > 1 && v.begin == 0) {
        juce::Graphics g(image);
        view.paintEntireComponent(g, false);
        juce::FileOutputStream out(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
        out.setPosition(0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream(image, out);
      }

      // A paint after the view has changed (its range, size or track) draws the thumbnail anew
      // in the colours of both selected and unselected audio.
      const auto [fresh, plainFresh] = alternate(
          30,
          [&] {
            view.setThumbnail(&thumbnail, samplesPerValue);
            juce::Graphics g(image);
            view.paintEntireComponent(g, false);
          },
          [&] {
            juce::Graphics g(image);
            thumbnail.drawChannels(g, image.getBounds(), start, end, 1.0f);
          });

      // A one-pixel step of the time cursor repaints its old and its new 9-pixel strip.
      const juce::Rectangle<int> strip = view.timeCursor()->getBounds();
      const juce::Rectangle<int> strips = strip.getUnion(strip.translated(1, 0));
      const auto [step, plainStep] = alternate(
          500,
          [&] {
            juce::Graphics g(image);
            g.reduceClipRegion(strips);
            view.paintEntireComponent(g, false);
          },
          [&] {
            juce::Graphics g(image);
            g.reduceClipRegion(strips);
            thumbnail.drawChannels(g, image.getBounds(), start, end, 1.0f);
          });

      std::printf("%s\n", v.name);
      report("whole paint", whole, plain);
      report("paint after a change", fresh, plainFresh);
      report("cursor step (10 px strip)", step, plainStep);
    }
    loopPoints(view, length);
  }
  orv::data::deleteDC();
  home.deleteRecursively();
  return 0;
}
