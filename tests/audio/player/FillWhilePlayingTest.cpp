// Playback of a long track while the fill thread reads it into memory, as the program plays a
// track it has just opened: the fill reads without pauses, and must keep ahead of playback.

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "Harness.h"
#include "orv/audio/Device.h"
#include "orv/audio/PlayState.pb.h"
#include "orv/audio/source/Player.h"
#include "orv/audio/source/Timer.h"
#include "orv/audio/stretch/Stretch.pb.h"
#include "orv/audio/stretch/Stretchy.h"
#include "orv/audio/util/BufferFiller.h"
#include "orv/audio/util/CurrentTimeBase.h"
#include "orv/audio/util/FillerThread.h"
#include "orv/audio/util/Lateness.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Proto.h"
#include "orv/util/StateBroadcaster.h"
#include "orv/util/StateListener.h"
#include "orv/util/file/VirtualFile.h"
#include "support/audio/AlsaFileDevice.h"
#include "support/audio/Signals.h"
#include "support/audio/TrackFiles.h"
#include "support/store/FreshStore.h"

namespace orv {
namespace audio {
namespace source {
namespace {

using orv::test::FLOAT_OUTPUT;

constexpr int RATE = 44100;
constexpr SampleTime HOUR = SampleTime(3600) * RATE;
// The parts of the track that hold the tone, from its start and from half an hour in; the rest
// is silence.
constexpr SampleTime TONE = SampleTime(20) * RATE;
constexpr SampleTime HALF_HOUR = SampleTime(1800) * RATE;
// What is checked of the recording: two seconds, after a tenth for the stretcher's start.
constexpr int SETTLED = RATE / 10;
constexpr int CHECKED = SETTLED + 2 * RATE;

// An hour-long WAV whose first TONE frames, and TONE frames from half an hour in, are a 1000 Hz
// tone. The rest of its data is a hole in the file, which reads as silence and takes no room
// on the disk.
juce::File writeHourTrack() {
  std::vector<short> samples;
  for (SampleTime p = 0; p < TONE; ++p) {
    const auto s = short(std::lround(
        16000 * std::sin(2 * juce::MathConstants<double>::pi * 1000 * double(p) / RATE)));
    samples.push_back(s);
    samples.push_back(s);
  }
  const juce::File file = test::writeWav("hour.wav", test::WavFormat{}, test::pcm16(samples));
  const juce::int64 dataBytes = HOUR * 4;
  {
    juce::FileOutputStream out(file);
    EXPECT_TRUE(out.openedOk());
    out.setPosition(44 + HALF_HOUR * 4);
    out.write(samples.data(), samples.size() * sizeof(short));
    out.setPosition(4);
    out.writeInt(int(dataBytes + 36));
    out.setPosition(40);
    out.writeInt(int(dataBytes));
  }
  EXPECT_EQ(::truncate(file.getFullPathName().toRawUTF8(), 44 + dataBytes), 0);
  return file;
}

// Playback time as the fill thread sees it: the player's position, the whole track selected.
class PlayerTime : public util::CurrentTimeBase {
 public:
  PlayerTime(Player* player, SampleTime length) : player_(player), length_(length) {}
  void jumpToTime(SampleTime) override {}
  SampleTime requestedTime() const override { return -1; }
  orv::util::Range<SampleTime>::Vector timeSelection() const override { return {{0, length_}}; }
  SampleTime time() const override { return player_->timer()->getNextReadPosition(); }

 private:
  Player* const player_;
  const SampleTime length_;
};

// Counts the filled ranges the fill thread broadcasts, as the waveform takes them.
class FilledRanges : public orv::util::StateListener<orv::util::Range<SampleTime>> {
 public:
  FilledRanges() : StateListener(false) {
    orv::util::StateBroadcaster::instance().addListener<orv::util::Range<SampleTime>>(this);
  }
  ~FilledRanges() override { detach(); }
  void operator()(orv::util::Range<SampleTime>) override { ++count; }
  std::atomic<int> count{0};
};

// Played from its first frame as it opens, and from half an hour in (a place the fill has not
// reached), an octave up, an octave down and at half speed: from the first sound on, nothing
// is silent. At a start the chain takes a burst of frames (the device's buffer, the read-ahead,
// the stretcher's latency) beyond the fill's first block: it waits for them rather than play
// them as silence.
TEST(FillWhilePlaying, anHourLongTrackPlaysAnOctaveUpOrDownWithoutAGapWhileItFills) {
  const juce::File wav = writeHourTrack();
  const struct {
    const char* name;
    double semitones, percent;
    SampleTime from;
  } cases[] = {
      {"an octave up", 12, 100, 0},
      {"an octave down", -12, 100, 0},
      {"half speed", 0, 50, 0},
      {"an octave up from half an hour in", 12, 100, HALF_HOUR},
      {"an octave down from half an hour in", -12, 100, HALF_HOUR},
      {"half speed from half an hour in", 0, 50, HALF_HOUR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orv::test::AlsaFileDevice alsa;
    orv::test::freshProgramStore();
    orv::util::file::VirtualFile track = orv::util::file::toVirtualFile(wav, true);
    util::BufferFiller filler;
    filler.setReader(track, test::openReader(wav));
    ASSERT_EQ(filler.reader().length(), HOUR);
    {
      Device device;
      Player player(&device);
      getOutputSampleRateBroadcaster()->addListener(&player);
      player.timer()->setSource(filler.reader().makeSource());
      stretch::Stretch stretch;
      stretch.set_semitone_shift(c.semitones);
      stretch.set_time_percent(c.percent);
      data::setProto(stretch, track, data::NOT_UNDOABLE);
      PlayState playing;
      playing.set_is_playing(true);
      if (c.from > 0)
        playing.set_time(c.from);
      data::setProto(playing, track, data::NOT_UNDOABLE);

      FilledRanges ranges;
      PlayerTime time(&player, HOUR);
      util::FillerThread filling(&time, &filler);
      const juce::uint32 lateBefore = util::lateness::lateBlocks();
      const juce::int64 start = FLOAT_OUTPUT.frames();
      ASSERT_TRUE(filling.start());
      data::fileBroadcaster().broadcast(track);
      data::getDC()->updater()->update();
      player.openTrack();

      // Polled at the pace of playback (see CaptureOutput::taken).
      bool fillingAtFirstSound = false;
      ASSERT_TRUE(orv::test::pumpUntil(
          [&] {
            const bool fillingNow = filling.isThreadRunning();
            const auto all = FLOAT_OUTPUT.taken();
            const int first = orv::test::firstSoundingFrame(all);
            if (first < 0)
              return false;
            fillingAtFirstSound = fillingAtFirstSound || fillingNow;
            return all.getNumSamples() >= first + CHECKED;
          },
          60000));
      const auto all = FLOAT_OUTPUT.taken();
      const int first = orv::test::firstSoundingFrame(all);
      ASSERT_GE(first, start);
      const float* left = all.getReadPointer(0) + first;
      const auto heard =
          orv::test::continuity(std::vector<float>(left, left + CHECKED), SETTLED, CHECKED, RATE);
      // A frame not yet in memory would play as silence. (A late block on this device holds
      // the recording up rather than leaving a hole in it; the late blocks are recorded below.)
      EXPECT_LE(heard.longestQuietRun, 32)
          << "until " << heard.quietUntil
          << "; blocks the read-ahead could not fill: " << player.stretchy()->ahead()->shortfalls();
      // The track was still filling as it began to sound, and its ranges reached the listener.
      EXPECT_TRUE(fillingAtFirstSound);
      EXPECT_GT(ranges.count, 1);
      ::testing::Test::RecordProperty(std::string("late_blocks_") + c.name,
                                      int(util::lateness::lateBlocks() - lateBefore));

      player.setState(transport::STOPPED);
      orv::test::AlsaFileDevice::closeDevice(device.getDeviceManager());
      filling.stopThread(util::FillerThread::STOP_TIMEOUT_MS);
    }
    data::deleteDC();
  }
}

}  // namespace
}  // namespace source
}  // namespace audio
}  // namespace orv
