// How fast the navigator lists a warm directory of 10,000 entries, against a plain
// juce::RangedDirectoryIterator over the same directory:
//   (a) the listing work alone: filter, name order, shards and every item made;
//   (b) from the listing's start to its last item in a shown tree, with the message loop and
//       the "directory" thread running;
//   (c) the longest the message thread is held meanwhile (a 60 Hz frame is 16.7 ms), on the
//       clock and in the message thread's own processor time.
//
//   xvfb-run -a taskset -c 3 navigator_benchmark
//
// The entries mix digits, punctuation, upper and lower case and Cyrillic; 2% are directories
// and 5% files that are no audio. Runs take turns with the iterator so that a busy machine slows
// both alike; the best of each is compared.

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "orv/base/Text.h"
#include "orv/data/DataCenter.h"
#include "orv/drav/Hooks.h"
#include "orv/util/file/VirtualFile.h"
#include "orv/util/thread/Looper.h"
#include "orv/widget/tree/Directory.h"
#include "orv/widget/tree/Root.h"

// Last: Xlib's macros (Status, None, Bool) would break the headers above.
#include "BenchmarkDisplay.h"

namespace {

using Clock = std::chrono::steady_clock;
using orv::widget::tree::Directory;
using orv::widget::tree::Root;

constexpr int ENTRIES = 10000;
constexpr int RUNS = 7;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The processor time the calling thread has used: a turn of the message loop that takes long
// on the clock but not on this was waiting for the processor or the X server.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

juce::File makeDirectory(const juce::File& dir) {
  dir.deleteRecursively();
  dir.createDirectory();
  const char* audio[] = {"mp3", "wav", "flac", "aif", "ogg", "MP3", "m4a"};
  const juce::String cyrillic = orv::toJuce("\xd0\x9f\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f");
  juce::Random random(7);
  for (int i = 0; i < ENTRIES; ++i) {
    juce::String name;
    switch (i % 6) {
      case 0: name << juce::String(i).paddedLeft('0', 5) << " Track"; break;
      case 1: name << "(live) " << i; break;
      case 2:
        name << juce::String::charToString(juce::juce_wchar('A' + random.nextInt(26))) << "lbum "
             << i;
        break;
      case 3:
        name << juce::String::charToString(juce::juce_wchar('a' + random.nextInt(26))) << "ong "
             << i;
        break;
      case 4: name << cyrillic << " " << i; break;
      default:
        name << "_" << juce::String::charToString(juce::juce_wchar('b' + random.nextInt(20))) << i;
        break;
    }
    const juce::File entry = dir.getChildFile(name);
    if (i % 50 == 0)
      entry.createDirectory();
    else if (i % 20 == 1)
      entry.withFileExtension("txt").create();
    else
      entry.withFileExtension(audio[i % 7]).create();
  }
  return dir;
}

double iterate(const juce::File& dir) {
  const auto start = Clock::now();
  int count = 0;
  for (const auto& entry :
       juce::RangedDirectoryIterator(dir, false, "*", juce::File::findFilesAndDirectories))
    count += entry.isDirectory() ? 2 : 1;
  const double t = seconds(Clock::now() - start);
  if (count < ENTRIES)
    std::abort();
  return t;
}

int countItems(juce::TreeViewItem* item) {
  int n = 0;
  for (int i = 0; i < item->getNumSubItems(); ++i)
    n += 1 + countItems(item->getSubItem(i));
  return n;
}

// The message thread's longest gap between two calls of a 1 ms timer: how long it was held.
struct HoldMeter : juce::Timer {
  void begin() {
    longest = 0;
    last = Clock::now();
    startTimer(1);
  }
  void timerCallback() override {
    const auto now = Clock::now();
    longest = std::max(longest, seconds(now - last));
    last = now;
  }
  double longest = 0;
  Clock::time_point last;
};

// A bare X server has no window manager: the atoms JUCE looks up must exist before it connects.
int directoryStep(juce::Thread*) { return Root::run() ? -3 : -4; }

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const juce::File home = juce::File::createTempFile("navigator-benchmark");
  home.createDirectory();
  setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
  if (!prepareDisplay()) {
    std::fprintf(stderr, "No X display: run under xvfb-run\n");
    return 1;
  }
  const juce::ScopedJuceInitialiser_GUI juce;
  orv::drav::initialize(nullptr);

  const juce::File dir = makeDirectory(home.getChildFile("listing"));
  const auto dirFile = orv::util::file::toVirtualFile(dir, false);
  for (int i = 0; i < 2; ++i)
    iterate(dir);  // warm

  // (a) The listing work, on an item outside any tree.
  double bestIterator = 1e9, bestListing = 1e9;
  int items = 0;
  for (int run = 0; run < RUNS; ++run) {
    bestIterator = std::min(bestIterator, iterate(dir));
    Directory item(orv::widget::tree::NodeDesc(), dirFile);
    const auto start = Clock::now();
    item.computeChildren();
    bestListing = std::min(bestListing, seconds(Clock::now() - start));
    items = countItems(&item);
  }
  std::printf("entries %d, items made %d (with shards)\n", ENTRIES, items);
  std::printf("(a) iterator %.2f ms, listing work %.2f ms: %.2fx\n", bestIterator * 1e3,
              bestListing * 1e3, bestListing / bestIterator);

  // (b) and (c): a shown tree, the "directory" thread and the message loop running.
  auto view = orv::widget::tree::makeTreeView();
  view->setBounds(0, 0, 400, 800);
  view->addToDesktop(0);
  view->setVisible(true);
  Root* root = view->root();
  orv::util::thread::Looper looper("directory", &directoryStep, 1000, 3);  // as the table has it
  looper.start();
  orv::util::file::VirtualFileList wanted;
  *wanted.add_file() = dirFile;

  double bestShown = 1e9, longestHold = 0, longestDispatch = 0, longestWork = 0;
  bestIterator = 1e9;
  for (int run = 0; run < RUNS; ++run) {
    bestIterator = std::min(bestIterator, iterate(dir));
    root->mergeNewIntoOld({});  // the previous listing goes, outside the measurement
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);

    HoldMeter meter;
    meter.begin();
    const auto start = Clock::now();
    root->mergeNewIntoOld(wanted);
    auto* item = static_cast<Directory*>(root->rootItem()->getSubItem(0));
    item->setOpen(true);
    looper.notify();
    const auto dispatch = [&] {
      const auto before = Clock::now();
      const double cpuBefore = threadSeconds();
      juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
      longestDispatch = std::max(longestDispatch, seconds(Clock::now() - before));
      longestWork = std::max(longestWork, threadSeconds() - cpuBefore);
    };
    while (!(item->isComputed() && !item->isProcessing()))
      dispatch();
    // The last item is in the shown tree once the view has made its component.
    auto* last = item->getSubItem(item->getNumSubItems() - 1);
    while (view->getItemComponent(last) == nullptr)
      dispatch();
    const double t = seconds(Clock::now() - start);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    meter.stopTimer();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    bestShown = std::min(bestShown, t);
    longestHold = std::max(longestHold, meter.longest);
  }
  looper.stop();
  std::printf("(b) iterator %.2f ms, listing start to last item shown %.2f ms: %.2fx\n",
              bestIterator * 1e3, bestShown * 1e3, bestShown / bestIterator);
  std::printf("(c) longest 1 ms turn of the message loop over %d listings: %.2f ms\n", RUNS,
              longestDispatch * 1e3);
  std::printf("(c) longest gap of a 1 ms timer over %d listings: %.2f ms (frame 16.7 ms)\n", RUNS,
              longestHold * 1e3);
  std::printf("(c) most processor time of the message thread in one turn: %.2f ms\n",
              longestWork * 1e3);

  view.reset();
  orv::data::deleteDC();
  home.deleteRecursively();
  return 0;
}
