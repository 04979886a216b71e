#pragma once

// A reader of a named pipe that an output plays into, on a thread of its own: it takes what
// comes until it is told to leave, and then closes the pipe, as a streaming set-up's reader
// that goes away does. It can pause, as a reader stopped by the system does: the pipe fills and
// the writer is held up inside its write until the reader goes on.

#include <fcntl.h>
#include <unistd.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orv {
namespace test {

class PipeReader {
 public:
  explicit PipeReader(const juce::File& pipe) : pipe_(pipe) {
    thread_ = std::thread([this] {
      const int fd = ::open(pipe_.getFullPathName().toRawUTF8(), O_RDONLY);
      if (fd < 0)
        return;
      char buffer[65536];
      for (ssize_t n; !leave_ && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        if (std::any_of(buffer, buffer + n, [](char c) { return c != 0; }))
          sounding_ += n;
        taken_ += n;
        std::unique_lock<std::mutex> lock(mutex_);
        resumed_.wait(lock, [this] { return !paused_ || leave_; });
      }
      ::close(fd);
    });
  }
  ~PipeReader() { leave(); }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Waits at most `timeoutMilliseconds` for the first bytes; the bytes taken.
  long waitForSound(int timeoutMilliseconds) {
    for (int waited = 0; waited < timeoutMilliseconds && taken_.load() == 0; waited += 20)
      juce::Thread::sleep(20);
    return taken_.load();
  }
  long taken() const { return taken_.load(); }
  // The bytes taken in reads that held anything but silence.
  long sounding() const { return sounding_.load(); }

  // Takes nothing from its next read on until resume().
  void pause() {
    const std::lock_guard<std::mutex> lock(mutex_);
    paused_ = true;
  }
  void resume() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      paused_ = false;
    }
    resumed_.notify_all();
  }

  // Closes the pipe at the next read; a reader still waiting for a writer is let go.
  void leave() {
    if (!thread_.joinable())
      return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      leave_ = true;
    }
    resumed_.notify_all();
    if (taken_.load() == 0) {
      // Nothing was ever written: a writer that comes and goes ends the reader's wait.
      const int fd = ::open(pipe_.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0)
        ::close(fd);
    }
    thread_.join();
  }

 private:
  const juce::File pipe_;
  std::atomic<long> taken_{0};
  std::atomic<long> sounding_{0};
  std::atomic<bool> leave_{false};
  std::mutex mutex_;
  std::condition_variable resumed_;
  bool paused_ = false;
  std::thread thread_;
};

// An ALSA configuration whose default output is ALSA's file output into `pipe`, over a null
// device: what is played is written into the pipe as fast as it is read.
inline juce::String pipeOutputConfig(const juce::File& pipe) {
  return "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" +
         pipe.getFullPathName() + "\"\n  format \"raw\"\n}\n";
}

}  // namespace test
}  // namespace orv
