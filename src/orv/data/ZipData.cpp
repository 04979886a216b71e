#include "orv/data/ZipData.h"

#include <dirent.h>
#include <fcntl.h>
#include <glog/logging.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "orv/app/Directories.h"
#include "orv/base/Text.h"
#include "orv/data/Copy.h"
#include "orv/util/file/Temporary.h"

namespace orv {
namespace data {
namespace {

const char* const STATS_FILE_NAME = "orv.util.SystemStats";
const int PAUSE_MILLISECONDS = 2000;
const int COMPRESSION_LEVEL = 5;
const int OUTPUT_BUFFER_SIZE = 16384;
const int STOP_TIMEOUT_MILLISECONDS = 10000;
// The archive format counts its entries in 16 bits.
const int MAXIMUM_ENTRIES = 65535;

// Thumbnail caches, earlier archives and compressed files, and the copy that a record write
// keeps while it replaces a file.
const char* const SKIPPED_EXTENSIONS[] = {".stream", ".zip", ".gz", ".bak"};

// Whether a file that is not hidden goes into the archive.
bool isPacked(const juce::String& name) {
  const juce::String extension = juce::File::createFileWithoutCheckingPath(name).getFileExtension();
  return std::none_of(std::begin(SKIPPED_EXTENSIONS), std::end(SKIPPED_EXTENSIONS),
                      [&extension](const char* skipped) { return extension == skipped; });
}

// The content of one file as read during the walk. Reading stops with an error once the
// calling thread is asked to exit, which makes the archive writer give up at once.
class Snapshot : public juce::MemoryInputStream {
 public:
  explicit Snapshot(juce::MemoryBlock&& content) : juce::MemoryInputStream(std::move(content)) {}

  int read(void* buffer, int bytes) override {
    if (juce::Thread::currentThreadShouldExit())
      return -1;
    return juce::MemoryInputStream::read(buffer, bytes);
  }
};

// Reads the regular file `name` of the open directory `dir`; false for anything else (a
// link, a device, a file that has vanished or cannot be read).
bool readRegularFile(int dir, const char* name, juce::MemoryBlock* content, juce::Time* modified) {
  const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat status;
  bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (ok) {
    *modified = juce::Time(static_cast<juce::int64>(status.st_mtim.tv_sec) * 1000 +
                           status.st_mtim.tv_nsec / 1000000);
    char buffer[16384];
    for (;;) {
      const ssize_t count = ::read(fd, buffer, sizeof buffer);
      if (count < 0) {
        ok = false;
        break;
      }
      if (count == 0)
        break;
      content->append(buffer, static_cast<size_t>(count));
    }
  }
  ::close(fd);
  return ok;
}

// Adds every packed file below the open directory `fd` (which this takes over) to `zip`,
// named `prefix` and its path inside. Hidden files and directories are left out; links are
// neither packed nor followed, so the walk never leaves the tree, even when a directory is
// swapped for a link meanwhile. False if the calling thread was asked to exit.
bool addTree(int fd, const juce::String& prefix, juce::ZipFile::Builder* zip, int* entries) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return true;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.')
      names.emplace_back(entry->d_name);
  std::sort(names.begin(), names.end());

  bool finished = true;
  for (const auto& name : names) {
    if (juce::Thread::currentThreadShouldExit()) {
      finished = false;
      break;
    }
    const int dirFd = ::dirfd(dir);
    const juce::String nameText = toJuce(name);
    const juce::String path = prefix + nameText;
    struct stat status;
    if (::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
      continue;  // gone since the listing
    if (S_ISDIR(status.st_mode)) {
      const int sub =
          ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0 && !addTree(sub, path + "/", zip, entries)) {
        finished = false;
        break;
      }
    } else if (S_ISREG(status.st_mode) && isPacked(nameText)) {
      juce::MemoryBlock content;
      juce::Time modified;
      if (readRegularFile(dirFd, name.c_str(), &content, &modified)) {
        zip->addEntry(new Snapshot(std::move(content)), COMPRESSION_LEVEL, path, modified);
        ++*entries;
      }
    }
  }
  ::closedir(dir);
  return finished;
}

// Waits for the record writer; returns early when the calling thread is asked to exit.
void pause() {
  auto* thread = juce::Thread::getCurrentThread();
  if (!thread) {
    juce::Thread::sleep(PAUSE_MILLISECONDS);
    return;
  }
  const auto end = juce::Time::getMillisecondCounter() + PAUSE_MILLISECONDS;
  for (auto now = juce::Time::getMillisecondCounter(); now < end && !thread->threadShouldExit();
       now = juce::Time::getMillisecondCounter())
    thread->wait(static_cast<int>(end - now));
}

bool writeArchive(const juce::ZipFile::Builder& zip, const juce::File& archive) {
  const juce::TemporaryFile temporary(archive, util::file::temporaryFor(archive));
  const juce::File& file = temporary.getFile();
  file.deleteFile();  // only a dead process leaves one, and the stream would append to it
  juce::int64 length;
  {
    juce::FileOutputStream out(file, OUTPUT_BUFFER_SIZE);
    if (!out.openedOk())
      return false;
    const bool written = zip.writeToStream(out, nullptr);
    out.flush();
    if (!written || out.getStatus().failed())
      return false;
    length = out.getPosition();
  }
  // A write that fails while the stream empties its buffer on closing is only seen here.
  return file.getSize() == length && temporary.overwriteTargetFileWithTemporary();
}

}  // namespace

util::SystemStats makeSystemStats() {
  using juce::SystemStats;
  util::SystemStats stats;
  if (auto* application = juce::JUCEApplicationBase::getInstance())
    stats.set_drav_version(application->getApplicationVersion().toStdString());
  stats.set_juce_version(SystemStats::getJUCEVersion().toStdString());
  stats.set_operating_system_type(static_cast<uint32_t>(SystemStats::getOperatingSystemType()));
  stats.set_operating_system_name(SystemStats::getOperatingSystemName().toStdString());
  stats.set_is_operating_system_64_bit(SystemStats::isOperatingSystem64Bit());
  stats.set_logon_name(SystemStats::getLogonName().toStdString());
  stats.set_full_user_name(SystemStats::getFullUserName().toStdString());
  juce::String computer = SystemStats::getComputerName();
  const int local = computer.lastIndexOfIgnoreCase(".local");
  if (local >= 0)
    computer = computer.substring(0, local);
  stats.set_computer_name(computer.toStdString());
  stats.set_num_cpus(static_cast<uint32_t>(SystemStats::getNumCpus()));
  stats.set_cpu_speed_in_megahertz(static_cast<uint32_t>(SystemStats::getCpuSpeedInMegahertz()));
  stats.set_cpu_vendor(SystemStats::getCpuVendor().toStdString());
  stats.set_has_mmx(SystemStats::hasMMX());
  stats.set_has_sse(SystemStats::hasSSE());
  stats.set_has_sse2(SystemStats::hasSSE2());
  stats.set_has_3dnow(SystemStats::has3DNow());
  stats.set_memory_size_in_megabytes(
      static_cast<uint32_t>(SystemStats::getMemorySizeInMegabytes()));
  return stats;
}

juce::File zipData(const juce::File& target) {
  const juce::File source = app::getCompanyDirectory();
  const juce::File statsFile = source.getChildFile(STATS_FILE_NAME);
  if (!copy::copy(makeSystemStats(), statsFile))
    LOG(ERROR) << "Couldn't write stats file " << statsFile.getFullPathName();

  pause();
  if (juce::Thread::currentThreadShouldExit())
    return {};

  const int root = ::open(source.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    LOG(ERROR) << "Couldn't open directory " << source.getFullPathName();
    return {};
  }
  juce::ZipFile::Builder zip;
  int entries = 0;
  if (!addTree(root, {}, &zip, &entries))
    return {};

  const juce::File archive = target.withFileExtension(".zip");
  if (entries > MAXIMUM_ENTRIES) {
    LOG(ERROR) << "Can't pack " << entries
               << " files into one archive: " << archive.getFullPathName();
    return {};
  }
  return writeArchive(zip, archive) ? archive : juce::File();
}

ZipDataThread::ZipDataThread() : juce::Thread("zipData") {}

ZipDataThread::~ZipDataThread() {
  stopThread(STOP_TIMEOUT_MILLISECONDS);
  cancelPendingUpdate();
}

bool ZipDataThread::start(const juce::File& target, Done done) {
  if (busy_)
    return false;
  // The thread of the last bundle has at most its return left.
  waitForThreadToExit(-1);
  busy_ = true;
  target_ = target;
  done_ = std::move(done);
  result_ = juce::File();
  if (!startThread()) {
    busy_ = false;
    LOG(ERROR) << "Couldn't start the thread for the bundle " << target.getFullPathName();
    return false;
  }
  return true;
}

void ZipDataThread::run() {
  result_ = zipData(target_);
  if (!threadShouldExit())
    triggerAsyncUpdate();
}

void ZipDataThread::handleAsyncUpdate() {
  busy_ = false;
  // `done` may start the next bundle.
  Done done = std::move(done_);
  const juce::File result = result_;
  if (done)
    done(result);
}

}  // namespace data
}  // namespace orv
