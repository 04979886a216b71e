// The stretcher in the chain, over computed signals: untouched at unity, speed and pitch
// measured on a sine, rate conversion, the scales' rules, guarded settings, seeks, and devices
// with one channel.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "orv/audio/source/Selection.h"
#include "orv/audio/stretch/RubberBand.h"
#include "orv/audio/stretch/Stretchy.h"
#include "support/audio/Signals.h"

namespace orv {
namespace audio {
namespace stretch {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

StretchParameters parameters(double inputRate = 44100, double outputRate = 44100) {
  StretchParameters p;
  p.set_input_sample_rate(inputRate);
  p.set_output_sample_rate(outputRate);
  return p;
}

Stretch speed(double percent) {
  Stretch s;
  s.set_time_percent(percent);
  return s;
}

Stretch shift(double semitones) {
  Stretch s;
  s.set_semitone_shift(semitones);
  return s;
}

// A stretchy over `source` with a RubberBand reading from it, initialised.
struct Chain {
  explicit Chain(juce::PositionableAudioSource* source, const StretchParameters& p = parameters())
      : below(source),
        stretchy(source, std::make_unique<RubberBand>(source, p)),
        rubberBand(static_cast<RubberBand*>(stretchy.implementation())) {
    rubberBand->init();
  }

  juce::PositionableAudioSource* below;
  Stretchy stretchy;
  RubberBand* rubberBand;
};

TEST(Stretch, UnityPassesTheSourceThroughBitForBit) {
  Chain chain(test::makeRamp());
  EXPECT_EQ(chain.rubberBand->timeRatio(), 1.0);
  EXPECT_EQ(chain.rubberBand->pitchScale(), 1.0);
  EXPECT_TRUE(chain.rubberBand->canBypass());

  juce::int64 position = 0;
  for (const int block : {512, 1, 100, 4096, 333}) {
    const auto out = test::pull(chain.stretchy, 3 * block, block);
    for (size_t i = 0; i < out[0].size(); ++i, ++position) {
      ASSERT_EQ(out[0][i], float(position)) << "block " << block << " sample " << i;
      ASSERT_EQ(out[1][i], -float(position)) << "block " << block << " sample " << i;
    }
  }
  EXPECT_EQ(chain.stretchy.getNextReadPosition(), position);

  chain.stretchy.setNextReadPosition(5000);
  EXPECT_EQ(test::pull(chain.stretchy, 1, 1)[0][0], 5000.0f);
}

struct Tone {
  std::string name;
  Stretch stretch;
  double inputRate, outputRate;
  double expectedHz;
  // Track samples read per output sample.
  double expectedConsumption;
};

class Tones : public ::testing::TestWithParam<Tone> {};

// A 440 Hz sine in, measured at the output rate once the stretcher has settled.
TEST_P(Tones, PitchAndSpeed) {
  const Tone& t = GetParam();
  Chain chain(test::makeSine(440, t.inputRate), parameters(t.inputRate, t.outputRate));
  chain.stretchy.setStretch(t.stretch);
  EXPECT_FALSE(chain.rubberBand->canBypass());

  const int rate = int(t.outputRate);
  test::pull(chain.stretchy, rate / 2, 512);
  const juce::int64 before = chain.below->getNextReadPosition();
  const auto out = test::pull(chain.stretchy, 2 * rate, 512);
  const juce::int64 after = chain.below->getNextReadPosition();

  for (int c = 0; c < 2; ++c) {
    EXPECT_NEAR(test::measureFrequency(out[size_t(c)], t.outputRate), t.expectedHz,
                0.01 * t.expectedHz);
    // Sound, not silence. How loud a pure tone comes out of the phase vocoder, shifted down
    // especially, depends on the phases it happens to start with: anything from half to all
    // of the sine's 0.5.
    EXPECT_GT(test::peak(out[size_t(c)]), 0.2f);
  }
  EXPECT_NEAR(double(after - before) / double(out[0].size()), t.expectedConsumption,
              0.02 * t.expectedConsumption);
}

INSTANTIATE_TEST_SUITE_P(Stretch, Tones,
                         ::testing::Values(Tone{"UpAnOctave", shift(12), 44100, 44100, 880, 1.0},
                                           Tone{"DownAnOctave", shift(-12), 44100, 44100, 220, 1.0},
                                           Tone{"HalfSpeed", speed(50), 44100, 44100, 440, 0.5},
                                           Tone{"DoubleSpeed", speed(200), 44100, 44100, 440, 2.0},
                                           Tone{"Track48kOn44k1", Stretch(), 48000, 44100, 440,
                                                48000.0 / 44100},
                                           Tone{"Track44k1On48kUpAnOctave", shift(12), 44100, 48000,
                                                880, 44100.0 / 48000}),
                         [](const auto& info) { return info.param.name; });

// The new stretcher takes over from the old one without a gap or a click: what the old one
// holds plays on until the new one comes in, and the one fades into the other (see Joins).
TEST(Stretch, ADeviceRateChangeRebuildsAndKeepsThePitch) {
  Chain chain(test::makeSine(440, 44100));
  chain.stretchy.setStretch(speed(80));
  auto heard = test::pull(chain.stretchy, 22050, 512)[0];
  EXPECT_EQ(chain.rubberBand->stretcherRate(), 44100);

  chain.stretchy.setOutputSampleRate(48000);
  EXPECT_EQ(chain.rubberBand->stretcherRate(), 48000);
  const auto settling = test::pull(chain.stretchy, 24000, 512);
  heard.insert(heard.end(), settling[0].begin(), settling[0].end());
  const auto out = test::pull(chain.stretchy, 96000, 512);
  EXPECT_NEAR(test::measureFrequency(out[0], 48000), 440, 4.4);
  const auto join = test::continuity(heard, 11025, heard.size(), 48000);
  EXPECT_LE(join.longestQuietRun, 32) << "until " << join.quietUntil;
  EXPECT_LE(join.worstStepRatio, 1.5) << "at " << join.worstAt;
  EXPECT_EQ(chain.rubberBand->fades(), 1);

  // Only the pitch changes: retuned in place on the same stretcher.
  Stretch detuned = speed(80);
  detuned.set_detune_cents(50);
  chain.stretchy.setStretch(detuned);
  EXPECT_EQ(chain.rubberBand->stretcherRate(), 48000);
  EXPECT_NEAR(chain.rubberBand->pitchScale(), std::pow(2.0, 0.5 / 12) * 44100 / 48000, 1e-12);
}

// Settings and the scales they give, built as Scales::of(name, stretch).tuned(masterTune)
// .rates(input, output).gives(timeScale, pitchScale); no master tune and 44.1 kHz in and out
// unless said.
struct Scales {
  static Scales of(const std::string& name, const std::string& stretch = "") {
    Scales s;
    s.name = name;
    s.stretch = stretch;
    return s;
  }
  Scales tuned(double cents) const {
    Scales s = *this;
    s.masterTune = cents;
    return s;
  }
  Scales rates(double input, double output) const {
    Scales s = *this;
    s.inputRate = input;
    s.outputRate = output;
    return s;
  }
  Scales gives(double time, double pitch) const {
    Scales s = *this;
    s.timeScale = time;
    s.pitchScale = pitch;
    return s;
  }

  std::string name;
  std::string stretch;  // applied to a default record
  double masterTune = 0;
  double inputRate = 44100, outputRate = 44100;
  double timeScale = 1, pitchScale = 1;
};

class ScaleRules : public ::testing::TestWithParam<Scales> {};

TEST_P(ScaleRules, TimeAndPitchScales) {
  const Scales& s = GetParam();
  StretchParameters p = parameters(s.inputRate, s.outputRate);
  p.set_master_tune(s.masterTune);
  Stretch record;
  if (s.stretch == "pitch off")
    record.set_pitch_enabled(false);
  else if (s.stretch == "pitch off, +7")
    record.set_pitch_enabled(false), record.set_semitone_shift(7);
  else if (s.stretch == "+24, +100 cents")
    record.set_semitone_shift(24), record.set_detune_cents(100);
  else if (s.stretch == "-30")
    record.set_semitone_shift(-30);
  else if (s.stretch == "time off at 50%")
    record.set_time_enabled(false), record.set_time_percent(50);
  *p.mutable_stretch() = record;

  EXPECT_NEAR(timeScale(p), s.timeScale, 1e-6);
  EXPECT_NEAR(pitchScale(p), s.pitchScale, 1e-6);

  // The same through the stretcher, whose bypass follows from the two.
  Chain chain(test::makeSine(440, s.inputRate), p);
  EXPECT_NEAR(chain.rubberBand->timeRatio(), s.timeScale, 1e-6);
  EXPECT_NEAR(chain.rubberBand->pitchScale(), s.pitchScale, 1e-6);
  EXPECT_EQ(chain.rubberBand->canBypass(), s.timeScale == 1.0 && s.pitchScale == 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Stretch, ScaleRules,
    ::testing::Values(
        Scales::of("Unity").gives(1, 1),
        Scales::of("Track48kOn44k1").rates(48000, 44100).gives(0.91875, 48000.0 / 44100),
        Scales::of("ClampedTo24Semitones", "+24, +100 cents").gives(1, 4),
        Scales::of("ClampedToMinus24Semitones", "-30").gives(1, 0.25),
        Scales::of("MasterTuneOnTop").tuned(50).gives(1, std::pow(2.0, 0.5 / 12)),
        // With the track's pitch off a master tune up to 0.05 cents counts as none.
        Scales::of("PitchOffTinyMasterTuneIgnored", "pitch off").tuned(0.04).gives(1, 1),
        Scales::of("PitchOffSmallMasterTuneDetunes", "pitch off")
            .tuned(0.06)
            .gives(1, std::pow(2.0, 0.0006 / 12)),
        Scales::of("PitchOffShiftIgnored", "pitch off, +7")
            .tuned(10)
            .gives(1, std::pow(2.0, 0.1 / 12)),
        Scales::of("TimeOffPlaysAt100", "time off at 50%").gives(1, 1)),
    [](const auto& info) { return info.param.name; });

// Speeds outside the slider's range are held to it, and rates that cannot be right are
// refused; the stretcher keeps working.
TEST(Stretch, UnusableSettingsAreGuarded) {
  struct Speed {
    double percent;
    double timeScale;
  };
  for (const Speed& s : {Speed{0, 20}, Speed{-50, 20}, Speed{1, 20}, Speed{1e12, 0.5},
                         Speed{std::numeric_limits<double>::infinity(), 0.5}, Speed{NaN, 1}}) {
    SCOPED_TRACE(s.percent);
    Chain chain(test::makeSine(440, 44100));
    chain.stretchy.setStretch(speed(s.percent));
    EXPECT_DOUBLE_EQ(chain.rubberBand->timeScale(), s.timeScale);
    const auto out = test::pull(chain.stretchy, 8192, 512);
    for (float x : out[0])
      ASSERT_TRUE(std::isfinite(x));
  }

  // Transpositions that are not numbers count as none; huge ones are held to 24 semitones.
  StretchParameters p;
  p.mutable_stretch()->set_semitone_shift(NaN);
  p.mutable_stretch()->set_detune_cents(100);
  p.set_master_tune(std::numeric_limits<double>::infinity());
  EXPECT_DOUBLE_EQ(pitchScale(p), std::pow(2.0, 1.0 / 12));
  p.mutable_stretch()->set_semitone_shift(-1e300);
  EXPECT_DOUBLE_EQ(pitchScale(p), 0.25);

  // No device yet: a rate of 0 at construction gives the default rate.
  Chain chain(test::makeSine(440, 44100), parameters(0, 0));
  EXPECT_EQ(chain.rubberBand->stretcherRate(), 44100);
  EXPECT_TRUE(chain.rubberBand->canBypass());

  chain.stretchy.setStretch(speed(50));
  test::LogCapture log;
  for (const double rate : {0.0, -48000.0, NaN}) {
    chain.stretchy.setOutputSampleRate(rate);
    chain.stretchy.setInputSampleRate(rate);
  }
  chain.stretchy.setMasterTune(NaN);
  EXPECT_EQ(chain.rubberBand->stretcherRate(), 44100);
  EXPECT_DOUBLE_EQ(chain.rubberBand->timeScale(), 2.0);
  EXPECT_EQ(chain.rubberBand->pitchScale(), 1.0);
  EXPECT_TRUE(log.contains(google::ERROR, "Tried to set an output sample rate of 0"));
  EXPECT_TRUE(log.contains(google::ERROR, "Tried to set an input sample rate of -48000"));
  EXPECT_TRUE(log.contains(google::ERROR, "Tried to set a master tune of nan"));
  const auto out = test::pull(chain.stretchy, 44100, 512);
  EXPECT_NEAR(test::measureFrequency(out[0], 44100), 440, 4.4);
}

TEST(Stretch, PositionsAndLengthsAreInOutputSamples) {
  Chain chain(test::makeRamp(100000));
  chain.stretchy.setStretch(speed(50));
  EXPECT_EQ(chain.stretchy.getTotalLength(), 200000);
  chain.stretchy.setNextReadPosition(2000);
  EXPECT_EQ(chain.below->getNextReadPosition(), 1000);
  EXPECT_EQ(chain.stretchy.getNextReadPosition(), 2000);

  chain.stretchy.setStretch(speed(200));
  EXPECT_EQ(chain.stretchy.getTotalLength(), 50000);
  EXPECT_EQ(chain.stretchy.getNextReadPosition(), 500);
}

// A sine that falls silent at track sample 100000; after a move into the silence nothing of
// the sine may come out, however the move reached the source.
TEST(Stretch, AfterASeekNothingFromBeforeIsPlayed) {
  enum Move { THROUGH_STRETCHY, SOURCE_ONLY, SOURCE_THEN_RESET, BYPASSED_MEANWHILE };
  for (const Move move : {THROUGH_STRETCHY, SOURCE_ONLY, SOURCE_THEN_RESET, BYPASSED_MEANWHILE}) {
    SCOPED_TRACE(move);
    Chain chain(test::makeSine(440, 44100, 20, 100000));
    chain.stretchy.setStretch(speed(50));
    EXPECT_GT(test::peak(test::pull(chain.stretchy, 20000, 512)[0], 10000), 0.3f);

    switch (move) {
      case THROUGH_STRETCHY:
        chain.stretchy.setNextReadPosition(400000);
        EXPECT_EQ(chain.below->getNextReadPosition(), 200000);
        break;
      case SOURCE_ONLY: chain.below->setNextReadPosition(200000); break;
      case SOURCE_THEN_RESET:
        chain.below->setNextReadPosition(200000);
        chain.stretchy.reset();
        break;
      case BYPASSED_MEANWHILE:
        // At unity the source is read directly, into the silence; back at 50 % the
        // stretcher must not resume with what it held.
        chain.stretchy.setStretch(speed(100));
        chain.below->setNextReadPosition(200000);
        test::pull(chain.stretchy, 512, 512);
        chain.stretchy.setStretch(speed(50));
        break;
    }
    const auto out = test::pull(chain.stretchy, 8192, 512);
    EXPECT_LT(test::peak(out[0]), 1e-3f);
    EXPECT_LT(test::peak(out[1]), 1e-3f);
  }
}

// After a seek the stretcher's output lines up with its input at once, at every setting: its
// start delay is fed as silence and dropped, so that the first sound comes in the first block,
// well within 50 ms, and comes up to the tone's level within a few milliseconds more.
TEST(Stretch, AfterASeekTheSoundComesAtOnce) {
  const struct {
    double percent, semitones;
  } settings[] = {{50, 0}, {75, 0}, {150, 0}, {200, 0}, {100, 5}, {100, -5}, {100, 12}, {100, -12}};
  for (const auto& s : settings) {
    SCOPED_TRACE(std::to_string(s.percent) + " %, " + std::to_string(s.semitones) + " semitones");
    Chain chain(test::makeSine(440, 44100));
    Stretch stretch = speed(s.percent);
    stretch.set_semitone_shift(s.semitones);
    chain.stretchy.setStretch(stretch);
    test::pull(chain.stretchy, 22050, 512);
    chain.stretchy.setNextReadPosition(88200);
    const auto out = test::pull(chain.stretchy, 4410, 512);
    const auto firstAbove = [&](float level) {
      for (size_t i = 0; i < out[0].size(); ++i)
        if (std::abs(out[0][i]) > level)
          return int(i);
      return -1;
    };
    const int first = firstAbove(0.05f);
    ASSERT_GE(first, 0);
    EXPECT_LE(first, 512);
    EXPECT_LE(firstAbove(0.25f), 2205);
  }
}

// Reads a sine that falls silent at 100000 and, on reaching `breakAt`, goes on at 200000 in
// the silence, telling the stretcher of the break from inside its read as the selection does
// at a wrap.
class Jumping : public juce::PositionableAudioSource {
 public:
  explicit Jumping(juce::int64 breakAt) : breakAt_(breakAt) {}

  void prepareToPlay(int, double) override {}
  void releaseResources() override {}
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override {
    int offset = 0;
    if (position_ <= breakAt_ && position_ + info.numSamples > breakAt_) {
      offset = int(breakAt_ - position_);
      sine_->getNextAudioBlock(juce::AudioSourceChannelInfo(info.buffer, info.startSample, offset));
      sine_->setNextReadPosition(position_ = 200000);
      if (stretchy)
        stretchy->sourceBreak(offset);
    }
    sine_->getNextAudioBlock(juce::AudioSourceChannelInfo(info.buffer, info.startSample + offset,
                                                          info.numSamples - offset));
    position_ += info.numSamples - offset;
  }
  void setNextReadPosition(juce::int64 p) override { sine_->setNextReadPosition(position_ = p); }
  juce::int64 getNextReadPosition() const override { return position_; }
  juce::int64 getTotalLength() const override { return sine_->getTotalLength(); }
  bool isLooping() const override { return false; }
  void setLooping(bool) override {}

  Stretchy* stretchy = nullptr;

 private:
  std::unique_ptr<juce::PositionableAudioSource> sine_{test::makeSine(440, 44100, 20, 100000)};
  juce::int64 breakAt_;
  juce::int64 position_ = 0;
};

// At a break inside the input, what came before it is played out whole, up to the join, and
// is faded out from there as the stretcher started afresh at the break comes in: at half speed
// over twice the stretcher's start delay of 1280 samples. Nothing of it sounds afterwards.
TEST(Stretch, AtABreakInTheInputWhatCameBeforeIsPlayedOut) {
  auto* jumping = new Jumping(40000);
  Chain chain(jumping);
  jumping->stretchy = &chain.stretchy;
  chain.stretchy.setStretch(speed(50));
  const auto out = test::pull(chain.stretchy, 120000, 512);

  size_t lastLoud = 0;
  for (size_t i = 0; i < out[0].size(); ++i)
    if (std::abs(out[0][i]) > 1e-3f)
      lastLoud = i;
  // 40000 track samples at half speed: 80000 output samples of sine, then the fade into
  // silence. (Spliced without a fresh start, the sine would linger for longer.)
  EXPECT_GT(test::peak(std::vector<float>(out[0].begin() + 79000, out[0].begin() + 80000)), 0.3f);
  EXPECT_GT(lastLoud, 79500u);
  EXPECT_LT(lastLoud, 80000u + 2560u + 200u);
  EXPECT_EQ(chain.rubberBand->fades(), 1);
  EXPECT_GT(jumping->getNextReadPosition(), 200000);
}

// Forwards the selection's breaks to the stretcher above it, as the player does.
class Breaks : public util::Listener<source::Discontinuity> {
 public:
  explicit Breaks(Stretchy* stretchy) : stretchy_(stretchy) {}
  ~Breaks() override { detach(); }
  void operator()(source::Discontinuity d) override {
    stretchy_->sourceBreak(d.offset);
    ++count;
  }
  int count = 0;

 private:
  Stretchy* const stretchy_;
};

struct Join {
  std::string name;
  double percent, semitones;
  source::Selection::Ranges ranges;
};

class Joins : public ::testing::TestWithParam<Join> {};

// Names the case in gtest's messages.
void PrintTo(const Join& j, std::ostream* os) { *os << j.name; }

// A 1000 Hz tone looped by the selection. Every range begins and ends on a whole number of
// periods (441 samples are ten), so the spliced input runs on without a step: whatever click or
// gap comes out at a wrap or a skipped gap is the stretcher's. Each join must run on as
// smoothly as the tone around it: no quiet run longer than the 32 samples a tone of some
// hundreds of Hz may come near zero for, and no step, as a fraction of the level around it,
// beyond the tone's own nearby by more than half as much again. A 1000 Hz tone steps by at most
// a seventh of its level; a cut, a silence or an abrupt start steps by up to the whole level,
// several times that (the play-out and restart this replaced rated 2 to 12). A fade from one
// stretcher into the next between two tones at unrelated phases bends the phase by at most pi
// over 5 ms, a tenth on a 1000 Hz tone's own steps; the joins here rate 1.2 at most.
TEST_P(Joins, RunOnWithoutAGapOrAClick) {
  const Join& j = GetParam();
  auto* selection = new source::Selection(test::makeSine(1000, 44100, 10));
  Chain chain(selection);
  Breaks breaks(&chain.stretchy);
  selection->discontinuities()->addListener(&breaks);
  selection->setSelection(j.ranges);
  Stretch stretch = speed(j.percent);
  stretch.set_semitone_shift(j.semitones);
  chain.stretchy.setStretch(stretch);

  // Three passes of the selection after the stretcher has settled.
  SampleTime pass = 0;
  for (const auto& r : j.ranges)
    pass += r.size();
  // A tenth of a second of the track: the stretcher's own start comes in gradually.
  const double scale = chain.rubberBand->timeScale();
  const int settled = int(4410 * scale);
  const int length = settled + int(3 * double(pass) * scale);
  const auto out = test::pull(chain.stretchy, length, 512);
  EXPECT_GE(breaks.count, 3 * int(j.ranges.size()) - 1);
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const auto heard = test::continuity(out[size_t(c)], settled, out[size_t(c)].size(), 44100);
    EXPECT_LE(heard.longestQuietRun, 32) << "until " << heard.quietUntil;
    EXPECT_LE(heard.worstStepRatio, 1.5) << "at " << heard.worstAt;
  }
}

const source::Selection::Ranges WRAP = {{0, 13230}};
const source::Selection::Ranges GAPS = {{4410, 8820}, {17640, 22050}};

INSTANTIATE_TEST_SUITE_P(Stretch, Joins,
                         ::testing::Values(Join{"WrapAtHalfSpeed", 50, 0, WRAP},
                                           Join{"WrapAtDoubleSpeed", 200, 0, WRAP},
                                           Join{"WrapFifthUp", 100, 7, WRAP},
                                           Join{"WrapSlowestOctaveDown", 5, -12, {{0, 2205}}},
                                           Join{"GapsAt75PercentOctaveDown", 75, -12, GAPS},
                                           Join{"GapsAt137PercentThirdUp", 137, 4, GAPS},
                                           Join{"GapsTwoOctavesUp", 100, 24, GAPS}),
                         [](const auto& info) { return info.param.name; });

// A 440 Hz tone stretched while its transposition steps into, out of and across none, the
// speed staying: Rubber Band resamples before stretching when shifting up, after it when
// shifting down, and not at all at no shift, and a stretcher retuned from one to the other in
// place gave a gap (88 to 108 frames from 0 to +1 semitone) or a click. Each step must run on as
// smoothly as the tone around it (see Joins for the margins).
TEST(Stretch, PitchStepsIntoOutOfAndAcrossNoShiftRunOnWithoutAGapOrAClick) {
  const struct {
    double percent, from, to, toPercent;
  } steps[] = {{75, 0, 1, 75},
               {75, 1, 0, 75},
               {75, 0, -1, 75},
               {75, -1, 0, 75},
               {75, 1, -1, 75},
               {75, -1, 1, 75},
               {150, 0, 1, 150},
               {150, 0, -7, 150},
               // the speed stepping at once
               {75, 0, 1, 70},
               {70, 1, 0, 75},
               {120, -2, 0, 90}};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::to_string(step.percent) + "%, " + std::to_string(step.from) + " to " +
                 std::to_string(step.to) + " semitones at " + std::to_string(step.toPercent) + "%");
    Chain chain(test::makeSine(440, 44100, 60));
    Stretch before = speed(step.percent);
    before.set_semitone_shift(step.from);
    chain.stretchy.setStretch(before);
    auto out = test::pull(chain.stretchy, 44100, 512);
    Stretch after = speed(step.toPercent);
    after.set_semitone_shift(step.to);
    chain.stretchy.setStretch(after);
    // Twice: the stretcher heard before the step is the spare after it, and the step back
    // must find it ready.
    const auto stepped = test::pull(chain.stretchy, 22050, 512);
    chain.stretchy.setStretch(before);
    const auto back = test::pull(chain.stretchy, 22050, 512);
    out[0].insert(out[0].end(), stepped[0].begin(), stepped[0].end());
    out[0].insert(out[0].end(), back[0].begin(), back[0].end());
    const auto heard = test::continuity(out[0], 8820, out[0].size(), 44100);
    EXPECT_LE(heard.longestQuietRun, 32) << "until " << heard.quietUntil;
    EXPECT_LE(heard.worstStepRatio, 1.5) << "at " << heard.worstAt;
  }
}

// The same steps in quick succession, as a held key repeats them: each comes while the fade of
// the step before is still under way, with no spare stretcher free to take over, and was then
// retuned in place across no shift (some 100 frames of silence, from 0 to +1 at 75 %).
TEST(Stretch, PitchStepsAcrossNoShiftInQuickSuccessionRunOnWithoutAGapOrAClick) {
  const struct {
    double percent;
    int between;  // output frames between two steps
  } cases[] = {{75, 256}, {75, 1024}, {150, 128}, {150, 512}};
  // Semitones and a step of the speed.
  const struct {
    double semitones, percentStep;
  } round[] = {{1, 0}, {0, 0}, {-1, 0}, {0, 0}, {1, 0}, {-1, 0}, {1, -5}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.percent) + "%, a step every " + std::to_string(c.between));
    Chain chain(test::makeSine(440, 44100, 60));
    chain.stretchy.setStretch(speed(c.percent));
    auto out = test::pull(chain.stretchy, 22050, 512);
    for (int r = 0; r < 3; ++r)
      for (const auto& step : round) {
        Stretch stretch = speed(c.percent + step.percentStep);
        stretch.set_semitone_shift(step.semitones);
        chain.stretchy.setStretch(stretch);
        const auto part = test::pull(chain.stretchy, c.between, std::min(c.between, 512));
        out[0].insert(out[0].end(), part[0].begin(), part[0].end());
      }
    const auto rest = test::pull(chain.stretchy, 22050, 512);
    out[0].insert(out[0].end(), rest[0].begin(), rest[0].end());
    const auto heard = test::continuity(out[0], 8820, out[0].size(), 44100);
    EXPECT_LE(heard.longestQuietRun, 32) << "until " << heard.quietUntil;
    EXPECT_LE(heard.worstStepRatio, 1.5) << "at " << heard.worstAt;
  }
}

// Steps into, out of and between no stretching, offline, at blocks of several sizes, each
// setting heard long enough to settle: each step runs on as smoothly as the tone around it
// (see Joins for the margins). Into no stretching the source's samples took over at once from
// the stretcher's delayed output (step ratios up to 12); out of it after a stretch, the
// samples passed on until the stretcher came in were dropped by a second start afresh, and the
// stretcher came in from near silence (ratios up to 30, and the same behind a read-ahead).
TEST(Stretch, StepsIntoAndOutOfNoStretchingRunOnWithoutAGapOrAClick) {
  const struct {
    double percent, semitones;
  } settings[] = {{100, 0}, {60, 0},   {100, 0}, {100, 12}, {100, 0}, {75, 7},  {100, 0}, {137, 0},
                  {100, 0}, {100, -1}, {100, 0}, {50, -12}, {100, 0}, {200, 3}, {100, 0}};
  for (const int block : {512, 441, 1024, 128}) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    Chain chain(test::makeSine(440, 44100, 120));
    auto out = test::pull(chain.stretchy, 8820, block);
    for (size_t k = 1; k < std::size(settings); ++k) {
      SCOPED_TRACE(std::to_string(settings[k - 1].percent) + "%, " +
                   std::to_string(settings[k - 1].semitones) + " to " +
                   std::to_string(settings[k].percent) + "%, " +
                   std::to_string(settings[k].semitones) + " semitones");
      Stretch stretch = speed(settings[k].percent);
      stretch.set_semitone_shift(settings[k].semitones);
      const size_t at = out[0].size();
      chain.stretchy.setStretch(stretch);
      const auto part = test::pull(chain.stretchy, 13230 + block * int(k % 3), block);
      out[0].insert(out[0].end(), part[0].begin(), part[0].end());
      const auto heard = test::continuity(out[0], at - 4410, out[0].size(), 44100);
      EXPECT_LE(heard.longestQuietRun, 32) << "until " << heard.quietUntil;
      EXPECT_LE(heard.worstStepRatio, 1.5) << "at " << int(heard.worstAt) - int(at);
    }
  }
}

// The same steps with the blocks stretched ahead, as on a device: each comes with the ring of
// frames made ahead holding more or fewer of them (the read-ahead waited for before each block),
// is heard once those have played out, and runs on as smoothly as the tone around it. (Out of
// no stretching after a stretch the ratio was up to 30 here, and into it up to 12.) The margin
// is 1.7 rather than Joins' 1.5: at some phases of the worker's chunks the fade out of the
// source's samples into a stretcher just started, from 440 Hz to 659 Hz, rates 1.6 to 1.66 (a
// kink of a few samples in the stretcher's first output).
TEST(Stretch, StepsWhileReadingAheadRunOnWithoutAGapOrAClick) {
  const struct {
    double percent, semitones;
  } settings[] = {{100, 12}, {100, 0}, {60, 0},  {100, 0},  {75, 7},  {75, 12}, {50, 0},
                  {100, 0},  {100, 1}, {100, 0}, {100, -1}, {137, 0}, {100, 0}};
  for (const int block : {512, 441, 1024}) {
    // Frames the ring holds before each block: little more than the block, a few more, or what
    // the worker keeps ahead.
    for (const int fill : {block + 32, block + 600, 4000}) {
      SCOPED_TRACE("blocks of " + std::to_string(block) + ", " + std::to_string(fill) +
                   " frames ahead");
      auto* source = test::makeSine(440, 44100, 120);
      Stretchy stretchy(source, std::make_unique<RubberBand>(source, parameters()));
      stretchy.implementation()->init();
      stretchy.readAhead();
      std::vector<float> out;
      juce::AudioBuffer<float> buffer(2, block);
      const auto read = [&] {
        buffer.clear();
        stretchy.getNextAudioBlock(juce::AudioSourceChannelInfo(&buffer, 0, block));
        out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + block);
        // While a change waits to be joined in, the worker makes two blocks ahead.
        const auto wanted = [&] {
          return stretchy.ahead()->joining() ? std::min(fill, 2 * block) : fill;
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (stretchy.ahead()->held() < wanted() && std::chrono::steady_clock::now() < until)
          std::this_thread::yield();
        return stretchy.ahead()->held() >= wanted();
      };
      // Reads come as soon as the ring holds enough, faster than a device's: until the worker
      // has made the first frames (a start), many may be silent. The steps come once the sound
      // has run for a while.
      for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(read());
      const auto sounding = [&] {
        return size_t(
            std::find_if(out.begin(), out.end(), [](float x) { return std::abs(x) > 1e-3f; }) -
            out.begin());
      };
      while (out.size() < sounding() + 13230)
        ASSERT_TRUE(read());
      for (const auto& setting : settings) {
        SCOPED_TRACE(std::to_string(setting.percent) + "%, " + std::to_string(setting.semitones) +
                     " semitones");
        Stretch stretch = speed(setting.percent);
        stretch.set_semitone_shift(setting.semitones);
        const size_t at = out.size();
        stretchy.setStretch(stretch);
        // Long enough for a step retuned in place to be heard and settle.
        while (out.size() < at + 13230)
          ASSERT_TRUE(read());
        const auto heard = test::continuity(out, at - 4410, out.size(), 44100);
        EXPECT_LE(heard.longestQuietRun, 32) << "until " << heard.quietUntil;
        EXPECT_LE(heard.worstStepRatio, 1.7)
            << "at " << int(heard.worstAt) - int(at) << " (joins " << stretchy.ahead()->joins()
            << ", late " << stretchy.ahead()->lateJoins() << ")";
      }
    }
  }
}

// A mono device: the chain below works in stereo and the block gets the mix of both sides.
TEST(Stretch, MonoDevice) {
  for (const double percent : {100.0, 50.0}) {
    SCOPED_TRACE(percent);
    // Both channels carry the ramp, so that its mix is the ramp itself.
    Chain chain(new test::FunctionSource([](int, juce::int64 p) { return float(p); }, 1 << 20));
    chain.stretchy.setStretch(speed(percent));
    const auto out = test::pull(chain.stretchy, 10000, 5000, 1);
    if (percent == 100.0) {
      for (size_t i = 0; i < out[0].size(); ++i)
        ASSERT_EQ(out[0][i], float(i));
    } else {
      EXPECT_GT(test::peak(out[0]), 1000.0f);
    }
  }
  Chain chain(test::makeSine(440, 44100));
  chain.stretchy.setStretch(shift(12));
  test::pull(chain.stretchy, 22050, 256, 1);
  const auto out = test::pull(chain.stretchy, 44100, 256, 1);
  EXPECT_NEAR(test::measureFrequency(out[0], 44100), 880, 8.8);
}

TEST(Stretch, WithoutAStretcherThereIsSilenceAndOneMessage) {
  juce::PositionableAudioSource* sine = test::makeSine(440, 44100);
  Stretchy stretchy(sine, std::make_unique<RubberBand>(sine, parameters()));
  test::LogCapture log;
  const auto out = test::pull(stretchy, 4 * 512, 512);
  EXPECT_EQ(test::peak(out[0]), 0.0f);
  EXPECT_EQ(log.messages(google::ERROR), std::vector<std::string>{"No stretcher!"});
}

// Settings, rebuilds and seeks from other threads while the audio runs.
TEST(Stretch, ChangesFromOtherThreadsWhileAudioRuns) {
  Chain chain(test::makeSine(440, 44100));
  std::atomic<bool> stop{false};
  std::thread settings([&] {
    for (int i = 0; !stop; ++i) {
      chain.stretchy.setStretch(speed(50 + (i % 4) * 50));
      chain.stretchy.setOutputSampleRate(i % 2 ? 48000 : 44100);
      chain.stretchy.setMasterTune(i % 3);
    }
  });
  std::thread seeks([&] {
    for (int i = 0; !stop; ++i) {
      chain.stretchy.setNextReadPosition((i * 7919) % 1000000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto out = test::pull(chain.stretchy, 44100 * 4, 512);
  stop = true;
  settings.join();
  seeks.join();
  for (float x : out[0])
    ASSERT_TRUE(std::isfinite(x));
  EXPECT_GT(test::peak(out[0]), 0.1f);
}

}  // namespace
}  // namespace stretch
}  // namespace audio
}  // namespace orv
