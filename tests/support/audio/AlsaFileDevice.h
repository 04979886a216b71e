#pragma once

// Sound without a sound card: an ALSA configuration of the tests' own whose only devices are
// outputs that write what is played into files in the test home directory. A test sets it up
// before it builds a juce::AudioDeviceManager, plays, stops the device (or lets the output
// record enough frames) and reads back what was played.
//
// ALSA's file output over a null device would take frames as fast as the audio thread makes
// them, hundreds of times faster than a sound card. So each output's file, one per sample rate,
// is a named pipe, and a reader thread empties the pipes at the pace of that rate: a full pipe
// holds the audio thread up as a sound card does, and a recording grows with the time played,
// not with the processor's speed.
//
// The configuration lives in tests/support/audio/alsa. ALSA reads it again for every new
// juce::AudioDeviceManager, whose ALSA device type drops ALSA's cached configuration when it
// goes.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"

namespace orv {
namespace test {

// One of the configuration's outputs: interleaved stereo frames, little-endian, as 32-bit floats
// or 16-bit integers. Its recording holds everything it played, in order, since the
// AlsaFileDevice was made, whatever the device was reopened with in between.
struct CaptureOutput {
  const char* deviceName;  // the name JUCE lists the device under
  const char* filePrefix;  // its pipes are <prefix>-<rate>.raw in homeDirectory()
  int bytesPerSample;      // 4 for float, 2 for int16

  static constexpr int CHANNELS = 2;

  int frameBytes() const { return CHANNELS * bytesPerSample; }

  // The frames the reader has taken from the output so far. Frames the device has written
  // are counted within some milliseconds, at the pace they would have played.
  juce::int64 frames() const;

  // Everything the output has written up to now (what still waits in a pipe included).
  juce::int64 framesWritten() const;

  // The frames the reader has taken, and those waiting in the pipe, at one moment: what a sound
  // card whose buffer held only what the device knows of would have played by then.
  juce::int64 framesPlayedByCard() const;

  // Pumps the message loop until at least `count` frames are recorded; false on time-out.
  bool waitForFrames(juce::int64 count, int timeoutMilliseconds = 10000) const {
    return pumpUntil([&] { return frames() >= count; }, timeoutMilliseconds);
  }

  // Everything written up to now, one channel per buffer channel; 16-bit samples are scaled by
  // 1/32768. It empties the pipes: the device may then run ahead by another pipe's worth at
  // once, so a wait that polls uses taken().
  juce::AudioBuffer<float> read() const;

  // What the reader has taken so far, at the pace of playback, as read() gives it. A wait that
  // polls read() would empty the pipes at every poll, and the device would run as fast as the
  // chain makes frames (2048 frames every 5 ms, nine times the pace of a sound card).
  juce::AudioBuffer<float> taken() const;
  // What it has taken from frame `from` on: a wait that polls for what comes next need not copy
  // the whole recording each time.
  juce::AudioBuffer<float> taken(juce::int64 from) const;

 private:
  juce::AudioBuffer<float> decode(const std::vector<char>& data) const;
};

inline const CaptureOutput FLOAT_OUTPUT{"Test Output", "capture-float", 4};
inline const CaptureOutput INT16_OUTPUT{"Test Output 16 bit", "capture-int16", 2};

// While it exists, ALSA in this process sees the test configuration and nothing else:
// FLOAT_OUTPUT (listed first, so JUCE's default) and INT16_OUTPUT, or no device at all. One
// exists at a time.
class AlsaFileDevice {
 public:
  enum Devices { OUTPUTS, NO_DEVICES };

  // `pipeBytes` is how much each output's pipe holds (PIPE_BYTES unless given; the system
  // makes it a page at least): what the device writes runs ahead of what is heard by that much
  // more than the device itself knows of.
  explicit AlsaFileDevice(Devices devices = OUTPUTS, int pipeBytes = PIPE_BYTES) {
    if (const char* previous = std::getenv(VARIABLE)) {
      hadPrevious_ = true;
      previous_ = previous;
    }
    const auto config = juce::File(ORV_SOURCE_DIR "/tests/support/audio/alsa")
                            .getChildFile(devices == OUTPUTS ? "asoundrc" : "no-devices.asoundrc");
    setenv(VARIABLE, config.getFullPathName().toRawUTF8(), 1);
    if (devices == OUTPUTS) {
      for (const auto* output : {&FLOAT_OUTPUT, &INT16_OUTPUT})
        for (int rate : RATES)
          pipes_.push_back(std::make_unique<Pipe>(output, rate, pipeBytes));
      reader_ = std::thread([this] { readAtPace(); });
    }
    current_ = this;
  }

  ~AlsaFileDevice() {
    current_ = nullptr;
    stop_ = true;
    if (reader_.joinable())
      reader_.join();
    pipes_.clear();
    if (hadPrevious_)
      setenv(VARIABLE, previous_.c_str(), 1);
    else
      unsetenv(VARIABLE);
  }

  AlsaFileDevice(const AlsaFileDevice&) = delete;
  AlsaFileDevice& operator=(const AlsaFileDevice&) = delete;

  // The recording of `output`; with `drain`, first everything the output's pipes hold.
  static std::vector<char> recording(const CaptureOutput& output, bool drain) {
    AlsaFileDevice* device = current_;
    if (!device)
      return {};
    Recording::Blocks blocks;
    {
      const std::lock_guard<Mutex> lock(device->mutex_);
      if (drain)
        device->drain(output);
      blocks = device->recordings_[&output].blocks();
    }
    return Recording::copy(blocks, 0);
  }

  // What `output` has recorded from byte `from` on, for a reader that takes a recording as it
  // grows; `rate` is set to the rate of the pipe it last wrote into (0 before any).
  static std::vector<char> recordingFrom(const CaptureOutput& output, size_t from, int* rate) {
    AlsaFileDevice* device = current_;
    *rate = 0;
    if (!device)
      return {};
    Recording::Blocks blocks;
    {
      const std::lock_guard<Mutex> lock(device->mutex_);
      if (const Pipe* active = device->active_[&output])
        *rate = active->rate;
      blocks = device->recordings_[&output].blocks();
    }
    return Recording::copy(blocks, from);
  }

  // Closes the manager's device once no thread writes into it. JUCE 7.0.5's ALSA device gives
  // its audio thread 400 ms to leave and, if the thread is still inside a write by then, closes
  // the PCM under it, which ALSA's file output does not survive (an assertion in its drop). A
  // loaded machine or a sanitizer's pause holds a thread up that long however fast the pipes
  // are read; so the audio thread is asked to end from a callback of its own, before its next
  // write, and the device closes once it has ended.
  static void closeDevice(juce::AudioDeviceManager& manager) {
    juce::AudioIODevice* device = manager.getCurrentAudioDevice();
    if (device && device->isPlaying()) {
      ThreadEnder ender;
      manager.addAudioCallback(&ender);
      const bool ended = pumpUntil(
          [&] {
            juce::Thread* thread = ender.thread;
            return thread && !thread->isThreadRunning();
          },
          60000);
      manager.removeAudioCallback(&ender);
      EXPECT_TRUE(ended) << "The audio thread went on after it was asked to end";
    }
    manager.closeAudioDevice();
  }

  // What the pipe `output` wrote into last holds now, in frames.
  static juce::int64 waitingFrames(const CaptureOutput& output) {
    AlsaFileDevice* device = current_;
    if (!device)
      return 0;
    const std::lock_guard<Mutex> lock(device->mutex_);
    const Pipe* active = device->active_[&output];
    return active ? waiting(*active) / output.frameBytes() : 0;
  }

  static juce::int64 recorded(const CaptureOutput& output, bool drain) {
    AlsaFileDevice* device = current_;
    if (!device)
      return 0;
    const std::lock_guard<Mutex> lock(device->mutex_);
    if (drain)
      device->drain(output);
    return juce::int64(device->recordings_[&output].size()) / output.frameBytes();
  }

 private:
  // Every rate JUCE may open an ALSA device at.
  static constexpr int RATES[] = {8000,  11025, 12000, 16000, 22050,  24000,  32000,  44100,
                                  48000, 64000, 88200, 96000, 176400, 192000, 352800, 384000};
  // How much a pipe holds: about 46 ms of float frames at 44100, which is how far ahead of the
  // recording the audio thread may run.
  static constexpr int PIPE_BYTES = 16384;
  // How much a reader that fell behind may take at once to catch up.
  static constexpr double BURST_SECONDS = 0.05;
  // The reader's real-time priority (SCHED_FIFO), well above the player's audio thread and
  // read-ahead worker (10 on this scale).
  static constexpr int READER_PRIORITY = 50;

  // A mutex whose holder runs at the priority of the thread waiting for it: a test's thread
  // holding it on a busy machine must not hold the reader up for longer than it holds it.
  class Mutex {
   public:
    Mutex() {
      pthread_mutexattr_t attributes;
      pthread_mutexattr_init(&attributes);
      pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
      pthread_mutex_init(&mutex_, &attributes);
      pthread_mutexattr_destroy(&attributes);
    }
    ~Mutex() { pthread_mutex_destroy(&mutex_); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }

   private:
    pthread_mutex_t mutex_;
  };

  // What an output has played, in blocks that never move once made: the reader appends to it
  // with the mutex held, and a copy takes the blocks with it held and copies them without, so
  // that copying a long recording never holds the reader up.
  class Recording {
   public:
    struct Block {
      std::unique_ptr<char[]> bytes{new char[BLOCK_BYTES]};
      size_t size = 0;  // the bytes written; with the mutex held
    };
    using Blocks = std::vector<std::pair<std::shared_ptr<const Block>, size_t>>;

    void append(const char* data, size_t count) {
      while (count > 0) {
        if (blocks_.empty() || blocks_.back()->size == BLOCK_BYTES)
          blocks_.push_back(std::make_shared<Block>());
        Block& last = *blocks_.back();
        const size_t k = std::min(count, BLOCK_BYTES - last.size);
        std::memcpy(last.bytes.get() + last.size, data, k);
        last.size += k;
        size_ += k;
        data += k;
        count -= k;
      }
    }
    size_t size() const { return size_; }
    // The blocks and how much of each is written; the mutex held.
    Blocks blocks() const {
      Blocks taken;
      taken.reserve(blocks_.size());
      for (const auto& block : blocks_)
        taken.emplace_back(block, block->size);
      return taken;
    }
    // What `blocks` hold from byte `from` on; without the mutex.
    static std::vector<char> copy(const Blocks& blocks, size_t from) {
      std::vector<char> bytes;
      size_t at = 0;
      for (const auto& [block, size] : blocks) {
        if (at + size > from) {
          const size_t skip = from > at ? from - at : 0;
          bytes.insert(bytes.end(), block->bytes.get() + skip, block->bytes.get() + size);
        }
        at += size;
      }
      return bytes;
    }

   private:
    // About three seconds of float frames at 44100.
    static constexpr size_t BLOCK_BYTES = 1 << 20;
    std::vector<std::shared_ptr<Block>> blocks_;
    size_t size_ = 0;
  };

  // One named pipe the output at one rate writes into, kept open for reading, without a
  // writer as long as the device is not open at that rate.
  struct Pipe {
    Pipe(const CaptureOutput* o, int r, int b)
        : output(o),
          rate(r),
          bytes(b),
          bytesPerSecond(double(r) * o->frameBytes()),
          path(homeDirectory()
                   .getChildFile(juce::String(o->filePrefix) + "-" + juce::String(r) + ".raw")
                   .getFullPathName()
                   .toStdString()) {
      ::unlink(path.c_str());
      if (::mkfifo(path.c_str(), 0600) != 0)
        ADD_FAILURE() << "Couldn't make the pipe " << path << ": " << std::strerror(errno);
      reopen();
    }
    ~Pipe() {
      if (fd >= 0)
        ::close(fd);
      ::unlink(path.c_str());
    }

    // Opening without waiting for a writer; a writer's open then finds a reader at once. The
    // new descriptor is open before the old one closes, so that a writer never finds the pipe
    // without a reader (and dies of SIGPIPE).
    void reopen() {
      const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (opened < 0)
        ADD_FAILURE() << "Couldn't open the pipe " << path << ": " << std::strerror(errno);
      else
        ::fcntl(opened, F_SETPIPE_SZ, bytes);
      if (fd >= 0)
        ::close(fd);
      fd = opened;
    }

    const CaptureOutput* const output;
    const int rate;
    const int bytes;
    const double bytesPerSecond;
    const std::string path;
    int fd = -1;
    double allowance = 0;  // bytes the reader may take now
  };

  // What the pipe holds now.
  static juce::int64 waiting(const Pipe& pipe) {
    int bytes = 0;
    return pipe.fd >= 0 && ::ioctl(pipe.fd, FIONREAD, &bytes) == 0 ? bytes : 0;
  }

  // Takes up to `limit` bytes from the pipe into its output's recording; the bytes taken. The
  // output's frames stay in the order they were played: a device that opens at another rate
  // has closed, and written all it had, first, so the pipe the output wrote into last is
  // emptied before another one's frames are taken. The mutex is held.
  juce::int64 take(Pipe& pipe, juce::int64 limit) {
    Pipe*& active = active_[pipe.output];
    if (active != &pipe) {
      if (waiting(pipe) == 0)
        return 0;
      if (active)
        readInto(*active, waiting(*active));
      active = &pipe;
    }
    return readInto(pipe, limit);
  }

  // Reads up to `limit` bytes from the pipe into its output's recording.
  juce::int64 readInto(Pipe& pipe, juce::int64 limit) {
    auto& recording = recordings_[pipe.output];
    char buffer[PIPE_BYTES];
    juce::int64 total = 0;
    while (pipe.fd >= 0 && total < limit) {
      const auto wanted = size_t(std::min<juce::int64>(limit - total, sizeof(buffer)));
      const ssize_t got = ::read(pipe.fd, buffer, wanted);
      if (got > 0) {
        recording.append(buffer, size_t(got));
        total += got;
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    return total;
  }

  // What the pipes of `output` hold now, the active one first; not what a writer adds
  // meanwhile, which keeps its pace. The mutex is held.
  void drain(const CaptureOutput& output) {
    if (Pipe* active = active_[&output])
      take(*active, waiting(*active));
    for (auto& pipe : pipes_)
      if (pipe->output == &output)
        take(*pipe, waiting(*pipe));
  }

  // The reader thread: every pipe earns its rate's bytes per second and is read while it has
  // earned any.
  void readAtPace() {
    // A sound card plays on at its pace whatever the processors do: the reader runs above the
    // audio threads where the system allows. Held up by a busy machine it would fall behind and
    // then catch up in a burst, and a wait counted in frames played would count the burst too.
    sched_param param{};
    param.sched_priority = READER_PRIORITY;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    std::vector<pollfd> polled;
    std::vector<Pipe*> polledPipes;
    while (!stop_) {
      polled.clear();
      polledPipes.clear();
      {
        const std::lock_guard<Mutex> lock(mutex_);
        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - last).count();
        last = now;
        for (auto& pipe : pipes_) {
          pipe->allowance = std::min(pipe->allowance + elapsed * pipe->bytesPerSecond,
                                     BURST_SECONDS * pipe->bytesPerSecond);
          if (pipe->fd >= 0 && pipe->allowance >= pipe->output->frameBytes()) {
            polled.push_back({pipe->fd, POLLIN, 0});
            polledPipes.push_back(pipe.get());
          }
        }
      }
      // A short wait, so that the allowances and the stop request are looked at often.
      if (::poll(polled.data(), nfds_t(polled.size()), 2) <= 0)
        continue;
      const std::lock_guard<Mutex> lock(mutex_);
      for (size_t i = 0; i < polled.size(); ++i) {
        const short events = polled[i].revents;
        Pipe& pipe = *polledPipes[i];
        if (events == 0 || pipe.fd != polled[i].fd)
          continue;
        // Once its writer has gone and it is empty, a pipe is opened afresh, so that polling it
        // does not report the hang-up again and again.
        if (!(events & POLLIN)) {
          pipe.reopen();
          continue;
        }
        const juce::int64 whole =
            juce::int64(pipe.allowance) / pipe.output->frameBytes() * pipe.output->frameBytes();
        pipe.allowance -= double(take(pipe, whole));
      }
    }
  }

  // Plays silence and asks the thread it is called on (JUCE's ALSA thread) to end.
  struct ThreadEnder : juce::AudioIODeviceCallback {
    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs,
                                          int outputCount, int samples,
                                          const juce::AudioIODeviceCallbackContext&) override {
      for (int c = 0; c < outputCount; ++c)
        if (outputs[c])
          juce::FloatVectorOperations::clear(outputs[c], samples);
      juce::Thread* current = juce::Thread::getCurrentThread();
      if (current && !thread) {
        current->signalThreadShouldExit();
        thread = current;
      }
    }
    void audioDeviceAboutToStart(juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::atomic<juce::Thread*> thread{nullptr};
  };

  static constexpr const char* VARIABLE = "ALSA_CONFIG_PATH";
  static inline std::atomic<AlsaFileDevice*> current_{nullptr};

  bool hadPrevious_ = false;
  std::string previous_;
  std::vector<std::unique_ptr<Pipe>> pipes_;
  // Guards the pipes' descriptors and allowances, the recordings and the active pipes.
  Mutex mutex_;
  std::map<const CaptureOutput*, Recording> recordings_;
  std::map<const CaptureOutput*, Pipe*> active_;  // the pipe each output last wrote into
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

inline juce::int64 CaptureOutput::frames() const { return AlsaFileDevice::recorded(*this, false); }

inline juce::int64 CaptureOutput::framesWritten() const {
  return AlsaFileDevice::recorded(*this, true);
}

inline juce::int64 CaptureOutput::framesPlayedByCard() const {
  return AlsaFileDevice::recorded(*this, false) + AlsaFileDevice::waitingFrames(*this);
}

inline juce::AudioBuffer<float> CaptureOutput::read() const {
  return decode(AlsaFileDevice::recording(*this, true));
}

inline juce::AudioBuffer<float> CaptureOutput::taken() const {
  return decode(AlsaFileDevice::recording(*this, false));
}

inline juce::AudioBuffer<float> CaptureOutput::taken(juce::int64 from) const {
  int rate = 0;
  return decode(AlsaFileDevice::recordingFrom(
      *this, size_t(std::max<juce::int64>(from, 0)) * size_t(frameBytes()), &rate));
}

inline juce::AudioBuffer<float> CaptureOutput::decode(const std::vector<char>& data) const {
  const juce::int64 count = juce::int64(data.size()) / frameBytes();
  if (count > INT_MAX) {
    ADD_FAILURE() << deviceName << " recorded " << count << " frames, more than a buffer holds";
    return {};
  }
  juce::AudioBuffer<float> buffer(CHANNELS, int(count));
  for (int c = 0; c < CHANNELS; ++c) {
    float* samples = buffer.getWritePointer(c);
    for (juce::int64 i = 0; i < count; ++i) {
      const char* sample = data.data() + (i * CHANNELS + c) * bytesPerSample;
      if (bytesPerSample == 4) {
        const juce::uint32 bits = juce::ByteOrder::littleEndianInt(sample);
        std::memcpy(&samples[i], &bits, sizeof(float));
      } else {
        samples[i] = float(juce::int16(juce::ByteOrder::littleEndianShort(sample))) / 32768.0f;
      }
    }
  }
  return buffer;
}

// The first frame whose left channel is louder than `quiet` (by default: not silent), or -1:
// where playback starts in a recording that begins with the silence the device plays before a
// source is attached.
inline int firstSoundingFrame(const juce::AudioBuffer<float>& recorded, float quiet = 0.0f) {
  const float* left = recorded.getReadPointer(0);
  for (int i = 0; i < recorded.getNumSamples(); ++i)
    if (std::abs(left[i]) > quiet)
      return i;
  return -1;
}

}  // namespace test
}  // namespace orv
