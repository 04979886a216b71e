// What the audio thread does in the chain's elements: no allocation and no logging in any
// block, whether it wraps, skips gaps, repeats a short selection, reports breaks or mixes a
// mono output, nor in the stretcher while it is retuned, seeked and broken off. The
// allocations of this program are counted per thread: every call of the C allocator, which
// libraries such as Rubber Band call directly, or only operator new under a sanitizer, which
// has the C allocator to itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "orv/audio/source/Level.h"
#include "orv/audio/source/Selection.h"
#include "orv/audio/source/Timer.h"
#include "orv/audio/stretch/RubberBand.h"
#include "orv/audio/stretch/Stretchy.h"
#include "support/audio/Ramp.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORV_COUNT_MALLOC 0
#else
#define ORV_COUNT_MALLOC 1
#endif

namespace {

thread_local bool countAllocations = false;
thread_local long allocations = 0;

void counted() {
  if (countAllocations)
    ++allocations;
}

void* allocate(std::size_t size) {
  if (!ORV_COUNT_MALLOC)
    counted();
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}

}  // namespace

#if ORV_COUNT_MALLOC
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) noexcept {
  counted();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  counted();
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept {
  counted();
  return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  counted();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  counted();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** p, std::size_t alignment, std::size_t size) noexcept {
  counted();
  *p = __libc_memalign(alignment, size);
  return *p ? 0 : ENOMEM;
}
void free(void* p) noexcept { __libc_free(p); }
}
#endif

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace orv {
namespace audio {
namespace source {
namespace {

struct RealTimeCase {
  std::string name;
  Selection::Ranges selection;
  int channels;
  int block;
};

TEST(RealTime, BlocksAllocateNothingAndLogNothing) {
  const std::vector<RealTimeCase> cases = {
      {"whole track, wrapping at its end", {{0, 5000}}, 2, 512},
      {"segments with gaps", {{100, 900}, {1500, 1700}, {4000, 4600}}, 2, 256},
      {"a selection shorter than a block", {{300, 310}}, 2, 512},
      {"only empty ranges", {{10, 10}, {40, 40}}, 2, 512},
      {"a mono device", {{100, 900}, {1500, 1700}}, 1, 1000},
      {"a block larger than the mono mix buffer", {{0, 3000}}, 1, 9000},
  };
  test::LogCapture capture;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* selection = new Selection(new Timer(new test::Ramp(5000)));
    Level level(selection);
    test::DiscontinuityLog breaks;
    breaks.seen.reserve(100000);
    selection->discontinuities()->addListener(&breaks);
    selection->setSelection(c.selection);
    juce::AudioBuffer<float> buffer(c.channels, c.block);

    allocations = 0;
    countAllocations = true;
    for (int i = 0; i < 100; ++i)
      level.getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
    countAllocations = false;

    EXPECT_EQ(allocations, 0);
    EXPECT_FALSE(breaks.seen.empty());
  }
  EXPECT_TRUE(capture.lines().empty()) << capture.lines().front().message;
}

// Forwards the selection's breaks to the stretcher above it, as the player does.
struct BreakForwarder : util::Listener<Discontinuity> {
  explicit BreakForwarder(stretch::Stretchy* s) : stretchy(s) {}
  ~BreakForwarder() override { detach(); }
  void operator()(Discontinuity d) override {
    stretchy->sourceBreak(d.offset);
    ++breaks;
  }
  stretch::Stretchy* stretchy;
  long breaks = 0;
};

stretch::Stretch stretchOf(double percent, double semitones, double cents = 0) {
  stretch::Stretch s;
  s.set_time_percent(percent);
  s.set_semitone_shift(semitones);
  s.set_detune_cents(cents);
  return s;
}

// A stretcher over a sine through a selection and a timer, as the player builds its chain, its
// first Rubber Band built; `selection` is set to the selection it reads, when asked for.
stretch::Stretchy* sineStretchy(Selection** selection = nullptr) {
  auto* selected = new Selection(new Timer(new test::Sine(0.8, 440)));
  auto* stretchy = new stretch::Stretchy(
      selected, std::make_unique<stretch::RubberBand>(selected, stretch::StretchParameters()));
  stretchy->implementation()->init();
  if (selection)
    *selection = selected;
  return stretchy;
}

// The stretcher in the chain, played for a few thousand blocks while the controls move across
// their whole ranges, the rates change and the player seeks, resets and wraps a selection with
// gaps, mostly with a transposition: through the fades from one stretcher into the next too.
TEST(RealTime, TheStretcherAllocatesNothingAcrossChangesSeeksAndBreaks) {
  Selection* selection = nullptr;
  stretch::Stretchy* stretchy = sineStretchy(&selection);
  Level level(stretchy);
  BreakForwarder forwarder(stretchy);
  selection->discontinuities()->addListener(&forwarder);
  selection->setSelection({{0, 30000}, {50000, 52000}, {90000, 140000}});

  struct Change {
    std::string name;
    std::function<void()> apply;
  };
  const auto set = [stretchy](double percent, double semitones, double cents = 0) {
    return [=] { stretchy->setStretch(stretchOf(percent, semitones, cents)); };
  };
  const std::vector<Change> changes = {
      {"+3 semitones", set(100, 3)},
      {"slowest", set(5, 3)},
      {"fastest", set(200, 3)},
      {"slowest, two octaves down", set(5, -24)},
      {"fastest, two octaves up", set(200, 24)},
      {"seek", [stretchy] { stretchy->setNextReadPosition(100000); }},
      {"two octaves down", set(100, -24, -3)},
      {"fastest, two octaves down", set(200, -24)},
      {"slowest, two octaves up", set(5, 24)},
      {"seek", [stretchy] { stretchy->setNextReadPosition(20000); }},
      {"unity", set(100, 0)},
      {"half speed, -7 semitones and 31 cents", set(50, -7, 31)},
      {"reset", [stretchy] { stretchy->reset(); }},
      {"master tune", [stretchy] { stretchy->setMasterTune(-12.5); }},
      {"73 %, +11 semitones", set(73, 11, -45)},
      {"seek into a gap", [stretchy] { stretchy->setNextReadPosition(70000); }},
      {"a track at 48000 Hz", [stretchy] { stretchy->setInputSampleRate(48000); }},
      {"a device at 48000 Hz", [stretchy] { stretchy->setOutputSampleRate(48000); }},
      {"slowest, +17 semitones", set(5, 17, 9)},
      {"137 %, -19 semitones", set(137, -19)},
      {"137 %, -1 semitone", set(137, -1)},
      {"137 %, +1 semitone, across no shift", set(137, 1)},
      {"137 %, no shift", set(137, 0)},
      {"137 %, -2 semitones, out of no shift", set(137, -2)},
      {"120 %, +1 semitone, across no shift at another speed", set(120, 1)},
      {"90 %, -3 semitones, across no shift at another speed", set(90, -3)},
      {"100 %, no shift, from both at once", set(100, 0)},
      {"80 %, +2 semitones, out of the bypass", set(80, 2)},
      {"137 %, to no shift and on to +2 semitones at once, the second waiting for a stretcher",
       [set] {
         set(137, 0)();
         set(137, 2)();
       }},
      {"reset", [stretchy] { stretchy->reset(); }},
      {"a device at 44100 Hz", [stretchy] { stretchy->setOutputSampleRate(44100); }},
  };

  juce::AudioBuffer<float> buffer(2, 256);
  float loudest = 0;
  for (int round = 0; round < 3; ++round)
    for (const Change& change : changes) {
      change.apply();
      allocations = 0;
      countAllocations = true;
      for (int i = 0; i < 40; ++i) {
        level.getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
        loudest = std::max(loudest, buffer.getMagnitude(0, 0, buffer.getNumSamples()));
      }
      countAllocations = false;
      EXPECT_EQ(allocations, 0) << "after " << change.name;
    }
  EXPECT_GT(loudest, 0.3f);
  EXPECT_GT(forwarder.breaks, 0);
  // Fades at breaks and after new rates were played, and so counted.
  EXPECT_GT(static_cast<stretch::RubberBand*>(stretchy->implementation())->fades(), 10);
}

// The stretcher stretching ahead, as on a device: each change of speed and pitch while playing is
// taken over from what was made ahead, and the audio thread joins the frames made at the new
// setting into the ring, makes blocks itself where the ring runs low, and allocates nothing.
TEST(RealTime, ATakeOverFromWhatWasMadeAheadAllocatesNothingOnTheAudioThread) {
  stretch::Stretchy* stretchy = sineStretchy();
  stretchy->readAhead();
  Level level(stretchy);
  const stretch::ReadAhead& ahead = *stretchy->ahead();
  juce::AudioBuffer<float> buffer(2, 256);
  // Each block once the worker holds `frames` ahead, as a device that pulls at the pace of
  // playback finds it; while a change waits to be joined in, a block's duration after the last.
  // Pulled faster, the old frames ran out before the worker had made enough at the new setting,
  // and the next change found the join still waiting. A plain loop, which allocates nothing.
  const auto pull = [&](int frames) {
    level.getNextAudioBlock(juce::AudioSourceChannelInfo(buffer));
    const auto now = std::chrono::steady_clock::now();
    const auto next = now + std::chrono::microseconds(256 * 1000000 / 44100);
    const auto until = now + std::chrono::seconds(5);
    for (auto t = now; t < until; t = std::chrono::steady_clock::now()) {
      if (ahead.joining() ? t >= next : ahead.held() >= frames)
        break;
      std::this_thread::yield();
    }
  };
  for (int i = 0; i < 40; ++i)
    pull(4096);
  const double settings[][2] = {{75, 0},   {50, -5},  {100, 0}, {137, 3},
                                {137, -2}, {100, 12}, {60, 0},  {100, 0}};
  for (int round = 0; round < 3; ++round)
    for (const auto& setting : settings) {
      SCOPED_TRACE(std::to_string(setting[0]) + " %, " + std::to_string(setting[1]) + " semitones");
      stretchy->setStretch(stretchOf(setting[0], setting[1]));
      allocations = 0;
      countAllocations = true;
      for (int i = 0; i < 40; ++i)
        pull(i < 20 ? 512 : 4096);
      countAllocations = false;
      EXPECT_EQ(allocations, 0);
    }
  EXPECT_GT(ahead.joins() + ahead.lateJoins(), 10) << "taken over from what was made ahead";
}

}  // namespace
}  // namespace source
}  // namespace audio
}  // namespace orv
