#pragma once

#include <atomic>

#include "orv/audio/source/Stereo.pb.h"
#include "orv/audio/source/Wrappy.h"

namespace orv {
namespace audio {
namespace source {

// The setting in its current form: `value` alone. A record of the earlier form (`type` and
// `side`, no `value`) is translated; `type` and `side` are cleared either way.
StereoProto toValueForm(const StereoProto& proto);

// Applies the current track's stereo setting to every block of the source below: one channel
// on both sides, the mono sum, the left channel inverted, or the centre cancelled.
class Stereo : public Wrappy {
 public:
  explicit Stereo(juce::PositionableAudioSource* source);

  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;

  // Takes the record, in either form; the next block uses it.
  void setStereo(const StereoProto& proto);
  // The setting in force, in the value form.
  StereoProto stereo() const;

 private:
  // Guards stereo_ only; never held while audio is processed.
  juce::CriticalSection stereoLock_;
  StereoProto stereo_;
  // What the audio thread reads, without a lock: stereo_.value().
  std::atomic<int> value_{StereoProto::UNCHANGED};
  // A buffer with other than two channels is reported once per setting, not once per block.
  std::atomic<bool> reportedChannels_{false};
};

}  // namespace source
}  // namespace audio
}  // namespace orv
