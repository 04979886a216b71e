// Launches of the real executable with a track on its command line, Space typed on the server's
// keyboard as soon as the window's title names the track, on a fresh home and on returning
// ones: every launch is heard, from its first sound on without a dropout. The only output is
// ALSA's file output writing into a named pipe that the test empties at the pace of playback.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Launching.h"

#include <X11/keysym.h>

namespace {

using namespace smoke;

constexpr int RATE = 44100;
// Interleaved stereo 32-bit float, the format JUCE picks first on the file output.
constexpr int FRAME_BYTES = 8;
// The longest silent run allowed within the first second after the first sound. A sanitized
// program runs several times slower and falls behind the device for a moment now and then.
constexpr int LONGEST_SILENCE = SLOWER > 1 ? RATE / 5 : RATE / 20;

// A named pipe that ALSA's file output writes into, read at the pace of playback as a sound
// card takes its frames: a reader that took them as fast as they come would let the program
// play many times faster than the track's rate.
class PacedPipe {
 public:
  explicit PacedPipe(const juce::File& file) : path_(file.getFullPathName().toStdString()) {
    ::unlink(path_.c_str());
    ok_ = ::mkfifo(path_.c_str(), 0600) == 0;
    reopen();
    reader_ = std::thread([this] { run(); });
  }
  ~PacedPipe() {
    stop_ = true;
    reader_.join();
    if (fd_ >= 0)
      ::close(fd_);
    ::unlink(path_.c_str());
  }

  bool ok() const { return ok_ && fd_ >= 0; }
  int lost() const { return lost_.load(); }

  // Frames taken so far.
  size_t frames() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return bytes_.size() / FRAME_BYTES;
  }

  // The left and right samples of the frames taken from frame `from` on.
  std::vector<float> samples(size_t from) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const size_t count = bytes_.size() / FRAME_BYTES;
    std::vector<float> out(from < count ? (count - from) * 2 : 0);
    if (!out.empty())
      std::memcpy(out.data(), bytes_.data() + from * FRAME_BYTES, out.size() * sizeof(float));
    return out;
  }

 private:
  // Without waiting for a writer; the new descriptor is open before the old one closes, so
  // that a writer never finds the pipe without a reader.
  void reopen() {
    const int opened = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (opened >= 0)
      ::fcntl(opened, F_SETPIPE_SZ, 16384);
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = opened;
  }

  void run() {
    using Clock = std::chrono::steady_clock;
    constexpr double BYTES_PER_SECOND = double(RATE) * FRAME_BYTES;
    auto last = Clock::now();
    double allowance = 0;
    char buffer[16384];
    while (!stop_) {
      if (fd_ < 0 && (reopen(), fd_ < 0)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const auto now = Clock::now();
      allowance =
          std::min(allowance + std::chrono::duration<double>(now - last).count() * BYTES_PER_SECOND,
                   0.05 * BYTES_PER_SECOND);
      last = now;
      pollfd polled{fd_, POLLIN, 0};
      const int ready = allowance < FRAME_BYTES ? 0 : ::poll(&polled, 1, 2);
      if (ready > 0 && (polled.revents & POLLNVAL)) {
        ++lost_;
        fd_ = -1;  // closed under us: a writer must never find the pipe without a reader
        continue;
      }
      if (ready <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const auto wanted = std::min(sizeof buffer, size_t(allowance) / FRAME_BYTES * FRAME_BYTES);
      const ssize_t got = ::read(fd_, buffer, wanted);
      if (got > 0) {
        const std::lock_guard<std::mutex> lock(mutex_);
        bytes_.insert(bytes_.end(), buffer, buffer + got);
        allowance -= double(got);
      } else if (got == 0) {
        reopen();  // the writer went: opened afresh, so that polling doesn't report it again
      } else if (errno == EBADF) {
        ++lost_;
        fd_ = -1;
      }
    }
  }

  const std::string path_;
  bool ok_ = false;
  int fd_ = -1;
  // How often the descriptor was found closed by someone else.
  std::atomic<int> lost_{0};
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<char> bytes_;
  std::thread reader_;
};

// The first frame of `samples` that sounds, and the longest silent run in the `span` frames from
// there on; -1 and 0 when nothing sounds.
std::pair<long, long> firstSoundAndLongestSilence(const std::vector<float>& samples, long span) {
  const long count = long(samples.size() / 2);
  const auto silent = [&](long i) {
    return std::abs(samples[2 * i]) < 1e-4f && std::abs(samples[2 * i + 1]) < 1e-4f;
  };
  long first = 0;
  while (first < count && silent(first))
    ++first;
  if (first == count)
    return {-1, 0};
  long run = 0, longest = 0;
  for (long i = first; i < std::min(count, first + span); ++i) {
    run = silent(i) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return {first, longest};
}

enum class Home { FRESH, RETURNING, RETURNING_OTHER_TRACK };

struct LaunchCase {
  const char* name;
  Home home;
};

class Launch : public testing::TestWithParam<LaunchCase> {
 protected:
  void SetUp() override {
    display_ = openDisplay();
    ASSERT_NE(display_, nullptr) << "no X display: run the tests under xvfb-run";
    ASSERT_TRUE(useFreshHome(home_.getFile()));
    pipe_ = std::make_unique<PacedPipe>(home().getChildFile("output.raw"));
    ASSERT_TRUE(pipe_->ok());
    const juce::File config = home().getChildFile("asoundrc");
    ASSERT_TRUE(config.replaceWithText(
        "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" +
        home().getChildFile("output.raw").getFullPathName() + "\"\n  format \"raw\"\n}\n"));
    setenv("ALSA_CONFIG_PATH", config.getFullPathName().toRawUTF8(), 1);
    for (const char* name : {"one.wav", "two.wav"})
      makeToneTrack(home().getChildFile(name));
  }

  void TearDown() override {
    if (program_.isRunning())
      program_.kill();
    if (reader_.joinable())
      reader_.join();
    unsetenv("ALSA_CONFIG_PATH");
    pipe_.reset();
    if (display_)
      XCloseDisplay(display_);
    home_.getFile().deleteRecursively();
  }

  juce::File home() const { return home_.getFile(); }

  // No About window over the main one (Space would close it), no update check.
  void quietSettings() {
    const juce::File settings =
        home().getChildFile(".config/Fenmorrow/Dravonel/global/orv.drav.GuiSettings");
    ASSERT_TRUE(settings.getParentDirectory().createDirectory());
    ASSERT_TRUE(
        settings.replaceWithText("auto_check_for_updates: false\nshow_about_on_startup: false\n"));
  }

  // The main window once its title is `title`; 0 if none has it within 30 s (longer when
  // sanitized).
  Window waitForTitle(const std::string& title) {
    for (int i = 0; i < 1500 * SLOWER && program_.isRunning(); ++i) {
      std::vector<Window> windows;
      findWindows(display_, DefaultRootWindow(display_), "Dravonel", windows);
      for (Window w : windows)
        if (isViewable(display_, w) && windowName(display_, w) == title)
          return w;
      juce::Thread::sleep(20);
    }
    return 0;
  }

  // The records stored for `track`, as text: what a returning launch starts from.
  juce::String storedRecords(const juce::File& track) const {
    juce::String text;
    for (const juce::File& record :
         home().getChildFile(".config").findChildFiles(juce::File::findFiles, true, "orv.*"))
      if (record.getFullPathName().contains(track.getFileName()))
        text << record.getFileName() << ":\n"
             << record.loadFileAsString().substring(0, 2000) << "\n";
    return text;
  }

  // One launch with `track`: Space as soon as the title names it; the track sounds within 10 s
  // (longer when sanitized) and plays on for a second without a silent run longer than
  // LONGEST_SILENCE; then Space stops it and Ctrl+Q quits cleanly.
  void launchAndPlay(const juce::File& track) {
    ASSERT_NO_FATAL_FAILURE(quietSettings());
    const juce::String before = storedRecords(track);
    if (reader_.joinable())
      reader_.join();
    ASSERT_TRUE(program_.start(juce::StringArray{DRAVONEL_EXECUTABLE, track.getFullPathName()}));
    reader_ = std::thread([this] { output_ = program_.readAllProcessOutput(); });
    const Window window = waitForTitle(track.getFileName().toStdString());
    if (window == 0) {
      const bool ended = !program_.isRunning();
      program_.kill();
      reader_.join();
      FAIL() << "no window titled " << track.getFileName()
             << (ended ? "; the program had ended with code " + juce::String(program_.getExitCode())
                       : juce::String("; the program was still running"))
             << "; the pipe's reader lost its descriptor " << pipe_->lost() << " times\n"
             << output_;
    }
    const size_t mark = pipe_->frames();
    typeKeys(display_, window, {{XK_space}});

    std::pair<long, long> heard{-1, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10 * SLOWER);
    while (std::chrono::steady_clock::now() < end) {
      const auto samples = pipe_->samples(mark);
      heard = firstSoundAndLongestSilence(samples, RATE);
      if (heard.first >= 0 && long(samples.size() / 2) >= heard.first + RATE)
        break;
      juce::Thread::sleep(50);
    }
    const long frames = long(pipe_->frames() - mark);
    typeKeys(display_, window, {{XK_space}, {XK_Control_L, XK_q}});
    const bool finished = program_.waitForProcessToFinish(20000 * SLOWER);
    if (!finished)
      program_.kill();
    reader_.join();
    EXPECT_GE(heard.first, 0) << frames << " frames of silence after Space\n"
                              << "Stored before the launch:\n"
                              << before << "After it:\n"
                              << storedRecords(track) << output_;
    EXPECT_LE(heard.second, LONGEST_SILENCE)
        << "first sound at frame " << heard.first << " of " << frames << "\n"
        << output_;
    ASSERT_TRUE(finished) << output_;
    EXPECT_EQ(program_.getExitCode(), 0u) << output_;
  }

  Display* display_ = nullptr;
  const juce::TemporaryFile home_;
  std::unique_ptr<PacedPipe> pipe_;
  juce::ChildProcess program_;
  std::thread reader_;
  juce::String output_;
};

// Each launch opens its track after the last track (none on a fresh home) and builds the player
// and opens the device once the window is shown: Space can come before any of these, or between
// them.
TEST_P(Launch, SpaceAsSoonAsTheTitleNamesTheTrackIsHeard) {
  const juce::File one = home().getChildFile("one.wav");
  const juce::File two = home().getChildFile("two.wav");
  for (const int run : {1, 2, 3}) {
    SCOPED_TRACE("launch " + std::to_string(run));
    if (GetParam().home == Home::FRESH)
      home().getChildFile(".config").deleteRecursively();
    const bool other = GetParam().home == Home::RETURNING_OTHER_TRACK && run % 2 == 0;
    ASSERT_NO_FATAL_FAILURE(launchAndPlay(other ? two : one));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Homes, Launch,
    testing::Values(LaunchCase{"Fresh", Home::FRESH}, LaunchCase{"Returning", Home::RETURNING},
                    LaunchCase{"ReturningToAnotherTrack", Home::RETURNING_OTHER_TRACK}),
    [](const testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

}  // namespace
