#include "orv/audio/source/Empty.h"

namespace orv {
namespace audio {
namespace source {

Empty* Empty::instance() {
  static Empty empty;
  return &empty;
}

void Empty::getNextAudioBlock(const juce::AudioSourceChannelInfo& info) {
  info.clearActiveBufferRegion();
}

}  // namespace source
}  // namespace audio
}  // namespace orv
