// The real program's start-up and memory with a long track:
//
// - Start-up to the mapped main window against a bare JUCE window (benchmarks/app/BareWindow),
//   the four taking turns, RUNS times each: the bare window, the bare window with one text
//   label (JUCE's first font load), the program with nothing to open, the program reopening a
//   10-minute WAV whose thumbnail is cached. Median and best,
//   with the machine's load before and after, and what JUCE's first font load (every font of
//   the system's font directories read) takes in this process: a window laid out around text
//   maps only after it.
// - Start-up to the mapped main window with the last track reopened, for a 10-minute WAV and
//   MP3, with its thumbnail cached (a start before this one wrote it) and not (removed before
//   each start), RUNS runs each. The median is given less the track's load time: the music
//   file reader and BufferFiller::setReader for the same file, measured in this process.
// - Memory of a start with the 10-minute WAV (--memory: WAVs of these lengths in minutes), fully
//   loaded and played 10 s at 75 %, and of an empty start for reference: VmHWM and VmRSS from
//   /proc/<pid>/status, and what they hold above the track's 4 bytes per frame.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" taskset -c N startup_benchmark [runs] [--compare]
//       [--program dravonel] [--against dravonel] [--memory 1,10,60]
//       [--memory-only]
//
// --compare runs the first part only; --program starts another build of the program; --against
// takes a second build into the first part's turns (an older one, to see what a change gained). A
// start ends when the X server maps a window with the expected title, as this program hears from
// the server itself: nothing polls the display meanwhile on the pinned core.
//
// Everything lives in a temporary HOME. Sound goes to the tests' ALSA file output, whose pipe
// this program empties at the pace of a sound card.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glog/logging.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RealProgram.h"
#include "Spawn.h"
#include "orv/app/Directories.h"
#include "orv/audio/util/BufferFiller.h"
#include "orv/drav/Hooks.h"
#include "orv/music/MusicFileReader.h"
#include "orv/util/file/VirtualFile.h"
// Last: Xlib's macros clash with the headers above.
#include "MapWatch.h"

namespace {

using Clock = std::chrono::steady_clock;

int RUNS = 10;
const int TRACK_SECONDS = 600;

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool run(const std::vector<std::string>& command) {
  juce::StringArray arguments;
  for (const auto& a : command)
    arguments.add(a);
  juce::ChildProcess process;
  return process.start(arguments, 0) && process.waitForProcessToFinish(600000) &&
         process.getExitCode() == 0;
}

using real_program::output;

// The ALSA file output's pipe at 44.1 kHz, emptied at the pace of a sound card.
class PacedPipe {
 public:
  explicit PacedPipe(const juce::File& home) {
    path_ = home.getChildFile("capture-float-44100.raw").getFullPathName().toStdString();
    ::unlink(path_.c_str());
    ::mkfifo(path_.c_str(), 0600);
    thread_ = std::thread([this] { read(); });
  }
  ~PacedPipe() {
    stop_ = true;
    thread_.join();
    ::unlink(path_.c_str());
  }

 private:
  void read() {
    const double bytesPerSecond = 44100.0 * 8;
    int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    auto last = Clock::now();
    double allowance = 0;
    std::vector<char> buffer(1 << 16);
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const auto now = Clock::now();
      allowance =
          std::min(allowance + std::chrono::duration<double>(now - last).count() * bytesPerSecond,
                   0.05 * bytesPerSecond);
      last = now;
      const auto wanted = size_t(std::min<double>(allowance, double(buffer.size()))) / 8 * 8;
      if (wanted == 0)
        continue;
      const ssize_t got = ::read(fd, buffer.data(), wanted);
      if (got > 0) {
        allowance -= double(got);
      } else if (got == 0) {
        // The writer has gone: a fresh descriptor, open before the old one closes.
        const int again = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        ::close(fd);
        fd = again;
      }
    }
    ::close(fd);
  }

  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

Display* DISPLAY = nullptr;
// The program started: --program chooses another build of it.
const char* PROGRAM = DRAVONEL_EXECUTABLE;

std::string load() {
  const juce::String text = juce::File("/proc/loadavg").loadFileAsString();
  return juce::StringArray::fromTokens(text, " ", "").joinIntoString(" ", 0, 3).toStdString();
}

// One run of dravonel with HOME at `home` and `arguments`; killed if it still runs at the end.
class Program {
 public:
  Program(const juce::File& home, const std::vector<std::string>& arguments,
          const char* executable = PROGRAM) {
    std::vector<std::string> args = {executable};
    args.insert(args.end(), arguments.begin(), arguments.end());
    watch_ = std::make_unique<MapWatch>(DISPLAY);
    pid_ = orv::test::spawnChild(
        args,
        {"HOME=" + home.getFullPathName().toStdString(),
         "ALSA_CONFIG_PATH=" ORV_SOURCE_DIR "/tests/support/audio/alsa/asoundrc",
         "XDG_RUNTIME_DIR=" + home.getChildFile("run").getFullPathName().toStdString()},
        orv::test::DISCARDED_OUTPUT, orv::test::DISCARDED_OUTPUT);
  }
  ~Program() { quit(); }

  pid_t pid() const { return pid_; }

  // Seconds from `start` until a window titled `title` is mapped; negative on time-out.
  double waitForWindow(const std::string& title, Clock::time_point start) {
    const double seconds = watch_->wait(title, start);
    watch_.reset();
    return seconds;
  }

  std::string window(const std::string& title) {
    return output({"xdotool", "search", "--onlyvisible", "--name",
                   "^" + juce::String(title).replace(".", "\\.") + "$"});
  }

  void keys(const std::string& window, const std::string& key) {
    run({"xdotool", "windowfocus", "--sync", window});
    run({"xdotool", "key", key});
  }

  // Ends the program at once.
  void kill() {
    if (pid_ <= 0)
      return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  // Ctrl+Q, then a kill after 10 s.
  void quit() {
    if (pid_ <= 0)
      return;
    const std::string w = output({"xdotool", "search", "--onlyvisible", "--class", "Dravonel"});
    if (!w.empty())
      keys(juce::StringArray::fromLines(juce::String(w))[0].toStdString(), "ctrl+q");
    for (int i = 0; i < 1000; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

  // VmHWM and VmRSS in MB.
  std::pair<double, double> memory() const {
    const juce::File status("/proc/" + juce::String(pid_) + "/status");
    double hwm = 0, rss = 0;
    for (const auto& line : juce::StringArray::fromLines(status.loadFileAsString())) {
      if (line.startsWith("VmHWM:"))
        hwm = line.fromFirstOccurrenceOf(":", false, false).trim().getDoubleValue() / 1024;
      if (line.startsWith("VmRSS:"))
        rss = line.fromFirstOccurrenceOf(":", false, false).trim().getDoubleValue() / 1024;
    }
    return {hwm, rss};
  }

 private:
  pid_t pid_ = 0;
  std::unique_ptr<MapWatch> watch_;
};

void presetHome(const juce::File& home) {
  const juce::File global = home.getChildFile(".config/Fenmorrow/Dravonel/global");
  global.createDirectory();
  home.getChildFile("run").createDirectory();
  chmod(home.getChildFile("run").getFullPathName().toRawUTF8(), 0700);
  global.getChildFile("orv.drav.GuiSettings")
      .replaceWithText("auto_check_for_updates: false\nshow_about_on_startup: false\n");
  global.getChildFile("orv.gui.WindowPosition")
      .replaceWithText("juce_position: \"100 80 1200 800\"\n");
  global.getChildFile("AudioDevice.xml")
      .replaceWithText(
          "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Test Output\" "
          "audioInputDeviceName=\"\" audioDeviceRate=\"44100.0\"/>\n");
}

// The program-wide current-file record: the track that the next start reopens.
void setLastTrack(const juce::File& home, const juce::File& track) {
  home.getChildFile(".config/Fenmorrow/Dravonel/global/orv.util.file.VirtualFile")
      .replaceWithText("type: USER\npath: \"" + track.getParentDirectory().getFileName() +
                       "\"\npath: \"" + track.getFileName() + "\"\n");
}

juce::File thumbnailOf(const juce::File& home, const juce::File& track) {
  return home.getChildFile(".config/Fenmorrow/Dravonel/user")
      .getChildFile(track.getParentDirectory().getFileName())
      .getChildFile(track.getFileName())
      .getChildFile(orv::audio::util::BufferFiller::CACHE_FILE_NAME);
}

// The music file reader and setReader for the track, in this process (median of RUNS).
double loadSeconds(const juce::File& track) {
  std::vector<double> times;
  const auto file = orv::util::file::toVirtualFile(track, true);
  for (int i = 0; i < RUNS; ++i) {
    orv::audio::util::BufferFiller filler;
    const auto start = Clock::now();
    orv::music::MusicFileReader reader(file);
    if (reader.reader())
      filler.setReader(file, reader.reader().release());
    times.push_back(since(start));
  }
  std::sort(times.begin(), times.end());
  return times[RUNS / 2];
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double best(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

// Seconds of JUCE's first text measure in this process, which reads the system's fonts.
double firstFontLoad() {
  const auto start = Clock::now();
  juce::Font().getStringWidthFloat("Bare JUCE window");
  return since(start);
}

// The bare window, the empty start and the start with `track` taking turns; with `other`, its
// two starts take their turns as well.
void compareWithBareWindow(const juce::File& home, const juce::File& track, const char* other) {
  const double fontLoad = firstFontLoad();
  const juce::File lastTrack =
      home.getChildFile(".config/Fenmorrow/Dravonel/global/orv.util.file.VirtualFile");
  const std::string title = track.getFileName().toStdString();
  {  // One start writes the thumbnail's cache.
    setLastTrack(home, track);
    Program first(home, {});
    first.waitForWindow(title, Clock::now());
    for (int i = 0; i < 600 && !thumbnailOf(home, track).existsAsFile(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // A program's empty start, then its start with the track.
  const auto starts = [&](const char* executable, std::vector<double>* empty,
                          std::vector<double>* withTrack) {
    {
      lastTrack.deleteFile();
      const auto start = Clock::now();
      Program program(home, {}, executable);
      empty->push_back(program.waitForWindow("(no file loaded)", start));
    }
    {
      setLastTrack(home, track);
      const auto start = Clock::now();
      Program program(home, {}, executable);
      withTrack->push_back(program.waitForWindow(title, start));
    }
  };
  std::vector<double> bare, labelled, empty, withTrack, otherEmpty, otherWithTrack;
  const auto bareStart = [&](const std::vector<std::string>& arguments,
                             std::vector<double>* times) {
    const auto start = Clock::now();
    Program program(home, arguments, BARE_WINDOW_EXECUTABLE);
    times->push_back(program.waitForWindow("Bare JUCE window", start));
    program.kill();
  };
  for (int i = 0; i < RUNS; ++i) {
    bareStart({}, &bare);
    bareStart({"--label"}, &labelled);
    starts(PROGRAM, &empty, &withTrack);
    if (other)
      starts(other, &otherEmpty, &otherWithTrack);
  }
  std::vector<std::pair<std::string, const std::vector<double>*>> rows = {
      {"bare JUCE window", &bare},
      {"bare JUCE window, one text label", &labelled},
      {"program, empty", &empty},
      {"program, last track (10-min WAV)", &withTrack}};
  if (other) {
    rows.push_back({"other program, empty", &otherEmpty});
    rows.push_back({"other program, last track", &otherWithTrack});
  }
  for (const auto& row : rows) {
    if (std::count_if(row.second->begin(), row.second->end(), [](double t) { return t < 0; }))
      std::printf("%s: a start showed no window within a minute\n", row.first.c_str());
  }
  std::printf("Start-up to the mapped window, %d runs each taking turns (s)\n", RUNS);
  std::printf("JUCE's first font load in this process: %.3f s\n", fontLoad);
  if (other)
    std::printf("other program: %s\n", other);
  std::printf("%-34s %8s %8s %8s\n", "", "median", "best", "/bare");
  const double reference = median(bare);
  for (const auto& [name, times] : rows)
    std::printf("%-34s %8.3f %8.3f %7.2fx\n", name.c_str(), median(*times), best(*times),
                median(*times) / reference);
  std::printf("\n");
}

// "1,10,60": track lengths in minutes.
std::vector<int> parseMinutes(const char* text) {
  std::vector<int> minutes;
  for (const auto& token : juce::StringArray::fromTokens(text, ",", ""))
    if (token.getIntValue() > 0)
      minutes.push_back(token.getIntValue());
  return minutes;
}

}  // namespace

int main(int argc, char** argv) {
  bool compareOnly = false;
  bool memoryOnly = false;
  std::vector<int> memoryMinutes = {TRACK_SECONDS / 60};
  const char* other = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--compare") == 0)
      compareOnly = true;
    else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc)
      PROGRAM = argv[++i];
    else if (std::strcmp(argv[i], "--against") == 0 && i + 1 < argc)
      other = argv[++i];
    else if (std::strcmp(argv[i], "--memory") == 0 && i + 1 < argc)
      memoryMinutes = parseMinutes(argv[++i]);
    else if (std::strcmp(argv[i], "--memory-only") == 0)
      memoryOnly = true;
    else if (std::atoi(argv[i]) > 0)
      RUNS = std::atoi(argv[i]);
  }
  DISPLAY = smoke::openDisplay();
  if (!DISPLAY) {
    std::fprintf(stderr, "no X display: run under xvfb-run\n");
    return 1;
  }
  const juce::ScopedJuceInitialiser_GUI juce;
  const juce::File home = juce::File::createTempFile("startup-benchmark");
  home.createDirectory();
  setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
  presetHome(home);
  const juce::File music = home.getChildFile("bench");
  music.createDirectory();
  const juce::File wav = music.getChildFile("ten.wav");
  const juce::File mp3 = music.getChildFile("ten.mp3");
  if (!run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.getFullPathName().toStdString(),
            "synth", std::to_string(TRACK_SECONDS), "sine", "300-900", "vol", "0.5"}) ||
      !run({"lame", "--quiet", wav.getFullPathName().toStdString(),
            mp3.getFullPathName().toStdString()})) {
    std::fprintf(stderr, "sox and lame make the tracks\n");
    return 1;
  }
  PacedPipe pipe(home);

  orv::drav::initialize(nullptr);
  std::printf("load before: %s\n", load().c_str());
  if (!memoryOnly) {
    compareWithBareWindow(home, wav, other);
    std::printf("load after: %s\n\n", load().c_str());
  }
  if (compareOnly) {
    orv::drav::shutdown(nullptr);
    home.deleteRecursively();
    return 0;
  }
  if (!memoryOnly) {
    std::printf("Start-up to the mapped window with the last track, %d runs, median (s)\n", RUNS);
    std::printf("%-8s %-10s %8s %8s %10s\n", "track", "thumbnail", "start", "load", "start-load");
  }
  for (const juce::File& track : {wav, mp3}) {
    if (memoryOnly)
      break;
    const double load = loadSeconds(track);
    setLastTrack(home, track);
    {  // One start writes the thumbnail's cache.
      Program first(home, {});
      first.waitForWindow(track.getFileName().toStdString(), Clock::now());
      for (int i = 0; i < 600 && !thumbnailOf(home, track).existsAsFile(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const bool cached : {true, false}) {
      std::vector<double> starts;
      for (int i = 0; i < RUNS; ++i) {
        if (!cached)
          thumbnailOf(home, track).deleteFile();
        setLastTrack(home, track);
        const auto start = Clock::now();
        Program program(home, {});
        starts.push_back(program.waitForWindow(track.getFileName().toStdString(), start));
        // The next start finds the thumbnail as this one leaves it.
        for (int w = 0; w < 600 && cached && !thumbnailOf(home, track).existsAsFile(); ++w)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      const double m = median(starts);
      std::printf("%-8s %-10s %8.3f %8.3f %10.3f\n", track.getFileExtension().toRawUTF8(),
                  cached ? "cached" : "not", m, load, m - load);
    }
  }
  orv::drav::shutdown(nullptr);

  std::printf("\nMemory (MiB)                         VmHWM    VmRSS\n");
  {
    home.getChildFile(".config/Fenmorrow/Dravonel/global/orv.util.file.VirtualFile").deleteFile();
    Program program(home, {});
    program.waitForWindow("(no file loaded)", Clock::now());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto [hwm, rss] = program.memory();
    std::printf("%-36s %8.1f %8.1f\n", "empty start", hwm, rss);
  }
  for (const int minutes : memoryMinutes) {
    juce::File track = wav;
    if (minutes * 60 != TRACK_SECONDS) {
      track = music.getChildFile(juce::String(minutes) + "-minutes.wav");
      if (!run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16",
                track.getFullPathName().toStdString(), "synth", std::to_string(minutes * 60),
                "sine", "300-900", "vol", "0.5"})) {
        std::fprintf(stderr, "sox makes the tracks\n");
        return 1;
      }
    }
    const juce::File records = thumbnailOf(home, track).getParentDirectory();
    records.createDirectory();
    records.getChildFile("orv.audio.stretch.Stretch").replaceWithText("time_percent: 75\n");
    setLastTrack(home, track);
    Program program(home, {});
    program.waitForWindow(track.getFileName().toStdString(), Clock::now());
    // Fully loaded: the whole track is read at start-up (its thumbnail written); then 10 s of
    // play at 75 %.
    for (int i = 0; i < 1200 && !thumbnailOf(home, track).existsAsFile(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    program.keys(program.window(track.getFileName().toStdString()), "space");
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const auto [hwm, rss] = program.memory();
    const double frames = 44100.0 * 60 * minutes;
    const double mib = 1024.0 * 1024.0;
    std::printf(
        "%2d-minute WAV, loaded, 10 s at 75 %%     %8.1f %8.1f   above 4 B/frame %.1f / %.1f"
        " MiB (goal 60 MB = %.1f MiB)\n",
        minutes, hwm, rss, hwm - frames * 4 / mib, rss - frames * 4 / mib, 60e6 / mib);
    if (minutes * 60 != TRACK_SECONDS)
      track.deleteFile();
  }
  home.deleteRecursively();
  return 0;
}
