#include "orv/audio/Device.h"

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "Harness.h"
#include "PipeReader.h"
#include "orv/audio/transport/State.h"
#include "orv/util/StateBroadcaster.h"
#include "support/audio/AlsaFileDevice.h"

namespace orv {
namespace audio {
namespace {

using test::AlsaFileDevice;
using test::CaptureOutput;
using test::FLOAT_OUTPUT;
using test::INT16_OUTPUT;
using test::LogCapture;

const std::string NO_SOUND = "Couldn't open any audio output device: playing without sound";

std::string unreadableDeviceFileMessage() {
  return "Couldn't read device file " + getDeviceFile().getFullPathName().toStdString();
}

std::string noDeviceYetMessage() {
  return "No device stored yet in " + getDeviceFile().getFullPathName().toStdString();
}

std::vector<std::string> errors(const LogCapture& log) { return log.messages(google::GLOG_ERROR); }

void writeDeviceFile(const juce::String& text) {
  ASSERT_TRUE(getDeviceFile().getParentDirectory().createDirectory());
  ASSERT_TRUE(getDeviceFile().replaceWithText(text));
}

juce::String openDeviceName(Device& device) {
  auto* open = device.getDeviceManager().getCurrentAudioDevice();
  return open ? open->getName() : juce::String();
}

// Switches the device's manager to `output` at `rate`, as the set-up page does.
void choose(Device& device, const CaptureOutput& output, double rate, int bufferSize = 0) {
  auto& manager = device.getDeviceManager();
  auto setup = manager.getAudioDeviceSetup();
  setup.outputDeviceName = output.deviceName;
  setup.sampleRate = rate;
  if (bufferSize > 0)
    setup.bufferSize = bufferSize;
  ASSERT_EQ(manager.setAudioDeviceSetup(setup, true), "");
}

// Every output rate broadcast, in order. Fed on the message thread.
class RateRecorder : public util::Listener<SampleRate> {
 public:
  RateRecorder() { getOutputSampleRateBroadcaster()->addListener(this); }
  ~RateRecorder() override { detach(); }
  void operator()(SampleRate rate) override { rates.push_back(rate); }

  std::vector<SampleRate> rates;
};

// Passes a source's blocks on and counts the frames it made.
class Counting : public juce::AudioSource {
 public:
  explicit Counting(juce::AudioSource& source) : source_(source) {}
  void prepareToPlay(int block, double rate) override { source_.prepareToPlay(block, rate); }
  void releaseResources() override { source_.releaseResources(); }
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override {
    source_.getNextAudioBlock(info);
    frames += info.numSamples;
  }

  std::atomic<juce::int64> frames{0};

 private:
  juce::AudioSource& source_;
};

// Sample k of a rising ramp, from k = 0 on: never silent, exact as a float and as 16 bits.
float ramp(juce::int64 k) { return float(k % 32767 + 1) / 32768.0f; }

// The ramp on the left and its negation on the right, so that a swapped, dropped or repeated
// sample shows.
class Ramp : public juce::AudioSource {
 public:
  void prepareToPlay(int, double) override {}
  void releaseResources() override {}
  void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override {
    for (int i = 0; i < info.numSamples; ++i, ++next_) {
      info.buffer->setSample(0, info.startSample + i, ramp(next_));
      info.buffer->setSample(1, info.startSample + i, -ramp(next_));
    }
  }

 private:
  juce::int64 next_ = 0;
};

// Plays a source through the device while it exists.
class Playing {
 public:
  Playing(Device& device, juce::AudioSource& source) : counting_(source), device_(device) {
    player_.setSource(&counting_);
    device_.getDeviceManager().addAudioCallback(&player_);
  }
  ~Playing() {
    device_.getDeviceManager().removeAudioCallback(&player_);
    player_.setSource(nullptr);
  }

  // Pumps the message loop until the source has made `count` frames.
  bool waitForFrames(juce::int64 count) {
    return test::pumpUntil([&] { return counting_.frames >= count; }, 10000);
  }

 private:
  Counting counting_;
  juce::AudioSourcePlayer player_;
  Device& device_;
};

// The holder is process-wide: this test comes first so that no device has reported yet.
TEST(OutputSampleRate, Is44100UntilADeviceReportsThenFollowsEveryReport) {
  EXPECT_EQ(getOutputSampleRate(), 44100.0);

  AlsaFileDevice alsa;
  RateRecorder recorder;
  Device device;
  ASSERT_EQ(openDeviceName(device), FLOAT_OUTPUT.deviceName);

  // The manager's reports arrive on the message thread.
  ASSERT_TRUE(test::pumpUntil([&] { return recorder.rates.size() == 1; }));
  EXPECT_EQ(device.getSampleRate(), 44100.0);

  choose(device, FLOAT_OUTPUT, 48000);
  ASSERT_TRUE(test::pumpUntil([&] { return recorder.rates.size() == 2; }));
  EXPECT_EQ(getOutputSampleRate(), 48000.0);
  EXPECT_EQ(device.getSampleRate(), 48000.0);

  // Reconfigured at the same rate: the unchanged rate is broadcast again.
  choose(device, FLOAT_OUTPUT, 48000, 1024);
  ASSERT_TRUE(test::pumpUntil([&] { return recorder.rates.size() == 3; }));
  EXPECT_EQ(device.getDeviceManager().getAudioDeviceSetup().bufferSize, 1024);

  EXPECT_EQ(recorder.rates, (std::vector<SampleRate>{44100.0, 48000.0, 48000.0}));
  EXPECT_EQ(getOutputSampleRate(), 48000.0);
}

// Each output records exactly what the source made, from its first sample on, after the
// silence the device played before the source was attached.
TEST(Device, PlaysTheSourceFromItsFirstSample) {
  for (const auto* output : {&FLOAT_OUTPUT, &INT16_OUTPUT}) {
    SCOPED_TRACE(output->deviceName);
    AlsaFileDevice alsa;
    Device device;
    choose(device, *output, 44100);
    ASSERT_EQ(openDeviceName(device), output->deviceName);

    const int checked = 40000;  // past the ramp's wrap at 32767
    Ramp source;
    {
      Playing playing(device, source);
      ASSERT_TRUE(playing.waitForFrames(checked + 8192));
    }
    AlsaFileDevice::closeDevice(device.getDeviceManager());

    const auto recorded = output->read();
    const int start = test::firstSoundingFrame(recorded);
    ASSERT_GE(start, 0);
    ASSERT_GE(recorded.getNumSamples(), start + checked);
    int wrong = 0;
    for (int k = 0; k < checked; ++k)
      if (recorded.getSample(0, start + k) != ramp(k) ||
          recorded.getSample(1, start + k) != -ramp(k))
        ++wrong;
    EXPECT_EQ(wrong, 0);
  }
}

// A 1000 Hz tone at half scale, played at 48000, comes back at its level and frequency.
TEST(Device, PlaysAToneAtTheDeviceRate) {
  AlsaFileDevice alsa;
  Device device;
  choose(device, FLOAT_OUTPUT, 48000);
  ASSERT_EQ(device.getSampleRate(), 48000.0);

  juce::ToneGeneratorAudioSource tone;
  tone.setAmplitude(0.5f);
  tone.setFrequency(1000.0);
  const int second = 48000;
  {
    Playing playing(device, tone);
    ASSERT_TRUE(playing.waitForFrames(second + 4096));
  }
  AlsaFileDevice::closeDevice(device.getDeviceManager());

  const auto recorded = FLOAT_OUTPUT.read();
  const int start = test::firstSoundingFrame(recorded);
  ASSERT_GE(start, 0);
  ASSERT_GE(recorded.getNumSamples(), start + second);
  for (int channel = 0; channel < 2; ++channel) {
    SCOPED_TRACE(channel);
    const float* samples = recorded.getReadPointer(channel, start);
    double squares = 0;
    int rising = 0;
    for (int i = 0; i < second; ++i) {
      squares += double(samples[i]) * samples[i];
      if (i > 0 && samples[i - 1] < 0 && samples[i] >= 0)
        ++rising;
    }
    EXPECT_NEAR(std::sqrt(squares / second), 0.5 / std::sqrt(2.0), 0.002);
    EXPECT_NEAR(rising, 1000, 1);
  }
}

// The state the audio preferences command writes is the device opened at the next start.
TEST(Device, OpensTheDeviceStoredInTheStateFile) {
  AlsaFileDevice alsa;
  {
    LogCapture log;
    Device device;
    // The first start is no error.
    EXPECT_EQ(errors(log), std::vector<std::string>{});
    EXPECT_TRUE(log.contains(google::GLOG_INFO, noDeviceYetMessage()));
    choose(device, INT16_OUTPUT, 48000);
    const auto state = device.getDeviceManager().createStateXml();
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(getDeviceFile().getParentDirectory().createDirectory());
    ASSERT_TRUE(state->writeTo(getDeviceFile()));
  }

  const juce::int64 before = INT16_OUTPUT.framesWritten();
  LogCapture log;
  Device device;
  EXPECT_EQ(errors(log), std::vector<std::string>{});
  EXPECT_EQ(openDeviceName(device), INT16_OUTPUT.deviceName);
  EXPECT_EQ(device.getSampleRate(), 48000.0);
  EXPECT_TRUE(INT16_OUTPUT.waitForFrames(before + 4096));
}

struct StateFileCase {
  const char* name;
  const char* content;  // null: no file
  bool reported;        // whether the file is logged as an error
};

// A state file that is missing, unreadable or names a device that is gone leaves the default
// device; only a file that is there and no XML is an error (a missing one is the first start).
TEST(Device, FallsBackToTheDefaultDevice) {
  const StateFileCase cases[] = {
      {"missing", nullptr, false},
      {"not XML", "Test Output 16 bit at 48000", true},
      {"another document", "<SETTINGS audioOutputDeviceName=\"Test Output 16 bit\"/>", false},
      {"device gone",
       "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Gone\" "
       "audioInputDeviceName=\"\" audioDeviceRate=\"48000\"/>",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    getDeviceFile().deleteFile();
    if (c.content)
      writeDeviceFile(c.content);

    AlsaFileDevice alsa;
    LogCapture log;
    Device device;
    EXPECT_EQ(openDeviceName(device), FLOAT_OUTPUT.deviceName);
    EXPECT_EQ(device.getSampleRate(), 44100.0);
    EXPECT_EQ(errors(log), c.reported ? std::vector<std::string>{unreadableDeviceFileMessage()}
                                      : std::vector<std::string>{});
  }
  getDeviceFile().deleteFile();
}

// With no audio device at all the device says so once and the program plays into nothing.
TEST(Device, WithoutAnyAudioDeviceGoesOnSilently) {
  const StateFileCase cases[] = {
      {"first start", nullptr, false},
      {"stored device gone",
       "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Test Output\" "
       "audioInputDeviceName=\"\"/>",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    getDeviceFile().deleteFile();
    if (c.content)
      writeDeviceFile(c.content);

    AlsaFileDevice alsa(AlsaFileDevice::NO_DEVICES);
    LogCapture log;
    RateRecorder recorder;
    {
      Device device;
      EXPECT_EQ(device.getDeviceManager().getCurrentAudioDevice(), nullptr);
      EXPECT_EQ(device.getSampleRate(), getOutputSampleRate());

      juce::ToneGeneratorAudioSource tone;
      Playing playing(device, tone);
      test::pumpMessages(50);
    }
    EXPECT_EQ(errors(log), std::vector<std::string>{NO_SOUND});
    for (auto rate : recorder.rates)
      EXPECT_GT(rate, 0);
    EXPECT_GT(getOutputSampleRate(), 0);
  }
  getDeviceFile().deleteFile();
}

// The transport starts or stops, as the player says it does.
void transportIs(transport::State state) { util::StateBroadcaster::instance().broadcast(state); }

// An output pipe for the device, read by the test: ALSA sees this configuration only, and a
// write into the pipe without a reader fails instead of ending the process, as in the program.
class PipeOutput {
 public:
  explicit PipeOutput(const juce::String& name)
      : pipe_(test::homeDirectory().getChildFile(name + ".raw")),
        pipeHandler_(std::signal(SIGPIPE, SIG_IGN)) {
    pipe_.deleteRecursively();
    EXPECT_EQ(::mkfifo(pipe_.getFullPathName().toRawUTF8(), 0600), 0);
    const juce::File config = test::homeDirectory().getChildFile(name + ".asoundrc");
    EXPECT_TRUE(config.replaceWithText(test::pipeOutputConfig(pipe_)));
    setenv("ALSA_CONFIG_PATH", config.getFullPathName().toRawUTF8(), 1);
    getDeviceFile().deleteFile();
  }
  ~PipeOutput() {
    unsetenv("ALSA_CONFIG_PATH");
    std::signal(SIGPIPE, pipeHandler_);
    pipe_.deleteRecursively();
  }
  const juce::File& pipe() const { return pipe_; }

 private:
  const juce::File pipe_;
  void (*const pipeHandler_)(int);
};

int countContaining(const std::vector<std::string>& messages, const std::string& text) {
  return int(std::count_if(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(text) != m.npos; }));
}

// An output that stops taking sound (ALSA's file output into a pipe whose reader left: JUCE's
// audio thread ends and tells no callback) is closed at once and told once, whether the
// transport plays or not: the dead device would otherwise keep the pipe open, and a new reader
// would meet its end and leave. A play with no reader yet reopens the output on a thread of its
// own; the wait is told once it lasts, and a play meanwhile says again why it is silent. Once
// a reader is back, the waiting open goes on and the output plays into it.
TEST(Device, AnOutputLostIsToldAndOpenedAgainByAPlay) {
  PipeOutput output("lost-output");
  juce::StringArray told;
  LogCapture log;
  {
    Device device(nullptr, Device::OPEN_LATER);
    device.setLostReporter([&](const juce::String& name, const juce::String&) { told.add(name); });
    {
      test::PipeReader first(output.pipe());
      device.open();
      ASSERT_NE(device.getDeviceManager().getCurrentAudioDevice(), nullptr);
      // Playing into a reader, and stopped: nothing is told.
      transportIs(transport::RUNNING);
      ASSERT_GT(first.waitForSound(10000), 0);
      test::pumpMessages(700);
      transportIs(transport::STOPPED);
      EXPECT_TRUE(told.isEmpty());
    }
    // The reader has gone while the transport is stopped: the audio thread ends at its next
    // write, and the output is closed and told.
    ASSERT_TRUE(test::pumpUntil([&] { return told.size() == 1; }, 20000));
    EXPECT_TRUE(device.isLost());
    EXPECT_EQ(device.getDeviceManager().getCurrentAudioDevice(), nullptr);

    // A play with no reader yet: the reopening waits inside ALSA's open of the pipe, on a
    // thread of its own, and the message thread goes on. The wait is told once.
    transportIs(transport::RUNNING);
    ASSERT_TRUE(test::pumpUntil([&] { return device.isReopening(); }, 20000));
    bool answered = false;
    juce::MessageManager::callAsync([&] { answered = true; });
    ASSERT_TRUE(test::pumpUntil([&] { return answered; }, 20000));
    ASSERT_TRUE(test::pumpUntil([&] { return told.size() == 2; }, 20000));
    EXPECT_TRUE(device.isLost());
    // Another play while it still waits is silent, and says so.
    transportIs(transport::STOPPED);
    transportIs(transport::RUNNING);
    ASSERT_TRUE(test::pumpUntil([&] { return told.size() == 3; }, 20000));

    // A reader back: the waiting open goes on, and the output plays into it.
    test::PipeReader second(output.pipe());
    ASSERT_TRUE(test::pumpUntil([&] { return !device.isLost(); }, 20000));
    EXPECT_GT(second.waitForSound(10000), 0);
    test::pumpMessages(700);
    EXPECT_EQ(told.size(), 3);
    transportIs(transport::STOPPED);
    device.close();
  }
  EXPECT_EQ(countContaining(errors(log), "stopped playing"), 1);
  EXPECT_EQ(countContaining(errors(log), "still waits to open"), 2);
}

// A reader that pauses holds the device's thread up inside its write: a stall, not a loss.
// The device stays open and nothing is told; the message thread goes on; a stall past STALL_MS
// is logged once, and the output plays on as soon as the reader does. A close once the reader
// is back ends the device's thread between two writes, and nothing is lost.
TEST(Device, AnOutputHeldUpInAWriteIsWaitedOut) {
  PipeOutput output("stalled-output");
  juce::StringArray told;
  LogCapture log;
  Device device(nullptr, Device::OPEN_LATER);
  device.setLostReporter([&](const juce::String& name, const juce::String&) { told.add(name); });
  test::PipeReader reader(output.pipe());
  device.open();
  ASSERT_NE(device.getDeviceManager().getCurrentAudioDevice(), nullptr);
  transportIs(transport::RUNNING);
  ASSERT_GT(reader.waitForSound(10000), 0);

  reader.pause();
  const juce::uint32 paused = juce::Time::getMillisecondCounter();
  while (juce::Time::getMillisecondCounter() - paused < juce::uint32(Device::STALL_MS + 1000)) {
    // The message thread answers within 200 ms all along.
    bool answered = false;
    const juce::uint32 asked = juce::Time::getMillisecondCounter();
    juce::MessageManager::callAsync([&] { answered = true; });
    ASSERT_TRUE(test::pumpUntil([&] { return answered; }, 5000));
    EXPECT_LT(juce::Time::getMillisecondCounter() - asked, 200u);
    test::pumpMessages(100);
  }
  EXPECT_TRUE(device.isStalled());
  EXPECT_FALSE(device.isLost());
  EXPECT_TRUE(told.isEmpty());
  EXPECT_NE(device.getDeviceManager().getCurrentAudioDevice(), nullptr);

  const long before = reader.taken();
  reader.resume();
  // Beyond what the full pipe held: the device writes again.
  ASSERT_TRUE(test::pumpUntil([&] { return reader.taken() > before + (1 << 20); }, 10000));
  ASSERT_TRUE(test::pumpUntil([&] { return !device.isStalled(); }, 5000));
  transportIs(transport::STOPPED);
  device.close();
  EXPECT_EQ(device.getDeviceManager().getCurrentAudioDevice(), nullptr);
  EXPECT_TRUE(told.isEmpty());
  const auto warnings = log.messages(google::GLOG_WARNING);
  EXPECT_EQ(countContaining(warnings, "is not taking sound"), 1);
  EXPECT_EQ(countContaining(warnings, "takes sound again"), 1);
  EXPECT_EQ(countContaining(errors(log), "stopped playing"), 0);
}

// The set-up page is built once over the device's own manager, after the device opened.
TEST(Device, BuildsItsSetupPageOverTheOpenedManager) {
  AlsaFileDevice alsa;
  EXPECT_EQ(Device().getSetupPage(), nullptr);

  int built = 0;
  juce::Component* page = nullptr;
  Device device([&](juce::AudioDeviceManager& manager, Device& owner) {
    ++built;
    EXPECT_EQ(&manager, &owner.getDeviceManager());
    EXPECT_NE(manager.getCurrentAudioDevice(), nullptr);
    auto made = std::make_unique<juce::Component>("page");
    page = made.get();
    return made;
  });
  EXPECT_EQ(built, 1);
  EXPECT_EQ(device.getSetupPage(), page);
}

}  // namespace
}  // namespace audio
}  // namespace orv
