// Playback that starts as a track opens, on the real instance and the ALSA file PCM: heard
// from the stored position on, without a dropout while the track is still being read.

#include <mutex>
#include "orv/audio/AudioSettings.pb.h"
#include "orv/audio/PlayState.pb.h"
#include "support/app/InstanceFixture.h"
#include "support/audio/AlsaFileDevice.h"

#include "orv/audio/source/Player.h"
#include "orv/audio/source/Selection.h"
#include "orv/audio/stretch/Stretch.pb.h"

namespace orv {
namespace test {
namespace {

constexpr int RATE = 44100;

class PlaybackStartTest : public InstanceTest {
 protected:
  // The longest run of silent frames in `recorded` from its first sound on, and that first
  // sound (-1 when nothing sounds).
  static std::pair<int, int> longestSilence(const juce::AudioBuffer<float>& recorded) {
    int first = -1, run = 0, longest = 0;
    for (int i = 0; i < recorded.getNumSamples(); ++i) {
      const bool silent =
          std::abs(recorded.getSample(0, i)) < 1e-4f && std::abs(recorded.getSample(1, i)) < 1e-4f;
      if (first < 0) {
        if (!silent)
          first = i;
        continue;
      }
      run = silent ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    return {first, longest};
  }

  // Stores what a run before this one left for `file`: the second segment of three selected,
  // playing at `time`.
  static void leave(const juce::File& file, SampleTime time) {
    const auto track = util::file::toVirtualFile(file, true);
    widget::waveform::Viewport viewport;
    auto* list = viewport.mutable_loop_points();
    for (const int second : {0, 4, 8})
      list->add_loop_point()->set_time(second * RATE);
    list->mutable_loop_point(1)->set_selected(true);
    list->set_length(12 * RATE);
    list->set_sample_rate(RATE);
    viewport.mutable_zoom()->set_begin(0);
    viewport.mutable_zoom()->set_end(12 * RATE);
    data::setProto(viewport, track, data::NOT_UNDOABLE);
    audio::PlayState state;
    state.set_time(time);
    state.set_is_playing(true);
    data::setProto(state, track, data::NOT_UNDOABLE);
    audio::stretch::Stretch stretch;
    stretch.set_time_percent(82.6446);
    stretch.set_semitone_shift(2);
    data::setProto(stretch, track, data::NOT_UNDOABLE);
  }

  AlsaFileDevice alsa_;
};

// Notes the seeks of the player's selection from the time it is attached.
class Seeks : public util::Listener<audio::source::Discontinuity> {
 public:
  ~Seeks() override { detach(); }
  void operator()(audio::source::Discontinuity d) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (d.offset == 0)
      positions_.push_back(d.position);
  }
  std::vector<SampleTime> positions() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return positions_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<SampleTime> positions_;
};

// Autoplay on reopening a track that played: the first three seconds heard from the stored time on,
// inside its selected segment, with no silent run longer than 50 ms.
TEST_F(PlaybackStartTest, ATrackReopenedWhilePlayingPlaysOnFromItsTimeWithoutADropout) {
  start();
  audio::AudioSettings settings;
  settings.set_autoplay(true);
  data::setProto(settings, data::global(), data::NOT_UNDOABLE);
  const auto song = makeAudio("song.wav", RATE, 2, 12.0, {"-b", "16"}, {"sine", "440"});
  const auto other = track("other.wav", 2.0);
  open(other);
  leave(song, 6 * RATE);
  settle();

  Seeks seeks;
  instance()->player_->selection()->discontinuities()->addListener(&seeks);
  const juce::int64 mark = FLOAT_OUTPUT.frames();
  open(song);
  ASSERT_TRUE(FLOAT_OUTPUT.waitForFrames(mark + 3 * RATE / 2, 30000));
  const SampleTime early = instance()->currentTime_->time();
  // Sought once, at its time: not to the segment's start, nor once more when that is read.
  const auto sought = seeks.positions();
  EXPECT_EQ(std::count(sought.begin(), sought.end(), 6 * RATE), 1);
  for (const SampleTime p : sought)
    EXPECT_TRUE(p == 0 || p == 6 * RATE) << p;
  ASSERT_TRUE(FLOAT_OUTPUT.waitForFrames(mark + 3 * RATE, 30000));
  auto all = FLOAT_OUTPUT.read();
  juce::AudioBuffer<float> heard(2, int(all.getNumSamples() - mark));
  for (int c = 0; c < 2; ++c)
    heard.copyFrom(c, 0, all, c, int(mark), heard.getNumSamples());
  const auto [first, longest] = longestSilence(heard);
  ASSERT_GE(first, 0);
  EXPECT_LT(longest, RATE / 20) << "first sound at frame " << first;
  // A second and a half after the open it plays on from 6 s, not from the segment's start.
  EXPECT_GT(early, 6 * RATE + RATE / 2);
  EXPECT_LT(early, 8 * RATE);
  EXPECT_EQ(instance()->player_->state(), audio::transport::RUNNING);
}

}  // namespace
}  // namespace test
}  // namespace orv
