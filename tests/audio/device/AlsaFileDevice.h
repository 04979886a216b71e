#pragma once

// Sound without a sound card: an ALSA configuration of the tests' own whose only devices are
// outputs that record what is played into raw files in the test home directory. A test sets it
// up before it builds a juce::AudioDeviceManager, plays, stops the device (or lets the output
// record enough frames) and reads back what was played.
//
// The configuration lives in tests/audio/device/data. ALSA reads it again for every new
// juce::AudioDeviceManager, whose ALSA device type drops ALSA's cached configuration when it
// goes.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Harness.h"

namespace orv {
namespace test {

// One of the configuration's outputs and the file it records into: interleaved stereo frames,
// little-endian, as 32-bit floats or 16-bit integers. Opening the device empties the file.
struct CaptureOutput {
  const char* deviceName;  // the name JUCE lists the device under
  const char* fileName;    // in homeDirectory()
  int bytesPerSample;      // 4 for float, 2 for int16

  static constexpr int CHANNELS = 2;

  juce::File file() const { return homeDirectory().getChildFile(fileName); }

  // The frames recorded so far.
  juce::int64 frames() const { return file().getSize() / (CHANNELS * bytesPerSample); }

  // Pumps the message loop until at least `count` frames are recorded; false on time-out.
  bool waitForFrames(juce::int64 count, int timeoutMilliseconds = 10000) const {
    return pumpUntil([&] { return frames() >= count; }, timeoutMilliseconds);
  }

  // Everything recorded, one channel per buffer channel; 16-bit samples are scaled by 1/32768.
  juce::AudioBuffer<float> read() const {
    juce::MemoryBlock data;
    file().loadFileAsData(data);
    const int count = int(data.getSize() / size_t(CHANNELS * bytesPerSample));
    juce::AudioBuffer<float> buffer(CHANNELS, count);
    const auto* bytes = static_cast<const char*>(data.getData());
    for (int i = 0; i < count; ++i) {
      for (int c = 0; c < CHANNELS; ++c) {
        const char* sample = bytes + (i * CHANNELS + c) * bytesPerSample;
        float value;
        if (bytesPerSample == 4) {
          const juce::uint32 bits = juce::ByteOrder::littleEndianInt(sample);
          std::memcpy(&value, &bits, sizeof(value));
        } else {
          value = float(juce::int16(juce::ByteOrder::littleEndianShort(sample))) / 32768.0f;
        }
        buffer.setSample(c, i, value);
      }
    }
    return buffer;
  }
};

inline const CaptureOutput FLOAT_OUTPUT{"Test Output", "capture-float.raw", 4};
inline const CaptureOutput INT16_OUTPUT{"Test Output 16 bit", "capture-int16.raw", 2};

// While it exists, ALSA in this process sees the test configuration and nothing else:
// FLOAT_OUTPUT (listed first, so JUCE's default) and INT16_OUTPUT, or no device at all.
class AlsaFileDevice {
 public:
  enum Devices { OUTPUTS, NO_DEVICES };

  explicit AlsaFileDevice(Devices devices = OUTPUTS) {
    if (const char* previous = std::getenv(VARIABLE)) {
      hadPrevious_ = true;
      previous_ = previous;
    }
    const auto config = juce::File(ORV_SOURCE_DIR "/tests/audio/device/data")
                            .getChildFile(devices == OUTPUTS ? "asoundrc" : "no-devices.asoundrc");
    setenv(VARIABLE, config.getFullPathName().toRawUTF8(), 1);
  }

  ~AlsaFileDevice() {
    if (hadPrevious_)
      setenv(VARIABLE, previous_.c_str(), 1);
    else
      unsetenv(VARIABLE);
  }

  AlsaFileDevice(const AlsaFileDevice&) = delete;
  AlsaFileDevice& operator=(const AlsaFileDevice&) = delete;

 private:
  static constexpr const char* VARIABLE = "ALSA_CONFIG_PATH";
  bool hadPrevious_ = false;
  std::string previous_;
};

// The first frame whose left channel is not silent, or -1: where playback starts in a
// recording that begins with the silence the device plays before a source is attached.
inline int firstSoundingFrame(const juce::AudioBuffer<float>& recorded) {
  const float* left = recorded.getReadPointer(0);
  for (int i = 0; i < recorded.getNumSamples(); ++i)
    if (left[i] != 0.0f)
      return i;
  return -1;
}

}  // namespace test
}  // namespace orv
