#include "orv/audio/source/Level.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "orv/util/StateBroadcaster.h"

namespace orv {
namespace audio {
namespace source {

namespace {

using LevelList = std::vector<float>;

// Samples per pass when an output narrower than the chain is read in pieces.
constexpr int WIDE_BUFFER_SAMPLES = 4096;

// Lists go out every block whether or not anything shows them. A listener that is always
// there keeps the channel open, so that a layout without a level meter doesn't log a missing
// channel for every block.
class ChannelKeeper : public util::Listener<const LevelList&> {
 public:
  ChannelKeeper() {
    // Made before the keeper is complete, the registry outlives it at exit.
    util::StateBroadcaster::instance();
  }
  void operator()(const LevelList&) override {}
};

void keepChannelOpen() {
  static ChannelKeeper keeper;
  util::StateBroadcaster::instance().addListener<const LevelList&>(&keeper);
}

}  // namespace

// The latest list, handed from whoever measures to the thread that broadcasts. Posting is
// lock-free apart from waking the thread; lists posted faster than they can be broadcast
// replace one another.
class Level::Sender : public juce::Thread {
 public:
  Sender() : juce::Thread("Level") {
    list_.reserve(MAX_CHANNELS);
    startThread();
  }

  ~Sender() override { stopThread(-1); }

  void post(const float* levels, int count) {
    count = std::clamp(count, 0, MAX_CHANNELS);
    for (int c = 0; c < count; ++c)
      latest_[c].store(levels[c], std::memory_order_relaxed);
    count_.store(count, std::memory_order_relaxed);
    pending_.store(true, std::memory_order_release);
    notify();
  }

  void run() override {
    while (!threadShouldExit()) {
      if (!pending_.exchange(false, std::memory_order_acquire)) {
        wait(-1);
        continue;
      }
      const int count = count_.load(std::memory_order_relaxed);
      list_.resize(static_cast<size_t>(count));
      for (int c = 0; c < count; ++c)
        list_[c] = latest_[c].load(std::memory_order_relaxed);
      util::StateBroadcaster::instance().broadcast(list_);
    }
  }

 private:
  std::array<std::atomic<float>, MAX_CHANNELS> latest_{};
  std::atomic<int> count_{0};
  std::atomic<bool> pending_{false};
  LevelList list_;
};

Level::Level(juce::PositionableAudioSource* source)
    : Wrappy(source), wide_(CHAIN_CHANNELS, WIDE_BUFFER_SAMPLES) {
  keepChannelOpen();
  sender_ = std::make_unique<Sender>();
}

Level::~Level() = default;

void Level::getNextAudioBlock(const juce::AudioSourceChannelInfo& info) {
  const int fade = fade_.load(std::memory_order_acquire);
  if (fade > 0 || fade == SILENT) {
    info.clearActiveBufferRegion();
    return;
  }
  const juce::ScopedLock sl(lock_);
  const int channels = info.buffer->getNumChannels();
  if (channels < CHAIN_CHANNELS)
    readNarrow(info);
  else
    Wrappy::getNextAudioBlock(info);
  if (fade == FADE_ASKED && info.numSamples > 0) {
    const int ramp = std::min(STOP_FADE, info.numSamples);
    for (int c = 0; c < channels; ++c)
      info.buffer->applyGainRamp(c, info.startSample, ramp, 1.0f, 0.0f);
    if (info.numSamples > ramp)
      info.buffer->clear(info.startSample + ramp, info.numSamples - ramp);
    // Unless a start has come meanwhile.
    int asked = FADE_ASKED;
    fade_.compare_exchange_strong(asked, info.numSamples, std::memory_order_release);
  }

  channels_.store(channels, std::memory_order_relaxed);
  std::array<float, MAX_CHANNELS> levels;
  const int measured = std::min(channels, MAX_CHANNELS);
  for (int c = 0; c < measured; ++c)
    levels[c] = getLevel(info, c);
  sender_->post(levels.data(), measured);
}

void Level::fadeOut() { fade_.store(FADE_ASKED, std::memory_order_release); }

int Level::fadedBlock() const { return std::max(fade_.load(std::memory_order_acquire), 0); }

int Level::silence() {
  int fade = fade_.load(std::memory_order_acquire);
  while (fade <= 0 && !fade_.compare_exchange_weak(fade, SILENT, std::memory_order_acq_rel)) {
  }
  return std::max(fade, 0);
}

void Level::resume() { fade_.store(0, std::memory_order_release); }

void Level::readNarrow(const juce::AudioSourceChannelInfo& info) {
  juce::AudioBuffer<float>& out = *info.buffer;
  for (int done = 0; done < info.numSamples;) {
    const int n = std::min(info.numSamples - done, wide_.getNumSamples());
    Wrappy::getNextAudioBlock(juce::AudioSourceChannelInfo(&wide_, 0, n));
    if (out.getNumChannels() == 1) {
      const int start = info.startSample + done;
      out.clear(0, start, n);
      for (int c = 0; c < CHAIN_CHANNELS; ++c)
        out.addFrom(0, start, wide_, c, 0, n, 1.0f / CHAIN_CHANNELS);
    }
    done += n;
  }
}

float Level::getLevel(const juce::AudioSourceChannelInfo& info, int channel) const {
  const juce::AudioBuffer<float>* buffer = info.buffer;
  if (info.numSamples < 1 || channel < 0 || !buffer || channel >= buffer->getNumChannels() ||
      buffer->hasBeenCleared())
    return 0.0f;
  const float* samples = buffer->getReadPointer(channel, info.startSample);
  double sum = 0;
  for (int i = 0; i < info.numSamples; ++i) {
    const float square = samples[i] * samples[i];
    sum += square;
  }
  return static_cast<float>(std::sqrt(sum / info.numSamples));
}

void Level::clear() {
  const std::array<float, MAX_CHANNELS> zeros{};
  sender_->post(zeros.data(), channels_.load(std::memory_order_relaxed));
}

}  // namespace source
}  // namespace audio
}  // namespace orv
