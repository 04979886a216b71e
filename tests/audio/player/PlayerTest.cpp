#include "orv/audio/source/Player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Harness.h"
#include "orv/app/Directories.h"
#include "orv/audio/Device.h"
#include "orv/audio/source/Selection.h"
#include "orv/audio/source/Timer.h"
#include "orv/audio/stretch/RubberBand.h"
#include "orv/audio/stretch/Stretchy.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Global.h"
#include "orv/data/Proto.h"
#include "orv/drav/Hooks.h"
#include "orv/util/MessageMaker.h"
#include "orv/util/StateBroadcaster.h"
#include "support/audio/AlsaFileDevice.h"
#include "support/audio/Signals.h"
#include "support/audio/TrackFiles.h"
#include "support/store/FreshStore.h"

namespace orv {
namespace audio {
namespace source {
namespace {

using orv::test::FLOAT_OUTPUT;
using widget::waveform::Viewport;

constexpr double RATE = 44100;
constexpr double PI = juce::MathConstants<double>::pi;
// Frames recorded after playback has settled, and what a recording is allowed beyond them
// for the device's buffering and the silence before the start.
constexpr int CHECKED = 40000;
constexpr int MARGIN = 16384;

// One frame of the track: left and right 16-bit samples.
using Frame = std::pair<short, short>;
using TrackFunction = std::function<Frame(SampleTime)>;

// The track that names its positions: left holds the position's low 16 bits, right the rest,
// each offset into the signed range. Played untouched, every recorded frame tells which
// track sample it was.
Frame positionFrame(SampleTime p) { return {short(p % 65536 - 32768), short(p / 65536 - 32768)}; }

SampleTime positionOf(const juce::AudioBuffer<float>& recorded, int frame) {
  const auto unsigned16 = [&](int channel) {
    return SampleTime(std::lround((double(recorded.getSample(channel, frame)) + 1) * 32767.5));
  };
  return unsigned16(0) + 65536 * unsigned16(1);
}

// What a 16-bit sample plays as.
float played(short s) { return ((float(s) + 32768.0f) / 65535.0f) * 2.0f - 1.0f; }

Frame constantFrame(SampleTime) { return {16383, 16383}; }

short toShort(double x) { return short(std::lround(x * 32767)); }

// A 1000 Hz tone whose level swings at 5 Hz between 0.3 and 0.9: the swing shows the speed
// it was played at, which the tone alone does not.
Frame swingingFrame(SampleTime p) {
  const double t = double(p) / RATE;
  const double s = (0.6 + 0.3 * std::sin(2 * PI * 5 * t)) * std::sin(2 * PI * 1000 * t);
  return {toShort(s), toShort(s)};
}

Frame toneFrame(SampleTime p) {
  const short s = toShort(0.5 * std::sin(2 * PI * 1000 * double(p) / RATE));
  return {s, s};
}

orv::util::file::VirtualFile trackFile(const std::string& name = "track.wav") {
  orv::util::file::VirtualFile file;
  file.set_type(orv::util::file::VirtualFile::MUSIC);
  file.add_path("player");
  file.add_path(name);
  return file;
}

// The track whose records the rig stores.
orv::util::file::VirtualFile& currentTrack() {
  static orv::util::file::VirtualFile track;
  return track;
}

// A WAV file of `length` frames of `track` at `rate`, read into `reader`.
void writeTrack(audio::test::Reader& reader, const std::string& name, SampleTime length,
                const TrackFunction& track, double rate) {
  std::vector<short> samples;
  for (SampleTime p = 0; p < length; ++p) {
    const Frame f = track(p);
    samples.push_back(f.first);
    samples.push_back(f.second);
  }
  audio::test::WavFormat format;
  format.sampleRate = int(rate);
  const auto wav = audio::test::writeWav(name, format, audio::test::pcm16(samples));
  reader.setReader(audio::test::openReader(wav));
  EXPECT_EQ(audio::test::fillAll(reader), length);
}

// Beside the player on the device, with nothing of the program's between it and the device:
// counts the frames the device is given, and, while asked to, writes a tone of 440 Hz at half
// the full level straight to it, from its peak, so that its first frame sounds.
class Beside : public juce::AudioIODeviceCallback {
 public:
  explicit Beside(juce::AudioDeviceManager& manager) : manager_(manager) {
    manager_.addAudioCallback(this);
  }
  ~Beside() override { manager_.removeAudioCallback(this); }

  // The frames given to the device since this was added, up to the last block made.
  juce::int64 given() const { return given_.load(std::memory_order_acquire); }
  // The tone begins at the next block, or ends.
  void setTone(bool on) {
    if (on)
      toneBegan_.store(-1, std::memory_order_release);
    tone_.store(on, std::memory_order_release);
  }
  // The count of frames given when the tone's block began; -1 before it.
  juce::int64 toneBegan() const { return toneBegan_.load(std::memory_order_acquire); }

  void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs,
                                        int outputCount, int samples,
                                        const juce::AudioIODeviceCallbackContext&) override {
    const bool on = tone_.load(std::memory_order_acquire);
    const juce::int64 given = given_.load(std::memory_order_relaxed);
    if (on && toneBegan_.load(std::memory_order_relaxed) < 0)
      toneBegan_.store(given, std::memory_order_release);
    const juce::int64 began = toneBegan_.load(std::memory_order_relaxed);
    for (int c = 0; c < outputCount; ++c)
      if (outputs[c])
        for (int i = 0; i < samples; ++i)
          outputs[c][i] =
              on ? float(0.5 * std::cos(2 * PI * 440 * double(given + i - began) / RATE)) : 0.0f;
    given_.store(given + samples, std::memory_order_release);
  }
  void audioDeviceAboutToStart(juce::AudioIODevice*) override {}
  void audioDeviceStopped() override {}

 private:
  juce::AudioDeviceManager& manager_;
  std::atomic<juce::int64> given_{0};
  std::atomic<bool> tone_{false};
  std::atomic<juce::int64> toneBegan_{-1};
};

// The player as the program runs it: a fresh record store with the program's record types,
// the track as a WAV file read into memory, the real device on the test's ALSA file output,
// the player on it with its timer over the track, and the output-rate broadcast wired in.
class Rig {
 public:
  enum Output { DEVICE, NO_DEVICE };

  Rig(SampleTime length, const TrackFunction& track, Output output = DEVICE,
      double deviceRate = RATE, double trackRate = RATE) {
    orv::test::freshProgramStore();
    currentTrack() = trackFile();
    writeTrack(track_, "track.wav", length, track, trackRate);

    if (output == DEVICE) {
      device_ = std::make_unique<Device>();
      if (deviceRate != RATE)
        choose(deviceRate);
    }
    player_ = std::make_unique<Player>(device_.get());
    getOutputSampleRateBroadcaster()->addListener(player_.get());
    player_->timer()->setSource(track_.makeSource());
  }

  ~Rig() {
    player_->setState(transport::STOPPED);
    beside_.reset();
    if (device_)
      orv::test::AlsaFileDevice::closeDevice(device_->getDeviceManager());
    player_.reset();
    device_.reset();
    data::deleteDC();
  }

  Player& player() { return *player_; }
  Device& device() { return *device_; }

  stretch::RubberBand& stretcher() {
    return *static_cast<stretch::RubberBand*>(player_->stretchy()->implementation());
  }

  // Stores a record of the track (or a program-wide one) as a run before this one left it.
  static void store(const google::protobuf::Message& record) {
    data::setProto(record, scopeOf(record), data::NOT_UNDOABLE);
  }

  // Makes the track current: the player binds to its records, receives them, and puts the track
  // in place for its play state.
  void open() {
    start_ = FLOAT_OUTPUT.frames();
    data::fileBroadcaster().broadcast(currentTrack());
    player_->openTrack();
  }

  // Switches to a second track as the program does: the player lets the track go (it stops),
  // goes back to the start and lets go of the old track's segments; then the new track's
  // samples are put under the timer, `storeRecords` stores its records as a run before this one
  // left them, and it is made current. The recording starts with the first frame written after the
  // stop.
  void switchTo(SampleTime length, const TrackFunction& track, double trackRate,
                const std::function<void()>& storeRecords) {
    player_->leaveTrack();
    // The old track's last blocks may still be on their way to the device's file.
    EXPECT_TRUE(waitForFrames(FLOAT_OUTPUT.framesWritten() - start_ + 4410));
    player_->timer()->setNextReadPosition(0);
    player_->selection()->setSelection({});
    writeTrack(second_, "second.wav", length, track, trackRate);
    player_->timer()->setSource(second_.makeSource());
    currentTrack() = trackFile("second.wav");
    storeRecords();
    start_ = FLOAT_OUTPUT.framesWritten();
    data::fileBroadcaster().broadcast(currentTrack());
    player_->openTrack();
  }

  // Changes a record as a command does, and has the change delivered.
  static void change(const google::protobuf::Message& record) {
    store(record);
    data::getDC()->updater()->update();
  }

  // Switches the device to `rate`; its report arrives on the message thread.
  void choose(double rate) {
    auto& manager = device_->getDeviceManager();
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = FLOAT_OUTPUT.deviceName;
    setup.sampleRate = rate;
    ASSERT_EQ(manager.setAudioDeviceSetup(setup, true), "");
    // The old device's last frames may still wait in the capture's pipes, behind what the
    // recording has reached; the reopened device's come after all of them.
    start_ = FLOAT_OUTPUT.framesWritten();
  }

  // Counts the recording from the frame the device plays now: what it holds already is
  // counted too, so that a wait measured in frames from here is one from this moment, however
  // full the device's buffer happens to be. Counting beside the player, it notes the frames the
  // device has been given by now, last: a block made meanwhile counts as made after the mark.
  void mark() {
    start_ = FLOAT_OUTPUT.frames();
    marked_ = start_;
    givenAtMark_ = beside_ ? beside_->given() : -1;
  }

  // From now on the frames the device is given are counted beside the player.
  Beside& beside() {
    if (!beside_)
      beside_ = std::make_unique<Beside>(device_->getDeviceManager());
    return *beside_;
  }
  // Where the recording counted from at the last mark, in frames since the first one recorded,
  // and the frames the device had been given then (-1 when not counted).
  juce::int64 marked() const { return marked_; }
  juce::int64 givenAtMark() const { return givenAtMark_; }

  // Stops the player and counts the recording from the first frame written once what was
  // played before the stop is all written.
  void stop() {
    player_->setState(transport::STOPPED);
    EXPECT_TRUE(waitForFrames(FLOAT_OUTPUT.framesWritten() - start_ + 4410));
    start_ = FLOAT_OUTPUT.framesWritten();
  }

  // Switches back to the first track, as switchTo does, but counts the recording from the
  // frame the device plays as the track is made current, as mark() does.
  void switchBack(const std::function<void()>& storeRecords) {
    player_->leaveTrack();
    EXPECT_TRUE(waitForFrames(FLOAT_OUTPUT.framesWritten() - start_ + 4410));
    player_->timer()->setNextReadPosition(0);
    player_->selection()->setSelection({});
    player_->timer()->setSource(track_.makeSource());
    currentTrack() = trackFile();
    storeRecords();
    mark();
    data::fileBroadcaster().broadcast(currentTrack());
    player_->openTrack();
  }

  // Frames recorded since the track was opened.
  juce::int64 recorded() const { return FLOAT_OUTPUT.frames() - start_; }

  bool waitForFrames(juce::int64 frames) const {
    return FLOAT_OUTPUT.waitForFrames(start_ + frames, 30000);
  }

  // Waits until `frames` are recorded after the first sound (or after the mark when nothing
  // sounds); false on time-out.
  bool waitForPlayed(juce::int64 frames) const {
    if (!waitForFrames(frames))
      return false;
    const int first = orv::test::firstSoundingFrame(recording());
    return first <= 0 || waitForFrames(first + frames);
  }

  // Waits until something sounds after the mark, at the pace of playback; false on time-out.
  bool waitForSound() const {
    // Only what came since the last look: copying the whole recording at every look would keep
    // this thread allocating and freeing megabytes while the player starts.
    juce::int64 looked = start_;
    return orv::test::pumpUntil(
        [&] {
          const auto fresh = FLOAT_OUTPUT.taken(looked);
          looked += fresh.getNumSamples();
          return orv::test::firstSoundingFrame(fresh) >= 0;
        },
        30000);
  }

  // The recording from the mark on, once `frames` and a margin are played. The device plays
  // on, so that the player stops at once when the rig goes.
  juce::AudioBuffer<float> finish(juce::int64 frames = CHECKED) {
    EXPECT_TRUE(waitForPlayed(frames + MARGIN));
    return recording();
  }

  // The recording from the mark on.
  juce::AudioBuffer<float> recording() const { return fromMark(FLOAT_OUTPUT.read()); }

 private:
  juce::AudioBuffer<float> fromMark(const juce::AudioBuffer<float>& all) const {
    const int from = int(std::min<juce::int64>(start_, all.getNumSamples()));
    juce::AudioBuffer<float> result(2, all.getNumSamples() - from);
    for (int c = 0; c < 2; ++c)
      result.copyFrom(c, 0, all, c, from, result.getNumSamples());
    return result;
  }

  static const orv::util::file::VirtualFile& scopeOf(const google::protobuf::Message& record) {
    return data::getDC()->registrar()->getScope(record.GetTypeName()) ==
                   data::AddressProto::GLOBAL_SCOPE
               ? data::global()
               : currentTrack();
  }

  orv::test::AlsaFileDevice alsa_;
  audio::test::Reader track_;
  audio::test::Reader second_;
  std::unique_ptr<Device> device_;
  std::unique_ptr<Player> player_;
  std::unique_ptr<Beside> beside_;
  juce::int64 start_ = 0;
  juce::int64 marked_ = 0;
  juce::int64 givenAtMark_ = -1;
};

PlayState playState(bool playing, SampleTime time = -1) {
  PlayState state;
  state.set_is_playing(playing);
  if (time >= 0)
    state.set_time(time);
  return state;
}

TEST(Player, AStoredPlayStateStartsTheTrackAtItsTime) {
  const struct {
    const char* name;
    PlayState state;
    SampleTime first;  // the first track sample heard; -1: nothing plays
  } cases[] = {
      {"playing from one second", playState(true, 44100), 44100},
      {"playing with no time", playState(true), 0},
      {"stopped at one second", playState(false, 44100), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(3 * 44100, positionFrame);
    Rig::store(c.state);
    rig.open();
    const auto recorded = rig.finish();
    const int start = orv::test::firstSoundingFrame(recorded);
    if (c.first < 0) {
      EXPECT_EQ(start, -1);
      EXPECT_EQ(rig.player().state(), transport::STOPPED);
      continue;
    }
    ASSERT_GE(start, 0);
    ASSERT_GE(recorded.getNumSamples(), start + CHECKED);
    int wrong = 0;
    for (int k = 0; k < CHECKED; ++k)
      wrong += positionOf(recorded, start + k) != c.first + k;
    EXPECT_EQ(wrong, 0);
  }
}

// Only the play state a track opens with moves it to its time: a later change of the record (a
// start by Space after a jump or a pause) starts it where it stands, and a stop leaves it there.
TEST(Player, APlayStateChangedOnceTheTrackIsOpenStartsWhereTheTrackStands) {
  Rig rig(4 * 44100, positionFrame);
  Rig::store(playState(false, 44100));
  rig.open();
  EXPECT_EQ(rig.player().state(), transport::STOPPED);
  rig.player().selection()->setNextReadPosition(2 * 44100);  // as a jump does
  rig.mark();
  Rig::change(playState(true, 44100));
  const auto recorded = rig.finish();
  const int start = orv::test::firstSoundingFrame(recorded);
  ASSERT_GE(start, 0);
  ASSERT_GE(recorded.getNumSamples(), start + CHECKED);
  int wrong = 0;
  for (int k = 0; k < CHECKED; ++k)
    wrong += positionOf(recorded, start + k) != 2 * 44100 + k;
  EXPECT_EQ(wrong, 0) << "first heard " << positionOf(recorded, start);

  Rig::change(playState(false, 44100));
  EXPECT_EQ(rig.player().state(), transport::STOPPED);
  EXPECT_GT(rig.player().selection()->getNextReadPosition(), 2 * 44100);
}

Gain gain(double level, double db, bool mute, bool dim, double dimLevel = 0.2) {
  Gain g;
  g.set_level(level);
  g.set_gain(db);
  g.set_mute(mute);
  g.set_dim(dim);
  g.set_dim_level(dimLevel);
  return g;
}

TEST(Player, GainScalesWhatIsPlayed) {
  const struct {
    const char* name;
    Gain gain;
    float factor;
  } cases[] = {
      {"unchanged", gain(1, 0, false, false), 1.0f},
      {"muted", gain(1, 0, true, false), 0.0f},
      {"muted while dimmed", gain(0.7, 0, true, true), 0.0f},
      {"dimmed to 0.2", gain(1, 0, false, true), 0.2f},
      {"dimmed to 0.5 whatever the level", gain(0.1, -20, false, true, 0.5), 0.5f},
      {"-6 dB", gain(1, -6, false, false), 0.501187f},
      {"level 0.5 and +6 dB", gain(0.5, 6, false, false), 0.997631f},
  };
  const float x = played(constantFrame(0).first);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(5 * 44100, constantFrame);
    Rig::store(c.gain);
    rig.open();
    Rig::change(playState(true));
    const auto recorded = rig.finish();
    EXPECT_EQ(rig.player().state(), transport::RUNNING);

    // After the first blocks, which may still ramp from the previous gain.
    const int start = std::max(orv::test::firstSoundingFrame(recorded), 0) + MARGIN / 2;
    ASSERT_GE(recorded.getNumSamples(), start + CHECKED / 2);
    int wrong = 0;
    for (int k = start; k < start + CHECKED / 2; ++k)
      for (int channel = 0; channel < 2; ++channel)
        wrong += std::abs(recorded.getSample(channel, k) - x * c.factor) > 1e-5f;
    EXPECT_EQ(wrong, 0);
  }
}

orv::util::LoopPointList loopPoints(const std::vector<std::pair<SampleTime, bool>>& points,
                                    SampleTime length) {
  orv::util::LoopPointList list;
  for (const auto& p : points) {
    auto* point = list.add_loop_point();
    point->set_time(p.first);
    point->set_selected(p.second);
  }
  list.set_length(length);
  list.set_sample_rate(RATE);
  return list;
}

TEST(Player, TheViewportsSelectedSegmentsAreAllThatPlays) {
  const SampleTime length = 2 * 44100;
  using Ranges = std::vector<std::pair<SampleTime, SampleTime>>;
  const struct {
    const char* name;
    orv::util::LoopPointList loopPoints;
    Ranges heard;  // played in turn, for ever
  } cases[] = {
      {"two segments selected",
       loopPoints({{0, false}, {10000, true}, {20000, false}, {30000, true}, {40000, false}},
                  length),
       {{10000, 20000}, {30000, 40000}}},
      {"none selected",
       loopPoints({{0, false}, {10000, false}, {20000, false}}, length),
       {{0, length}}},
      {"no loop points", orv::util::LoopPointList(), {{0, length}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(length, positionFrame);
    Viewport viewport;
    *viewport.mutable_loop_points() = c.loopPoints;
    Rig::store(viewport);
    Rig::store(playState(true));
    rig.open();
    const int checked = int(length) + CHECKED;  // through the wrap to the first segment
    const auto recorded = rig.finish(checked);
    const int start = orv::test::firstSoundingFrame(recorded);
    ASSERT_GE(start, 0);
    ASSERT_GE(recorded.getNumSamples(), start + checked);

    size_t range = 0;
    SampleTime expected = c.heard[0].first;
    int wrong = 0;
    for (int k = 0; k < checked; ++k) {
      wrong += positionOf(recorded, start + k) != expected;
      if (++expected == c.heard[range].second) {
        range = (range + 1) % c.heard.size();
        expected = c.heard[range].first;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

stretch::Stretch speed(double percent) {
  stretch::Stretch s;
  s.set_time_percent(percent);
  return s;
}

// The RMS of each 441-frame window of the left channel in [from, to).
std::vector<float> windowLevels(const juce::AudioBuffer<float>& recorded, int from, int to) {
  std::vector<float> levels;
  for (int w = from; w + 441 <= to; w += 441)
    levels.push_back(recorded.getRMSLevel(0, w, 441));
  return levels;
}

// How often the level swings per second, from 441-frame windows at 44100 Hz: the rises
// through the mean level, each counted only once the level has come up from well below it,
// so that the stretcher's small ripples count for nothing.
double swingFrequency(const juce::AudioBuffer<float>& recorded, int from, int to) {
  const auto levels = windowLevels(recorded, from, to);
  double mean = 0;
  for (float l : levels)
    mean += l;
  mean /= double(levels.size());
  const double hysteresis = 0.05;
  double first = -1, last = -1;
  int rises = 0;
  bool low = false;
  for (size_t k = 1; k < levels.size(); ++k) {
    if (levels[k] < mean - hysteresis)
      low = true;
    if (low && levels[k - 1] < mean && levels[k] >= mean) {
      const double t = double(k - 1) + (mean - levels[k - 1]) / (levels[k] - levels[k - 1]);
      if (first < 0)
        first = t;
      last = t;
      ++rises;
      low = false;
    }
  }
  return rises < 2 ? 0 : double(rises - 1) * 100 / (last - first);
}

// Below this a sample of the left channel is all but silent.
constexpr float QUIET = 1e-3f;

// The most consecutive samples of the left channel in [from, to) that are all but silent. A
// tone of 1000 Hz crosses zero every 22 samples.
int longestQuietRun(const juce::AudioBuffer<float>& recorded, int from, int to,
                    int* endsAt = nullptr) {
  int longest = 0;
  int run = 0;
  for (int k = from; k < to; ++k) {
    run = std::abs(recorded.getSample(0, k)) < QUIET ? run + 1 : 0;
    if (run > longest) {
      longest = run;
      if (endsAt)
        *endsAt = k + 1;
    }
  }
  return longest;
}

TEST(Player, ChangingTheSpeedWhilePlayingChangesItWithoutAGap) {
  const struct { double before, after; } cases[] = {{100, 75}, {75, 150}};
  const int second = 44100;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + "% to " + std::to_string(c.after) + "%");
    Rig rig(30 * 44100, swingingFrame);
    Rig::store(speed(c.before));
    Rig::store(playState(true));
    rig.open();
    ASSERT_TRUE(rig.waitForPlayed(4 * second));
    Rig::change(speed(c.after));
    const int changed = int(rig.recorded());
    const auto recorded = rig.finish(changed + 4 * second);

    // Playback through the stretcher can begin with a few hundred faint samples, its window
    // letting the sound in, before the sound itself: a start, not a gap.
    const int start = orv::test::firstSoundingFrame(recorded, QUIET);
    ASSERT_GE(start, 0);
    ASSERT_GE(recorded.getNumSamples(), changed + 4 * second);
    EXPECT_NEAR(swingFrequency(recorded, start + second / 2, changed - second / 4),
                5 * c.before / 100, 0.2);
    EXPECT_NEAR(swingFrequency(recorded, changed + second, changed + 4 * second), 5 * c.after / 100,
                0.2);
    int quietEnd = 0;
    EXPECT_LT(longestQuietRun(recorded, start, changed + 4 * second, &quietEnd), 32)
        << "ending at " << quietEnd << ", changed at " << changed << ", taken over "
        << rig.stretcher().takeOvers() << ", joined late "
        << (rig.player().stretchy()->ahead() ? rig.player().stretchy()->ahead()->lateJoins() : -1)
        << ", blocks short of frames "
        << (rig.player().stretchy()->ahead() ? rig.player().stretchy()->ahead()->shortfalls() : -1);
  }
}

// The left channel of `recorded`, `count` frames from `from`.
std::vector<float> left(const juce::AudioBuffer<float>& recorded, juce::int64 from,
                        juce::int64 count) {
  const float* l = recorded.getReadPointer(0);
  return std::vector<float>(l + from, l + from + count);
}

// A 10 s tone of 1000 Hz on a device at 48000 Hz, from the start or switched to it while
// playing. The tone is measured over a second clear of the loop's wrap; and everything the
// device recorded, the switch from the old stretcher to the new one included, must run on
// without a gap or a click (see Stretch.Joins for the margins).
TEST(Player, TheStretcherRunsAtTheDevicesRate) {
  const struct {
    const char* name;
    bool switchWhilePlaying;
  } cases[] = {{"device at 48000 from the start", false},
               {"device switched to 48000 while playing", true}};
  const SampleTime length = 10 * 44100;
  const double scale = 48000 / RATE;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(length, toneFrame, Rig::DEVICE, c.switchWhilePlaying ? RATE : 48000);
    if (!c.switchWhilePlaying) {  // before the device's report arrives
      EXPECT_EQ(rig.stretcher().stretcherRate(), 48000.0);
    }
    Rig::store(playState(true));
    rig.open();
    if (c.switchWhilePlaying) {
      ASSERT_TRUE(rig.waitForFrames(10000));
      EXPECT_EQ(rig.stretcher().stretcherRate(), RATE);
      rig.choose(48000);  // the recording starts again with the reopened device
    }
    ASSERT_TRUE(orv::test::pumpUntil([&] { return rig.stretcher().stretcherRate() == 48000.0; }));
    EXPECT_EQ(rig.stretcher().stretch().output_sample_rate(), 48000.0);
    EXPECT_EQ(rig.device().getSampleRate(), 48000.0);

    ASSERT_TRUE(rig.waitForPlayed(4800));  // the stretcher's own start is over
    // Where the track stands once the new stretcher is in, and what was recorded by then. The
    // wrap at the track's end is heard (length - position) × 48000 / 44100 frames on, and later
    // by what lies between the timer and the device's file: the stretcher's latency, its read
    // ahead and the device's buffer, well under half a second.
    const juce::int64 before = rig.recorded();
    const SampleTime position = rig.player().timer()->getNextReadPosition();
    const juce::int64 after = rig.recorded();
    const auto toWrap = juce::int64(double(length - position) * scale);
    const juce::int64 wrapFirst = before + toWrap, wrapLast = after + toWrap + 24000;
    // Half a second on: what the device played before its report reached the player, what
    // the old stretcher still held and the fade into the new one are left out.
    juce::int64 from = after + 24000;
    if (from + 48000 > wrapFirst && from < wrapLast)
      from = wrapLast;
    const auto recorded = rig.finish(int(from + 48000));
    ASSERT_GE(recorded.getNumSamples(), from + 48000);
    EXPECT_NEAR(orv::test::measureFrequency(left(recorded, from, 48000), 48000), 1000.0, 1.0);

    // From a tenth of a second after the start, for the stretcher's own start to come in, up
    // to the end of the measured second: what follows may be cut short by the device closing.
    const int start = orv::test::firstSoundingFrame(recorded);
    ASSERT_GE(start, 0);
    const auto heard = orv::test::continuity(left(recorded, 0, from + 48000), size_t(start + 4800),
                                             size_t(from + 48000), 48000);
    EXPECT_LE(heard.longestQuietRun, 32) << "until " << heard.quietUntil;
    EXPECT_LE(heard.worstStepRatio, 1.5) << "at " << heard.worstAt;
    if (c.switchWhilePlaying) {
      EXPECT_GE(rig.stretcher().fades(), 1);
    }
  }
}

// Whether every millisecond of the left channel's `count` frames from `from` peaks above a
// tenth of the tone's level.
bool soundsThroughout(const juce::AudioBuffer<float>& recorded, int from, int count) {
  for (int k = from; k + 44 <= from + count; k += 44)
    if (recorded.getMagnitude(0, k, 44) < 0.05f)
      return false;
  return true;
}

// The whole of a track of `length` frames at `rate`, as the program repairs its loop points.
Viewport wholeTrack(SampleTime length, double rate) {
  Viewport viewport;
  *viewport.mutable_loop_points() = loopPoints({{0, true}}, length);
  viewport.mutable_loop_points()->set_sample_rate(rate);
  return viewport;
}

// A track at 48000 Hz, a tone of 1000 Hz, played on a device at 44100 Hz from the player's
// start, or switched to from a track at 44100 Hz while playing (passed on untouched or
// stretched). The stretcher for the track's rate is built as its loop points arrive, on a thread
// of its own, while the transport runs: nothing of the track may be heard before it is in,
// neither passed on untouched (at 919 Hz) nor through the stretcher of the old rate. Every
// 50 ms that sound measure 1000 Hz within 3 Hz (a wrong rate is 80 Hz off), and once the track
// is heard it runs on without a gap or a click.
TEST(Player, ATrackAtAnotherRateIsOnlyHeardAtItsOwnPitch) {
  const struct {
    const char* name;
    bool switchWhilePlaying;
    double percent;
  } cases[] = {{"from the start", false, 100},
               {"switched to while playing", true, 100},
               {"switched to while playing at 75 %", true, 75}};
  const SampleTime length = 10 * 48000;
  const int window = 2205;
  const int checked = 2 * 44100;
  // The tone comes in over 20 ms: an abrupt start makes the stretcher's resampler ring.
  const TrackFunction track = [](SampleTime p) {
    const double g = 0.5 - 0.5 * std::cos(PI * double(std::min<SampleTime>(p, 960)) / 960);
    const short s = toShort(0.5 * g * std::sin(2 * PI * 1000 * double(p) / 48000));
    return Frame{s, s};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto storeTrack = [&] {
      Rig::store(wholeTrack(length, 48000));
      Rig::store(speed(c.percent));
      Rig::store(playState(true, 0));
    };
    std::unique_ptr<Rig> rig;
    if (c.switchWhilePlaying) {
      rig = std::make_unique<Rig>(10 * 44100, toneFrame);
      Rig::store(wholeTrack(10 * 44100, RATE));
      Rig::store(speed(c.percent));
      Rig::store(playState(true));
      rig->open();
      ASSERT_TRUE(rig->waitForPlayed(4410));
      rig->switchTo(length, track, 48000, storeTrack);
    } else {
      rig = std::make_unique<Rig>(length, track, Rig::DEVICE, RATE, 48000);
      storeTrack();
      rig->open();
    }
    ASSERT_TRUE(orv::test::pumpUntil(
        [&] { return rig->stretcher().stretch().input_sample_rate() == 48000.0; }));
    // Its stretcher is built off the thread that delivered the track's records (this one),
    // which goes on meanwhile, and only swapped in.
    ASSERT_TRUE(
        orv::test::pumpUntil([&] { return rig->stretcher().stretcherInputRate() == 48000.0; }));
    EXPECT_NE(rig->stretcher().builtOn(), juce::Thread::getCurrentThreadId());
    // The new track may come in well after its rate reached the stretcher on a slow machine.
    ASSERT_TRUE(rig->waitForSound());
    const auto recorded = rig->finish(checked);

    const int start = orv::test::firstSoundingFrame(recorded);
    ASSERT_GE(start, 0);
    ASSERT_GE(recorded.getNumSamples(), start + checked);
    // Rated from where the sound has come up to half the tone's level: the zero crossings of
    // the first faint samples of a stretcher coming in tell no pitch.
    const int rising = orv::test::firstSoundingFrame(recorded, 0.25f);
    const int up = rising < 0 ? recorded.getNumSamples() : rising;
    int wrong = 0;
    for (int w = up; w + window <= start + checked; w += window) {
      if (!soundsThroughout(recorded, w, window))
        continue;
      const double f = orv::test::measureFrequency(left(recorded, w, window), RATE);
      if (std::abs(f - 1000.0) > 3.0) {
        ADD_FAILURE() << f << " Hz at frame " << w << " (the track is heard from " << start << ")";
        if (++wrong == 5)
          break;
      }
    }
    const auto heard = orv::test::continuity(left(recorded, 0, start + checked),
                                             size_t(start + 4410), size_t(start + checked), RATE);
    EXPECT_LE(heard.longestQuietRun, 32) << "until " << heard.quietUntil;
    EXPECT_LE(heard.worstStepRatio, 1.5) << "at " << heard.worstAt;
  }
}

// A steady tone of 440 Hz at half the full level.
Frame steadyFrame(SampleTime p) {
  const short s = toShort(0.5 * std::sin(2 * PI * 440 * double(p) / RATE));
  return {s, s};
}

stretch::Stretch setting(double percent, double semitones) {
  stretch::Stretch s = speed(percent);
  s.set_semitone_shift(semitones);
  return s;
}

// Where the recording first comes up to a tenth of the tone's level: the first sound.
constexpr float FIRST_SOUND = 0.05f;
constexpr int FIFTY_MS = 2205;

// Plays from `time` (or on from where the track stands when negative) and waits for `frames`
// after the first sound; what the device played from the start on, which the player stops. The
// track goes to `time` as a jump takes it there, unless it stands there already; then the play
// state starts it, stored stopped first: the rig's stop leaves it playing, and storing the same
// value again would deliver nothing. The recording is counted from the frame the device plays
// as the play state is changed: counted from the frames written since the stop instead, a start
// found the device's buffer run low (its audio thread held up a while by a busy machine) and
// refilled in a burst of silence, which then counted as a late start.
juce::AudioBuffer<float> playOnce(Rig& rig, SampleTime time, int frames) {
  Rig::change(playState(false));
  if (time >= 0 && time != rig.player().selection()->getNextReadPosition())
    rig.player().selection()->setNextReadPosition(time);
  rig.mark();
  Rig::change(playState(true));
  // However long the start takes on a busy machine: waitForPlayed alone would give up on
  // `frames` of silence.
  EXPECT_TRUE(rig.waitForSound());
  EXPECT_TRUE(rig.waitForPlayed(frames));
  const auto recorded = rig.recording();
  rig.stop();
  return recorded;
}

// What the device itself holds and delays, counted without the program: the device loses no
// frame and adds none, so a frame it is given lands in the recording a fixed number of frames on
// from its count of frames given, however full its buffers happen to be then (ALSA's file output
// holds up to 60 ms more at some moments than at others, so a delay timed once is no baseline).
// A tone written straight to the device, the player stopped beside it, shows that number.
juce::int64 deviceOffset(Rig& rig) {
  Beside& beside = rig.beside();
  rig.mark();
  beside.setTone(true);
  EXPECT_TRUE(rig.waitForSound());
  EXPECT_TRUE(rig.waitForPlayed(4410));
  const int first = orv::test::firstSoundingFrame(rig.recording(), FIRST_SOUND);
  beside.setTone(false);
  rig.stop();
  EXPECT_GE(first, 0);
  EXPECT_GE(beside.toneBegan(), 0);
  return rig.marked() + first - beside.toneBegan();
}

// How long after the last mark the first sound `first` (counted in the recording from the mark)
// came beyond the device's own delay, given its `offset`: the frames the device was given from
// the mark up to it.
int beyondDevice(const Rig& rig, juce::int64 offset, int first) {
  return int(rig.marked() + first - offset - rig.givenAtMark());
}

// A steady tone played, stopped, and played again ten times, every other time from another
// place and otherwise from where it stopped: every play sounds within 50 ms of its start
// beyond the device's own delay, and at the same level, within 1 dB (once a stretcher's level
// hung on the first sample it was given, up to 5 dB apart from one play to the next).
TEST(Player, EveryPlayOfASteadyToneSoundsAtOnceAndAtOneLevel) {
  const struct {
    const char* name;
    double percent, semitones;
  } cases[] = {
      {"5 semitones down", 100, -5},
      {"5 semitones up", 100, 5},
      {"half speed", 50, 0},
      {"75 %", 75, 0},
      {"150 %", 150, 0},
      {"double speed", 200, 0},
      {"an octave up", 100, 12},
      {"an octave down", 100, -12},
  };
  const int played = 8820;  // measured from 50 ms after the first sound, for 150 ms
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(60 * 44100, steadyFrame);
    rig.open();
    rig.stop();
    const juce::int64 device = deviceOffset(rig);
    Rig::change(setting(c.percent, c.semitones));
    std::vector<float> levels;
    for (int cycle = 0; cycle < 10; ++cycle) {
      SCOPED_TRACE("play " + std::to_string(cycle));
      const auto recorded = playOnce(
          rig, cycle % 2 ? -1 : 44100 + cycle * 7919 + cycle * cycle * 13, FIFTY_MS + played);
      const int first = orv::test::firstSoundingFrame(recorded, FIRST_SOUND);
      ASSERT_GE(first, 0);
      const int late = beyondDevice(rig, device, first);
      EXPECT_LE(late, FIFTY_MS) << "the first sound came " << late * 1000 / 44100
                                << " ms beyond the device's own delay, " << first * 1000 / 44100
                                << " ms on in all";
      levels.push_back(recorded.getRMSLevel(0, first + FIFTY_MS, played));
    }
    const auto [quietest, loudest] = std::minmax_element(levels.begin(), levels.end());
    EXPECT_LE(20 * std::log10(*loudest / *quietest), 1.0) << ::testing::PrintToString(levels);
  }
}

// A track left while it plays, stretched, for another one, and switched back to: it sounds
// again within 50 ms of the switch (beyond the device's own delay) and plays on without a gap.
TEST(Player, ATrackSwitchedBackToResumesAtOnceAndWithoutAGap) {
  const SampleTime length = 20 * 44100;
  const auto storeFirst = [&] {
    Rig::store(wholeTrack(length, RATE));
    Rig::store(setting(82.6446, 2));
    Rig::store(playState(true, 5 * 44100));
  };
  Rig rig(length, steadyFrame);
  Rig::store(wholeTrack(length, RATE));
  rig.open();
  rig.stop();
  const juce::int64 device = deviceOffset(rig);
  storeFirst();
  data::getDC()->updater()->update();
  ASSERT_TRUE(rig.waitForPlayed(22050));
  rig.switchTo(10 * 44100, toneFrame, RATE, [] {
    Rig::store(wholeTrack(10 * 44100, RATE));
    Rig::store(stretch::Stretch());
    Rig::store(playState(true, 0));
  });
  ASSERT_TRUE(rig.waitForPlayed(22050));
  rig.switchBack(storeFirst);
  const int checked = 44100;
  ASSERT_TRUE(rig.waitForPlayed(checked));
  const auto recorded = rig.recording();
  const int first = orv::test::firstSoundingFrame(recorded, FIRST_SOUND);
  ASSERT_GE(first, 0);
  const int late = beyondDevice(rig, device, first);
  EXPECT_LE(late, FIFTY_MS) << "the first sound came " << late * 1000 / 44100
                            << " ms beyond the device's own delay, " << first * 1000 / 44100
                            << " ms on in all";
  ASSERT_GE(recorded.getNumSamples(), first + checked);
  const auto heard = orv::test::continuity(left(recorded, 0, first + checked), size_t(first),
                                           size_t(first + checked), RATE);
  EXPECT_LE(heard.longestQuietRun, 32) << "until " << heard.quietUntil;
  EXPECT_TRUE(soundsThroughout(recorded, first + FIFTY_MS, checked - FIFTY_MS));
}

// The frames the device plays per block.
int deviceBlock(Rig& rig) {
  juce::AudioIODevice* device = rig.device().getDeviceManager().getCurrentAudioDevice();
  return device ? device->getCurrentBufferSizeSamples() : 0;
}

// The median of some counts.
int median(std::vector<int> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// A track at its own speed and pitch switched back to while it was left playing, eight times,
// every other time from another place and otherwise from where the switch left it (the other
// track stopped): a track put in place starts as soon as a start of a track already in place
// does, with no block of silence first. (The start of a track being put in place was not made
// ahead: its first block carried out the seek's flush and was silent, and only the next one
// began the first frames, one block beyond the device's own delay at every opening.) The median
// opening sounds within half a block, every one within 50 ms, as every start: on a busy machine
// a start can still be a block late now and then.
TEST(Player, ATrackPutInPlaceStartsAsSoonAsOneInPlace) {
  const SampleTime length = 30 * 44100;
  Rig rig(length, steadyFrame);
  Rig::store(wholeTrack(length, RATE));
  rig.open();
  rig.stop();
  const juce::int64 device = deviceOffset(rig);
  std::vector<int> lates;
  for (int opening = 0; opening < 8; ++opening) {
    SCOPED_TRACE("opening " + std::to_string(opening));
    rig.switchTo(5 * 44100, toneFrame, RATE, [] {
      Rig::store(wholeTrack(5 * 44100, RATE));
      Rig::store(playState(false, 0));
    });
    // The switch leaves the track at its start.
    const SampleTime at = opening % 2 ? 44100 + opening * 2 * 44100 + opening * 7919 : 0;
    rig.switchBack([&] {
      Rig::store(wholeTrack(length, RATE));
      Rig::store(playState(true, at));
    });
    EXPECT_TRUE(rig.waitForSound());
    ASSERT_TRUE(rig.waitForPlayed(FIFTY_MS));
    const int first = orv::test::firstSoundingFrame(rig.recording(), FIRST_SOUND);
    ASSERT_GE(first, 0);
    const int late = beyondDevice(rig, device, first);
    EXPECT_LE(late, FIFTY_MS) << "the first sound came " << late * 1000 / 44100
                              << " ms beyond the device's own delay";
    lates.push_back(late);
  }
  EXPECT_LE(median(lates), deviceBlock(rig) / 2)
      << "frames beyond the device's own delay: " << ::testing::PrintToString(lates);
}

// Stops of a steady tone, plain and right after a change of speed or pitch (0 to 50 ms after
// it, while the stretcher takes the change over), eight of each: from the stop on, the device is
// given the sound of at most a block under way and the stop's fade, then silence, every time.
// (The plain and the changed stops alike give the fade alone, 256 frames.)
TEST(Player, EveryStopIsSilentWithinItsFadeAndOneBlock) {
  const struct {
    const char* name;
    double percent, semitones;                // before each stop's change, and its first
    double percentChanged, semitonesChanged;  // the change, every other stop back again
    bool changed;
  } cases[] = {
      {"plain", 100, 0, 100, 0, false},
      {"plain at 75 %", 75, 0, 75, 0, false},
      {"right after a speed step", 100, 0, 105, 0, true},
      {"right after a speed step at 75 %", 75, 0, 70, 0, true},
      {"right after a pitch step", 100, 0, 100, 1, true},
  };
  const int gapsMs[] = {0, 10, 25, 50};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(60 * 44100, steadyFrame);
    Rig::store(setting(c.percent, c.semitones));
    rig.open();
    rig.stop();
    const juce::int64 device = deviceOffset(rig);
    const int bound = deviceBlock(rig) + Level::STOP_FADE;
    ASSERT_GT(bound, Level::STOP_FADE);
    std::vector<int> sounds;
    for (int stop = 0; stop < 8; ++stop) {
      SCOPED_TRACE("stop " + std::to_string(stop));
      Rig::change(playState(false));
      Rig::change(playState(true));
      EXPECT_TRUE(rig.waitForSound());
      ASSERT_TRUE(rig.waitForPlayed(8820));
      if (c.changed) {
        Rig::change(stop % 2 ? setting(c.percent, c.semitones)
                             : setting(c.percentChanged, c.semitonesChanged));
        const int gap = gapsMs[stop % 4] * 441 / 10;
        ASSERT_TRUE(rig.waitForFrames(rig.recorded() + gap));
      }
      rig.mark();
      rig.player().setState(transport::STOPPED);
      // Where a frame given `bound` frames after the mark lands in the recording, and a tenth of
      // a second on.
      const juce::int64 end = rig.givenAtMark() + bound + device - rig.marked();
      ASSERT_TRUE(rig.waitForFrames(end + 4410));
      const auto recorded = rig.recording();
      int last = recorded.getNumSamples() - 1;
      while (last >= 0 && recorded.getSample(0, last) == 0.0f &&
             recorded.getSample(1, last) == 0.0f)
        --last;
      const int sounded = int(rig.marked() + last + 1 - device - rig.givenAtMark());
      EXPECT_LE(sounded, bound) << "the device was given " << sounded
                                << " frames of sound from the stop on";
      EXPECT_GT(last, 0) << "nothing sounded before the stop";
      sounds.push_back(sounded);
    }
    std::cout << c.name << ": frames of sound given from the stop on, median " << median(sounds)
              << ", at most " << *std::max_element(sounds.begin(), sounds.end()) << " (bound "
              << bound << ")\n";
  }
}

// A steady tone playing while its speed and pitch are stepped as the keys step them, ten times
// each way, among them every step of the pitch into and out of no transposition: the sound runs
// on without a silent run over 32 frames (each step from 0 to +1 semitone once left 88 frames of
// silence, as the stretcher began to resample).
TEST(Player, EverySpeedAndPitchStepWhilePlayingRunsOnWithoutAGap) {
  const struct {
    const char* name;
    double percent;
  } cases[] = {{"at 75 %", 75}, {"at 100 %", 100}};
  // Semitones and speed after each step of a round, from no transposition at the case's speed.
  const struct {
    double semitones, percentStep;
  } round[] = {{1, 0}, {0, 0}, {-1, 0}, {0, 0}, {0, 5}, {0, 0}, {1, -5}, {0, 0}};
  const int between = 3000;  // frames played between two steps
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(60 * 44100, steadyFrame);
    Rig::store(setting(c.percent, 0));
    Rig::store(playState(true));
    rig.open();
    ASSERT_TRUE(rig.waitForPlayed(8820));
    for (int r = 0; r < 10; ++r)
      for (const auto& step : round) {
        Rig::change(setting(c.percent + step.percentStep, step.semitones));
        ASSERT_TRUE(rig.waitForFrames(rig.recorded() + between));
      }
    const auto recorded = rig.finish(int(rig.recorded()));
    const int first = orv::test::firstSoundingFrame(recorded, FIRST_SOUND);
    ASSERT_GE(first, 0);
    const int end = recorded.getNumSamples() - MARGIN;
    ASSERT_GT(end, first + 80 * between);
    const auto heard =
        orv::test::continuity(left(recorded, 0, end), size_t(first), size_t(end), RATE);
    EXPECT_LE(heard.longestQuietRun, 32)
        << "until " << heard.quietUntil << " of " << end << ", first sound at " << first;
  }
}

// Where the left channel of `recorded` from `from` first holds a tone of `frequency`, within
// 1 %, over 10 ms (-1: nowhere).
int firstFrameAt(const juce::AudioBuffer<float>& recorded, int from, double frequency) {
  for (int w = from; w + 441 <= recorded.getNumSamples(); w += 22)
    if (recorded.getMagnitude(0, w, 441) > 0.05f &&
        std::abs(orv::test::measureFrequency(left(recorded, w, 441), RATE) - frequency) <
            0.01 * frequency)
      return w;
  return -1;
}

// A change of pitch (and of speed with it) while a steady tone plays, into, out of and within
// the stretching, three times each (the second and third after the stretcher was heard before,
// as happens when a change is left and made again): the new pitch is heard, taken over from
// what was made ahead at least once, and the sound runs
// on across the change without a gap or a click. (Out of the untouched track after a stretch,
// the source's samples meant to carry the sound until the stretcher came in were dropped and it
// came in from near silence, a step ratio of 3.4 and more; back into it, the source's samples
// took over at once from the stretcher's delayed output.)
TEST(Player, ASpeedOrPitchChangeWhilePlayingRunsOnWithoutAGapOrAClick) {
  const struct {
    const char* name;
    double percentBefore, semitonesBefore, percentAfter, semitonesAfter;
  } cases[] = {
      {"an octave up from untouched", 100, 0, 100, 12},
      {"a fifth up to an octave up at 75 %", 75, 7, 75, 12},
      {"an octave up at 75 % to half speed", 75, 12, 50, 0},
      {"back to untouched from an octave up", 100, 12, 100, 0},
  };
  const int checked = 8820;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(60 * 44100, steadyFrame);
    rig.open();
    rig.stop();
    const double before = 440 * std::pow(2.0, c.semitonesBefore / 12);
    const double after = 440 * std::pow(2.0, c.semitonesAfter / 12);
    // Taken over from what was made ahead, but where the ring held too little to fade from.
    int taken = 0;
    for (int cycle = 0; cycle < 3; ++cycle) {
      SCOPED_TRACE("change " + std::to_string(cycle));
      Rig::change(setting(c.percentBefore, c.semitonesBefore));
      const long takeOvers = rig.stretcher().takeOvers();
      Rig::change(playState(true));
      // Well after the first sound, as what was made ahead of the start has played out.
      ASSERT_TRUE(rig.waitForPlayed(8820));
      const int changed = int(rig.recorded());
      Rig::change(setting(c.percentAfter, c.semitonesAfter));
      // Heard once what was made ahead and what the stretcher holds have played out.
      ASSERT_TRUE(rig.waitForFrames(changed + 4 * FIFTY_MS + checked + MARGIN));
      const auto recorded = rig.recording();
      rig.stop();
      const int first = orv::test::firstSoundingFrame(recorded, FIRST_SOUND);
      ASSERT_GE(first, 0);
      ASSERT_GE(firstFrameAt(recorded, first, before), 0) << "never at the pitch before";
      const int heard = firstFrameAt(recorded, changed, after);
      ASSERT_GE(heard, 0) << "never at the new pitch";
      taken += rig.stretcher().takeOvers() > takeOvers;
      // From what was played as the change came (what plays after a start is another test's).
      const auto run = orv::test::continuity(left(recorded, 0, heard + checked),
                                             size_t(std::max(first + FIFTY_MS, changed - FIFTY_MS)),
                                             size_t(heard + checked), RATE);
      EXPECT_LE(run.longestQuietRun, 32) << "until " << run.quietUntil;
      EXPECT_LE(run.worstStepRatio, 1.5) << "at " << run.worstAt;
    }
    EXPECT_GE(taken, 1);
  }
}

// The first play after a change of each kind made while stopped, ten times each, every other
// time from another place and otherwise from where it stopped: each runs on without a silent
// run over 32 frames from its first sound (once a first play after a pitch change fell silent
// for up to 2048 frames some 40 ms in).
TEST(Player, TheFirstPlayAfterEachKindOfChangeRunsOnWithoutAGap) {
  const struct {
    const char* name;
    std::function<void(int)> change;
  } kinds[] = {
      {"pitch up", [](int i) { Rig::change(setting(100, i % 2 ? 0 : 5)); }},
      {"pitch down", [](int i) { Rig::change(setting(75, i % 2 ? 0 : -5)); }},
      // As the keys step it: five semitones, one at a time, away from no transposition and back.
      {"pitch up in key steps",
       [](int i) {
         for (int k = 1; k <= 5; ++k)
           Rig::change(setting(100, i % 2 ? 5 - k : k));
       }},
      {"pitch down in key steps",
       [](int i) {
         for (int k = 1; k <= 5; ++k)
           Rig::change(setting(100, i % 2 ? k - 5 : -k));
       }},
      {"speed", [](int i) { Rig::change(setting(i % 2 ? 100 : 75, 2)); }},
      {"master tune",
       [](int i) {
         AudioSettings settings;
         settings.set_master_tune(i % 2 ? 0 : 30);
         Rig::change(settings);
       }},
  };
  const int played = 8820;
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    Rig rig(60 * 44100, steadyFrame);
    rig.open();
    rig.stop();
    for (int cycle = 0; cycle < 10; ++cycle) {
      SCOPED_TRACE("play " + std::to_string(cycle));
      kind.change(cycle);
      const auto recorded = playOnce(rig, cycle % 2 ? -1 : 44100 + cycle * 7919, FIFTY_MS + played);
      const int first = orv::test::firstSoundingFrame(recorded, FIRST_SOUND);
      ASSERT_GE(first, 0);
      ASSERT_GE(recorded.getNumSamples(), first + FIFTY_MS + played);
      const auto heard =
          orv::test::continuity(left(recorded, 0, first + FIFTY_MS + played), size_t(first),
                                size_t(first + FIFTY_MS + played), RATE);
      EXPECT_LE(heard.longestQuietRun, 32)
          << "until " << heard.quietUntil << ", first sound at " << first;
    }
  }
}

// A tone played untouched, stopped, and played from elsewhere at another speed and pitch: the
// first sound is already at the new pitch. (Once the untouched samples from the new place went
// out first, at the old pitch, and were faded into the stretched ones: the two tones beat, and
// the fade could all but fall silent.)
TEST(Player, APlayFromElsewhereAfterAnUntouchedOneIsStretchedFromItsFirstSound) {
  const struct {
    const char* name;
    double percent, semitones;
  } cases[] = {{"an octave up", 100, 12}, {"a fifth down at 75 %", 75, -7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(20 * 44100, toneFrame);
    Rig::store(wholeTrack(20 * 44100, RATE));
    rig.open();
    playOnce(rig, 44100, 4410);
    Rig::change(setting(c.percent, c.semitones));
    const int window = 882;
    const auto recorded = playOnce(rig, 5 * 44100, window + FIFTY_MS);
    const int first = orv::test::firstSoundingFrame(recorded, FIRST_SOUND);
    ASSERT_GE(first, 0);
    const double expected = 1000 * std::pow(2.0, c.semitones / 12);
    EXPECT_NEAR(orv::test::measureFrequency(left(recorded, first, window), RATE), expected,
                0.01 * expected);
  }
}

// A tone of 1000 Hz through the player on the test device, its selection looping at several
// speeds and transpositions. Every segment begins and ends on a whole number of periods (441
// samples are ten), so the track runs on across each join; what is played must too, as
// smoothly as the tone around it (see Stretch.Joins for the margins).
TEST(Player, LoopWrapsAndSkippedGapsRunOnWithoutAGapOrAClick) {
  using Points = std::vector<std::pair<SampleTime, bool>>;
  const Points oneSegment = {{0, true}, {13230, false}};
  const Points twoSegments = {
      {0, false}, {4410, true}, {13230, false}, {22050, true}, {30870, false}};
  const struct {
    const char* name;
    double percent, semitones;
    Points points;
    SampleTime pass;  // the selected segments' length
  } cases[] = {
      {"one segment at half speed", 50, 0, oneSegment, 13230},
      {"one segment at 80 %, a fifth down", 80, -7, oneSegment, 13230},
      {"two segments at 137 %, a third up", 137, 4, twoSegments, 17640},
      {"two segments at double speed, an octave up", 200, 12, twoSegments, 17640},
  };
  const SampleTime length = 44100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(length, toneFrame);
    Viewport viewport;
    *viewport.mutable_loop_points() = loopPoints(c.points, length);
    Rig::store(viewport);
    stretch::Stretch stretch = speed(c.percent);
    stretch.set_semitone_shift(c.semitones);
    Rig::store(stretch);
    rig.open();
    Rig::change(playState(true));  // once the stretch and the selection are in force

    // Three passes, after a tenth of a second of the track for the stretcher's own start.
    const double scale = 100 / c.percent;
    const int settled = int(4410 * scale);
    const int checked = settled + int(3 * double(c.pass) * scale);
    const auto recorded = rig.finish(checked);
    const int start = orv::test::firstSoundingFrame(recorded);
    ASSERT_GE(start, 0);
    ASSERT_GE(recorded.getNumSamples(), start + checked);
    const auto heard = orv::test::continuity(left(recorded, start, checked), size_t(settled),
                                             size_t(checked), RATE);
    EXPECT_LE(heard.longestQuietRun, 32) << "until " << heard.quietUntil;
    EXPECT_LE(heard.worstStepRatio, 1.5) << "at " << heard.worstAt;
    EXPECT_GE(rig.stretcher().fades(), 2);
  }
}

// A segment far shorter than the stretcher's start delay, played in a loop: it is heard, over
// and over, at every speed.
TEST(Player, ATinySegmentLoopsAudiblyAtEverySpeed) {
  const struct {
    const char* name;
    double percent;
    SampleTime segment;
  } cases[] = {
      {"10 ms at half speed", 50, 441},
      {"10 ms at 80 %", 80, 441},
      {"1 ms at 150 %", 150, 44},
      {"30 ms at 5 %", 5, 1323},
  };
  const SampleTime length = 44100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(length, toneFrame);
    Viewport viewport;
    *viewport.mutable_loop_points() =
        loopPoints({{0, false}, {22050, true}, {22050 + c.segment, false}}, length);
    Rig::store(viewport);
    Rig::store(speed(c.percent));
    rig.open();
    Rig::change(playState(true));
    const int checked = 44100;
    const auto recorded = rig.finish(checked);
    const int start = orv::test::firstSoundingFrame(recorded);
    ASSERT_GE(start, 0) << "nothing sounded";
    ASSERT_GE(recorded.getNumSamples(), start + checked);
    // After the stretcher's start, it sounds on: never a tenth of a second quiet.
    EXPECT_LE(longestQuietRun(recorded, start + 8192, start + checked), 4410);
    EXPECT_GT(recorded.getRMSLevel(0, start + 8192, checked - 8192), 0.05f);
  }
}

// Every transport state and level list broadcast, in order.
class Broadcasts : public orv::util::Listener<transport::State>,
                   public orv::util::Listener<const std::vector<float>&> {
 public:
  Broadcasts() {
    orv::util::StateBroadcaster::instance().addListener<transport::State>(this);
    orv::util::StateBroadcaster::instance().addListener<const std::vector<float>&>(this);
  }
  ~Broadcasts() override {
    orv::util::Listener<transport::State>::detach();
    orv::util::Listener<const std::vector<float>&>::detach();
  }
  void operator()(transport::State state) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    states_.push_back(state);
  }
  void operator()(const std::vector<float>& levels) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    lastLevels_ = levels;
  }
  std::vector<transport::State> states() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }
  std::vector<float> lastLevels() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return lastLevels_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<transport::State> states_;
  std::vector<float> lastLevels_;
};

TEST(Player, SetStateBroadcastsEachChangeOnceAndStoppingZeroesTheLevels) {
  Broadcasts broadcasts;
  Rig rig(5 * 44100, constantFrame);
  rig.open();
  const std::vector<float> zeros{0.0f, 0.0f};
  const struct {
    transport::State set;
    std::vector<transport::State> broadcast;  // everything so far
  } steps[] = {
      {transport::STOPPED, {}},
      {transport::RUNNING, {transport::RUNNING}},
      {transport::RUNNING, {transport::RUNNING}},
      {transport::STOPPED, {transport::RUNNING, transport::STOPPED}},
      {transport::STOPPED, {transport::RUNNING, transport::STOPPED}},
  };
  int step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE("step " + std::to_string(step++));
    rig.player().setState(s.set);
    EXPECT_EQ(broadcasts.states(), s.broadcast);
    EXPECT_EQ(rig.player().state(), s.set);
    if (s.set == transport::RUNNING)
      EXPECT_TRUE(orv::test::pumpUntil([&] {
        const auto l = broadcasts.lastLevels();
        return l.size() == 2 && l[0] > 0.4f && l[1] > 0.4f;
      }));
    else
      EXPECT_TRUE(orv::test::pumpUntil([&] { return broadcasts.lastLevels() == zeros; }));
  }
}

AudioSettings masterTune(double cents) {
  AudioSettings settings;
  settings.set_master_tune(cents);
  return settings;
}

Viewport trackRate(double rate) {
  Viewport viewport;
  viewport.mutable_loop_points()->set_sample_rate(rate);
  return viewport;
}

TEST(Player, RecordsRetuneTheStretcher) {
  Rig rig(44100, constantFrame, Rig::NO_DEVICE);
  rig.open();
  const double cent = std::pow(2.0, 0.005 / 12);  // half a cent up
  const struct {
    const char* name;
    std::function<void()> change;
    double masterTune, inputRate, timeRatio, pitchScale;
  } cases[] = {
      {"a master tune too small to matter", [] { Rig::change(masterTune(0.0000005)); }, 0, 44100, 1,
       1},
      {"half a cent of master tune", [] { Rig::change(masterTune(0.5)); }, 0.5, 44100, 1, cent},
      {"half speed", [] { Rig::change(speed(50)); }, 0.5, 44100, 2, cent},
      {"a track at 48000", [] { Rig::change(trackRate(48000)); }, 0.5, 48000, 2 * 44100.0 / 48000,
       cent * 48000 / 44100},
      {"the same master tune within a millionth of a cent",
       [] { Rig::change(masterTune(0.5000005)); }, 0.5, 48000, 2 * 44100.0 / 48000,
       cent * 48000 / 44100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const auto parameters = rig.stretcher().stretch();
    EXPECT_EQ(parameters.master_tune(), c.masterTune);
    EXPECT_EQ(parameters.input_sample_rate(), c.inputRate);
    EXPECT_NEAR(rig.stretcher().timeRatio(), c.timeRatio, 1e-9);
    EXPECT_NEAR(rig.stretcher().pitchScale(), c.pitchScale, 1e-9);
    EXPECT_EQ(rig.stretcher().stretcherRate(), RATE);  // retuned, never rebuilt
  }
}

}  // namespace
}  // namespace source
}  // namespace audio
}  // namespace orv
