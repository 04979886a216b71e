// The player as it is installed: `cmake --install` into a temporary DESTDIR, as a package is
// built, and onto a prefix of its own, as a user installs it. The installed tree, the desktop's
// own validators on the entry and the metainfo, the file types a file manager offers the player
// for, and the installed player started from its desktop entry by GLib's launcher, as a desktop
// starts it, once and again with several files. The Debian package that CPack makes of this
// build: its fields, its files, and its dependencies against the libraries the packaged player
// loads.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ProgramHome.h"
#include "Spawn.h"
#include "XWindows.h"

namespace {

using namespace smoke;

const juce::String APP_ID = ORV_APP_ID;

// The build tree that is installed and packaged: this test's own, or the one that
// ORV_INSTALL_BUILD_DIR names (scripts/package checks the Release player's package so).
juce::String buildDir() {
  const char* other = getenv("ORV_INSTALL_BUILD_DIR");
  return other && *other
             ? juce::File::getCurrentWorkingDirectory().getChildFile(other).getFullPathName()
             : juce::String(ORV_BUILD_DIR);
}
const int ICON_SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

struct Ran {
  int code = -1;
  juce::String output;
};

// Runs `command` in this process's environment; its exit code and its output, both streams.
Ran run(const juce::StringArray& command, int milliseconds = 120000) {
  Ran result;
  juce::ChildProcess child;
  if (!child.start(command)) {
    result.output = "couldn't start " + command.joinIntoString(" ");
    return result;
  }
  result.output = child.readAllProcessOutput();
  if (child.waitForProcessToFinish(milliseconds))
    result.code = static_cast<int>(child.getExitCode());
  else
    child.kill();
  return result;
}

// The keys of the desktop entry's [Desktop Entry] group.
std::map<juce::String, juce::String> readEntry(const juce::File& file) {
  std::map<juce::String, juce::String> keys;
  juce::StringArray lines;
  file.readLines(lines);
  bool inGroup = false;
  for (const juce::String& line : lines) {
    if (line.startsWith("["))
      inGroup = line == "[Desktop Entry]";
    else if (inGroup && line.contains("="))
      keys[line.upToFirstOccurrenceOf("=", false, false)] =
          line.fromFirstOccurrenceOf("=", false, false);
  }
  return keys;
}

// The ";"-separated list of a desktop entry's value.
juce::StringArray listOf(const juce::String& value) {
  juce::StringArray items;
  items.addTokens(value, ";", "");
  items.removeEmptyStrings();
  return items;
}

// Every file under `root`, as paths relative to it, sorted.
std::vector<std::string> filesUnder(const juce::File& root) {
  std::vector<std::string> files;
  for (const auto& file : root.findChildFiles(juce::File::findFiles, true, "*"))
    files.push_back(file.getRelativePathFrom(root).toStdString());
  std::sort(files.begin(), files.end());
  return files;
}

// The files that an install puts under its prefix.
std::vector<std::string> expectedFiles() {
  std::vector<std::string> files = {
      "bin/dravonel",
      "share/applications/" + APP_ID.toStdString() + ".desktop",
      "share/metainfo/" + APP_ID.toStdString() + ".metainfo.xml",
      "share/icons/hicolor/scalable/apps/" + APP_ID.toStdString() + ".svg",
      "share/man/man1/dravonel.1.gz",
      "share/doc/dravonel/copyright",
      "share/doc/dravonel/changelog.gz",
  };
  for (int size : ICON_SIZES)
    files.push_back("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                    "/apps/" + APP_ID.toStdString() + ".png");
  std::sort(files.begin(), files.end());
  return files;
}

// The process's parent and its name from /proc/<pid>/stat (zombies included); false when it is
// gone.
bool readStat(pid_t pid, pid_t* parent, std::string* name) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line))
    return false;
  const size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos)
    return false;
  *name = line.substr(open + 1, close - open - 1);
  char state;
  int ppid;
  if (sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2)
    return false;
  *parent = ppid;
  return true;
}

// The ids of this process's children named `name`, running or ended and not yet reaped.
std::vector<pid_t> childrenNamed(const std::string& name) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc)
    return found;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    pid_t parent;
    std::string comm;
    if (pid > 0 && readStat(pid, &parent, &comm) && parent == getpid() && comm == name)
      found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// The shared libraries mapped into process `pid`, but for its own executable.
std::set<std::string> mappedLibraries(pid_t pid) {
  std::set<std::string> libraries;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos)
      continue;
    const std::string path = line.substr(slash);
    if (path.find(".so") != std::string::npos && path.find("/bin/dravonel") == std::string::npos)
      libraries.insert(path);
  }
  return libraries;
}

// The names of the packages a Depends field lists, alternatives and all, versions left out.
std::set<std::string> packagesOf(const juce::String& field) {
  std::set<std::string> names;
  juce::StringArray items;
  items.addTokens(field.replace("|", ","), ",", "");
  for (const juce::String& item : items) {
    const juce::String name = item.trim()
                                  .upToFirstOccurrenceOf(" ", false, false)
                                  .upToFirstOccurrenceOf(":", false, false);
    if (name.isNotEmpty())
      names.insert(name.toStdString());
  }
  return names;
}

// What an ELF object's dynamic section says: its own name and the libraries it needs.
struct Elf {
  std::string soname;
  std::set<std::string> needed;
};

Elf readElf(const std::string& path) {
  Elf elf;
  juce::ChildProcess readelf;
  EXPECT_TRUE(readelf.start(juce::StringArray{"readelf", "-d", path.c_str()},
                            juce::ChildProcess::wantStdOut));
  juce::StringArray lines;
  lines.addLines(readelf.readAllProcessOutput());
  for (const juce::String& line : lines) {
    const std::string name = line.fromFirstOccurrenceOf("[", false, false)
                                 .upToLastOccurrenceOf("]", false, false)
                                 .toStdString();
    if (line.contains("(NEEDED)"))
      elf.needed.insert(name);
    else if (line.contains("(SONAME)"))
      elf.soname = name;
  }
  return elf;
}

// The package that holds each of `paths`, as dpkg registered it (under /lib or /usr/lib); none
// for a path no package holds.
std::map<std::string, std::string> owners(const std::set<std::string>& paths) {
  std::map<std::string, std::string> found;
  for (const bool merged : {false, true}) {
    // Registered under /lib, a library is mapped from /usr/lib.
    std::map<std::string, std::string> asked;
    for (const std::string& path : paths)
      if (!found.count(path))
        asked[merged && path.rfind("/usr/", 0) == 0 ? path.substr(4) : path] = path;
    juce::StringArray command{"dpkg", "-S"};
    for (const auto& [registered, path] : asked)
      command.add(registered);
    juce::ChildProcess search;
    if (asked.empty() || !search.start(command, juce::ChildProcess::wantStdOut))
      break;
    juce::StringArray lines;
    lines.addLines(search.readAllProcessOutput());
    for (const juce::String& line : lines) {
      // "package[:arch][, package...]: path"
      const std::string registered = line.fromFirstOccurrenceOf(": ", false, false).toStdString();
      if (asked.count(registered))
        found[asked[registered]] = line.upToFirstOccurrenceOf(":", false, false)
                                       .upToFirstOccurrenceOf(",", false, false)
                                       .trim()
                                       .toStdString();
    }
  }
  return found;
}

class Install : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A desktop's launcher starts the program detached from itself; orphaned, it becomes this
    // process's child, so that the test sees how each launch ends.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  }

  void SetUp() override {
    ASSERT_TRUE(root_.createDirectory());
    ASSERT_TRUE(home().createDirectory());
    ASSERT_TRUE(runtime().createDirectory());
    chmod(runtime().getFullPathName().toRawUTF8(), 0700);
    setenv("HOME", home().getFullPathName().toRawUTF8(), 1);
    setenv("XDG_RUNTIME_DIR", runtime().getFullPathName().toRawUTF8(), 1);
    setenv("XDG_DATA_HOME", root_.getChildFile("data").getFullPathName().toRawUTF8(), 1);
    setenv("XDG_CONFIG_HOME", home().getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    ASSERT_TRUE(orv::test::turnOffUpdateCheck(home().getChildFile(".config")));
    setenv("GLOG_logtostderr", "1", 1);
    unsetenv("DESTDIR");
    path_ = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  }

  // Puts the installed programs first on the PATH and the installed data first among the
  // desktop's data directories (the system's MIME database stays readable).
  void useInstalled(const juce::File& prefix) {
    setenv("PATH", (prefix.getChildFile("bin").getFullPathName() + ":" + path_).toRawUTF8(), 1);
    setenv("XDG_DATA_DIRS",
           (prefix.getChildFile("share").getFullPathName() + ":/usr/share").toRawUTF8(), 1);
  }

  void TearDown() override {
    setenv("PATH", path_.c_str(), 1);
    unsetenv("XDG_DATA_DIRS");
    for (pid_t pid : childrenNamed("dravonel")) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (display_)
      XCloseDisplay(display_);
    unsetenv("DESTDIR");
    root_.deleteRecursively();
  }

  juce::File home() const { return root_.getChildFile("home"); }
  juce::File runtime() const { return root_.getChildFile("run"); }

  // Installs the build into `destdir` (none when empty) with `prefix`, as the README says.
  void install(const juce::String& destdir, const juce::String& prefix) {
    if (destdir.isEmpty())
      unsetenv("DESTDIR");
    else
      setenv("DESTDIR", destdir.toRawUTF8(), 1);
    const Ran installed = run({CMAKE_COMMAND, "--install", buildDir(), "--prefix", prefix});
    unsetenv("DESTDIR");
    ASSERT_EQ(installed.code, 0) << installed.output;
  }

  // Runs `command` with its output, and that of any program it starts and leaves running, in
  // the launch log: a desktop's launcher ends at once and the player outlives it. Its exit code.
  int launch(const std::vector<std::string>& command) {
    const pid_t pid = start(command);
    int status = -1;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid)
      return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Starts `command` with its output in the launch log, and leaves it running; its id.
  pid_t start(const std::vector<std::string>& command) {
    const int log = open(launchLog().getFullPathName().toRawUTF8(),
                         O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t pid = orv::test::spawnChild(command, {}, log, log);
    close(log);
    return pid;
  }

  // Closes `window` as a window manager does; true when the player `pid` then ends with 0.
  bool closeAndWait(Window window, pid_t pid) {
    sendDeleteWindow(display_, window);
    for (int i = 0; i < 200 * SLOWER; ++i) {
      XWarpPointer(display_, 0, window, 0, 0, 0, 0, 10 + i % 2, 10);
      XFlush(display_);
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid)
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      juce::Thread::sleep(100);
    }
    return false;
  }

  juce::File launchLog() const { return root_.getChildFile("launch.log"); }
  std::string launched() const { return launchLog().loadFileAsString().toStdString(); }

  // A two-second track made by sox.
  juce::File track(const juce::String& name) {
    const juce::File file = root_.getChildFile("music").getChildFile(name);
    file.getParentDirectory().createDirectory();
    const Ran sox = run({"sox", "-n", "-r", "44100", "-c", "2", file.getFullPathName(), "synth",
                         "2", "sine", "440"});
    EXPECT_EQ(sox.code, 0) << sox.output;
    return file;
  }

  // The content type that GLib, and so the desktop's file manager, sees in `file`.
  static juce::String contentType(const juce::File& file) {
    const Ran info = run({"gio", "info", "-a", "standard::content-type", file.getFullPathName()});
    EXPECT_EQ(info.code, 0) << info.output;
    return info.output.fromFirstOccurrenceOf("standard::content-type:", false, false).trim();
  }

  std::vector<Window> windows() {
    std::vector<Window> all, shown;
    findWindows(display_, DefaultRootWindow(display_), "Dravonel", all);
    for (Window window : all)
      if (isViewable(display_, window))
        shown.push_back(window);
    return shown;
  }

  // JUCE reads X events only when new ones arrive: the pointer moves while the test waits.
  void nudge() {
    XWarpPointer(display_, 0, DefaultRootWindow(display_), 0, 0, 0, 0, 5 + (moves_++ % 2), 5);
    XFlush(display_);
  }

  // The shown window titled `title`, once there is one; 0 after 20 s.
  Window waitForTitle(const juce::String& title) {
    for (int waited = 0; waited < 20000 * SLOWER; waited += 50) {
      for (Window window : windows())
        if (windowName(display_, window) == title.toStdString())
          return window;
      nudge();
      juce::Thread::sleep(50);
    }
    return 0;
  }

  std::string titles() {
    std::string all;
    for (Window window : windows())
      all += "[" + windowName(display_, window) + "]";
    return all;
  }

  // The exit code of the launch other than `running` that ends next; -1 when none ends in 20 s.
  int waitForOtherExit(pid_t running) {
    for (int waited = 0; waited < 20000 * SLOWER; waited += 20) {
      for (pid_t pid : childrenNamed("dravonel")) {
        int status;
        if (pid != running && waitpid(pid, &status, WNOHANG) == pid)
          return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      juce::Thread::sleep(20);
    }
    return -1;
  }

  // The _NET_WM_ICON of `window`: width, height, then one ARGB value per pixel.
  std::vector<uint32_t> windowIcon(Window window) {
    std::vector<uint32_t> icon;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_ICON", False), 0,
                           1 << 20, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      // Xlib hands 32-bit items over as longs.
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; i < count; ++i)
        icon.push_back(static_cast<uint32_t>(items[i]));
      XFree(data);
    }
    return icon;
  }

  const juce::File root_ = juce::File::getSpecialLocation(juce::File::tempDirectory)
                               .getChildFile("install-" + juce::Uuid().toString().substring(0, 12));
  Display* display_ = nullptr;
  int moves_ = 0;
  std::string path_;
};

TEST_F(Install, IntoADestdirPutsThePlayerItsEntryIconsMetainfoAndManualInPlace) {
  const juce::File destdir = root_.getChildFile("dest");
  install(destdir.getFullPathName(), "/usr");
  const juce::File usr = destdir.getChildFile("usr");
  // Nothing else: no library, test or header, and no index of the desktop's, which belongs to
  // the system the package goes onto.
  EXPECT_EQ(filesUnder(destdir), [] {
    std::vector<std::string> files;
    for (const std::string& file : expectedFiles())
      files.push_back("usr/" + file);
    return files;
  }());

  const juce::File player = usr.getChildFile("bin/dravonel");
  EXPECT_EQ(access(player.getFullPathName().toRawUTF8(), X_OK), 0);
  // The manual page reads without a warning of man's and gives the command line.
  const Ran manual = run({"man", "--warnings", "-l",
                          usr.getChildFile("share/man/man1/dravonel.1.gz").getFullPathName()});
  EXPECT_EQ(manual.code, 0) << manual.output;
  EXPECT_TRUE(manual.output.contains("dravonel [--version] [--help|-h] [--] [file]"))
      << manual.output;
  EXPECT_FALSE(manual.output.containsIgnoreCase("warning")) << manual.output;
  for (int size : ICON_SIZES) {
    SCOPED_TRACE(size);
    const juce::Image icon = juce::ImageFileFormat::loadFrom(
        usr.getChildFile("share/icons/hicolor/" + juce::String(size) + "x" + juce::String(size) +
                         "/apps/" + APP_ID + ".png"));
    ASSERT_TRUE(icon.isValid());
    EXPECT_EQ(icon.getWidth(), size);
    EXPECT_EQ(icon.getHeight(), size);
    // Drawn, not blank: the rounded corner is (nearly) transparent, the middle opaque.
    EXPECT_LT(icon.getPixelAt(0, 0).getAlpha(), 32);
    EXPECT_EQ(icon.getPixelAt(size / 2, size / 2).getAlpha(), 255);
  }

  const juce::File entryFile = usr.getChildFile("share/applications/" + APP_ID + ".desktop");
  auto entry = readEntry(entryFile);
  EXPECT_EQ(entry["Icon"], APP_ID);
  EXPECT_EQ(entry["TryExec"], "dravonel");
  EXPECT_EQ(listOf(entry["Categories"]),
            juce::StringArray({"AudioVideo", "Audio", "Music", "Player"}));
  // Its words, and the metainfo's summary, in each of the program's languages.
  const auto metainfo =
      juce::parseXML(usr.getChildFile("share/metainfo/" + APP_ID + ".metainfo.xml"));
  ASSERT_NE(metainfo, nullptr);
  for (const char* language : {"de", "es", "fr", "id"}) {
    SCOPED_TRACE(language);
    for (const char* key : {"GenericName", "Comment"}) {
      const juce::String translated = entry[juce::String(key) + "[" + language + "]"];
      EXPECT_TRUE(translated.isNotEmpty()) << key;
      EXPECT_NE(translated, entry[key]) << key;
    }
    juce::StringArray summaries;
    for (auto* summary : metainfo->getChildWithTagNameIterator("summary"))
      if (summary->getStringAttribute("xml:lang") == language)
        summaries.add(summary->getAllSubText().trim());
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_NE(summaries[0], metainfo->getChildByName("summary")->getAllSubText().trim());
  }

  // The metainfo names the entry and the version that is built.
  EXPECT_EQ(metainfo->getChildByName("id")->getAllSubText(), APP_ID);
  EXPECT_EQ(metainfo->getChildByName("launchable")->getAllSubText(), APP_ID + ".desktop");
  const juce::XmlElement* releases = metainfo->getChildByName("releases");
  ASSERT_NE(releases, nullptr);
  ASSERT_NE(releases->getFirstChildElement(), nullptr);
  EXPECT_EQ(releases->getFirstChildElement()->getStringAttribute("version"), ORV_VERSION);

  // The desktop's validators accept the entry, the metainfo and the tree they make together
  // (an info, such as the homepage being plain HTTP, is no fault).
  const Ran desktop = run({"desktop-file-validate", entryFile.getFullPathName()});
  EXPECT_EQ(desktop.code, 0) << desktop.output;
  EXPECT_EQ(desktop.output, "");
  for (const juce::StringArray& command :
       {juce::StringArray{
            "appstreamcli", "validate", "--no-net", "--no-color",
            usr.getChildFile("share/metainfo/" + APP_ID + ".metainfo.xml").getFullPathName()},
        juce::StringArray{"appstreamcli", "validate-tree", "--no-net", "--no-color",
                          usr.getFullPathName()}}) {
    const Ran appstream = run(command);
    EXPECT_EQ(appstream.code, 0) << appstream.output;
    juce::StringArray lines;
    lines.addLines(appstream.output);
    for (const juce::String& line : lines) {
      EXPECT_FALSE(line.trim().startsWith("E:")) << appstream.output;
      EXPECT_FALSE(line.trim().startsWith("W:")) << appstream.output;
    }
  }
}

TEST_F(Install, OntoAPrefixTheFileManagerOffersThePlayerForEachFormatItOpens) {
  const juce::File prefix = root_.getChildFile("prefix");
  install({}, prefix.getFullPathName());
  // The desktop's index of file types is made on the spot, as a package's trigger makes it.
  EXPECT_TRUE(prefix.getChildFile("share/applications/mimeinfo.cache").existsAsFile());
  useInstalled(prefix);

  const auto entry = readEntry(prefix.getChildFile("share/applications/" + APP_ID + ".desktop"));
  const juce::StringArray claimed = listOf(entry.at("MimeType"));
  for (const char* name : {"a.wav", "a.aiff", "a.flac", "a.ogg", "a.mp3"}) {
    SCOPED_TRACE(name);
    const juce::String type = contentType(track(name));
    EXPECT_TRUE(claimed.contains(type)) << type << " not in " << entry.at("MimeType");
    const Ran mime = run({"gio", "mime", type});
    EXPECT_TRUE(mime.output.fromFirstOccurrenceOf("Registered applications:", false, false)
                    .contains(APP_ID + ".desktop"))
        << mime.output;
  }
  // That the entry claims no type but those of the formats the reader opens, with their
  // aliases, the audio format test checks against the reader's own list.
}

TEST_F(Install, TheEntryStartsTheInstalledPlayerAndHandsOverSeveralFilesLikeTheCommandLine) {
  display_ = openDisplay();
  ASSERT_NE(display_, nullptr) << "no X display: run the tests under xvfb-run";
  const juce::File prefix = root_.getChildFile("prefix");
  install({}, prefix.getFullPathName());
  const juce::File player = prefix.getChildFile("bin/dravonel");
  const std::string entry = prefix.getChildFile("share/applications/" + APP_ID + ".desktop")
                                .getFullPathName()
                                .toStdString();
  useInstalled(prefix);
  // The launcher, not a shell, passes the names on: blanks, quotes and a command stay text.
  const juce::File wav = track("first track.wav"), flac = track("b.flac"),
                   ogg = track(juce::String::fromUTF8("c 'q' \"$(touch pwned)\" ♪.ogg")),
                   mp3 = track("d.mp3"), aiff = track("e.aiff");

  // The first launch from the entry starts the installed player on the track.
  const std::string gio = "/usr/bin/gio";
  ASSERT_EQ(launch({gio, "launch", entry, wav.getFullPathName().toStdString()}), 0) << launched();
  const Window window = waitForTitle(wav.getFileName());
  ASSERT_NE(window, 0u) << titles() << launched();
  const std::vector<pid_t> running = childrenNamed("dravonel");
  ASSERT_EQ(running.size(), 1u);
  const pid_t main = running[0];
  EXPECT_EQ(juce::File("/proc/" + juce::String(main) + "/exe").getLinkedTarget(), player);
  // The desktop ties the window to its entry by its class, and shows the program's own icon.
  EXPECT_EQ(juce::String(windowClass(display_, window)),
            readEntry(juce::File(entry)).at("StartupWMClass"));
  // Each size of the icon theme, so that a dock scales none up.
  std::vector<uint32_t> expected;
  for (int size : ICON_SIZES) {
    const juce::Image icon = juce::ImageFileFormat::loadFrom(
        prefix.getChildFile("share/icons/hicolor/" + juce::String(size) + "x" + juce::String(size) +
                            "/apps/" + APP_ID + ".png"));
    ASSERT_TRUE(icon.isValid()) << size;
    expected.push_back(uint32_t(size));
    expected.push_back(uint32_t(size));
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        expected.push_back(icon.getPixelAt(x, y).getARGB());
  }
  EXPECT_EQ(windowIcon(window), expected);

  // A later launch with several files, from the entry and from the command line alike, hands
  // the first of them to the running player and ends.
  EXPECT_EQ(launch({gio, "launch", entry, flac.getFullPathName().toStdString(),
                    ogg.getFullPathName().toStdString()}),
            0)
      << launched();
  EXPECT_EQ(waitForOtherExit(main), 0) << launched();
  EXPECT_NE(waitForTitle(flac.getFileName()), 0u) << titles() << launched();
  // One launch for both files: the launcher has started all it starts before it ends.
  EXPECT_EQ(childrenNamed("dravonel"), std::vector<pid_t>{main});
  EXPECT_EQ(launch({player.getFullPathName().toStdString(), mp3.getFullPathName().toStdString(),
                    aiff.getFullPathName().toStdString()}),
            0)
      << launched();
  EXPECT_NE(waitForTitle(mp3.getFileName()), 0u) << titles() << launched();
  for (const juce::File& file : {aiff, ogg}) {
    SCOPED_TRACE(file.getFileName());
    EXPECT_EQ(launch({gio, "launch", entry, file.getFullPathName().toStdString()}), 0)
        << launched();
    EXPECT_EQ(waitForOtherExit(main), 0) << launched();
    EXPECT_NE(waitForTitle(file.getFileName()), 0u) << titles() << launched();
  }
  EXPECT_EQ(windows().size(), 1u) << titles();

  // Closed as a window manager closes it, the player ends cleanly.
  EXPECT_TRUE(closeAndWait(window, main)) << launched();
  for (const juce::File& directory :
       {juce::File::getCurrentWorkingDirectory(), root_, home(), root_.getChildFile("music")})
    EXPECT_FALSE(directory.getChildFile("pwned").exists());
}

TEST_F(Install, TheDebianPackageHoldsTheInstallAndDependsOnEveryLibraryThePlayerLoads) {
  display_ = openDisplay();
  ASSERT_NE(display_, nullptr) << "no X display: run the tests under xvfb-run";
  const juce::File packages = root_.getChildFile("packages");
  const Ran cpack = run({CPACK_COMMAND, "--config", buildDir() + "/CPackConfig.cmake", "-G", "DEB",
                         "-B", packages.getFullPathName()});
  ASSERT_EQ(cpack.code, 0) << cpack.output;
  const juce::Array<juce::File> debs =
      packages.findChildFiles(juce::File::findFiles, false, "*.deb");
  ASSERT_EQ(debs.size(), 1) << cpack.output;
  const juce::String deb = debs[0].getFullPathName();

  const auto field = [&deb](const char* name) {
    const Ran read = run({"dpkg-deb", "-f", deb, name});
    EXPECT_EQ(read.code, 0) << read.output;
    return read.output.trim();
  };
  EXPECT_EQ(field("Package"), "dravonel");
  EXPECT_EQ(field("Version"), ORV_VERSION);
  EXPECT_EQ(field("Architecture"), run({"dpkg", "--print-architecture"}).output.trim());

  // It holds what an install puts under /usr, and no more.
  const Ran contents = run({"dpkg-deb", "-c", deb});
  ASSERT_EQ(contents.code, 0) << contents.output;
  std::vector<std::string> files;
  juce::StringArray lines;
  lines.addLines(contents.output);
  for (const juce::String& line : lines)
    if (line.startsWith("-"))
      files.push_back(line.fromFirstOccurrenceOf("./usr/", false, false).toStdString());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, expectedFiles()) << contents.output;

  // lintian, as Debian checks a package, finds no error and no warning in it.
  const Ran lintian = run({"lintian", "--fail-on", "error,warning", deb}, 300000);
  EXPECT_EQ(lintian.code, 0) << lintian.output;

  // The packaged player, unpacked and started, loads no library that its package leaves to
  // chance: each library the player needs, or that JUCE opens itself (the X extensions), comes
  // from a package its Depends names; any other is needed by one of the libraries loaded, whose
  // own package brings it. (The ALSA plugins are the sound set-up's choice, not the player's.)
  const juce::File unpacked = root_.getChildFile("unpacked");
  ASSERT_EQ(run({"dpkg-deb", "-x", deb, unpacked.getFullPathName()}).code, 0);
  const juce::File player = unpacked.getChildFile("usr/bin/dravonel");
  const pid_t pid = start({player.getFullPathName().toStdString()});
  ASSERT_GT(pid, 0);
  const Window window = waitForTitle("(no file loaded)");
  ASSERT_NE(window, 0u) << titles() << launched();
  const std::set<std::string> libraries = mappedLibraries(pid);
  EXPECT_TRUE(closeAndWait(window, pid));
  const std::set<std::string> depends = packagesOf(field("Depends"));
  const std::set<std::string> playerNeeds = readElf(player.getFullPathName().toStdString()).needed;
  std::map<std::string, Elf> elves;
  std::set<std::string> neededByLibraries;
  for (const std::string& library : libraries) {
    elves[library] = readElf(library);
    neededByLibraries.insert(elves[library].needed.begin(), elves[library].needed.end());
  }
  const std::map<std::string, std::string> packageOf = owners(libraries);
  for (const std::string& library : libraries) {
    if (library.find("/alsa-lib/") != std::string::npos)
      continue;
    const std::string& soname = elves[library].soname;
    if (!playerNeeds.count(soname) && neededByLibraries.count(soname))
      continue;
    const std::string package = packageOf.count(library) ? packageOf.at(library) : "";
    EXPECT_NE(package, "") << library << " belongs to no package";
    EXPECT_TRUE(depends.count(package)) << library << " comes from " << package
                                        << ", which Depends does not name: " << field("Depends");
  }
  // The libraries the player needs were all loaded: none of them escaped the check.
  std::set<std::string> loaded;
  for (const auto& [library, elf] : elves)
    loaded.insert(elf.soname);
  for (const std::string& soname : playerNeeds)
    EXPECT_TRUE(loaded.count(soname)) << soname;
}

}  // namespace
