// The data bundle: a zip archive of the maker's directory, made from a real tree of record
// files, while records are being rewritten, and when the archive cannot be written; and its
// thread, which leaves the message thread free.

#include <gmock/gmock.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "Harness.h"
#include "orv/app/AppSettings.pb.h"
#include "orv/app/Directories.h"
#include "orv/data/Copy.h"
#include "orv/data/ZipData.h"
#include "orv/data/proto/TestData.pb.h"
#include "orv/util/SystemStats.pb.h"

namespace orv {
namespace data {
namespace {

using File = juce::File;
using Entries = std::map<std::string, std::string>;  // name -> content

// The tree that gets packed. startEmpty() deletes it with all its contents, so the path returned
// here must be disposable whenever these tests run.
File maker() { return app::getCompanyDirectory(); }
File exports() { return test::homeDirectory().getChildFile("exports"); }

// A fresh, empty maker's directory and export directory.
void startEmpty() {
  maker().deleteRecursively();
  // A test that stopped early can leave the directory read-only, and entries can't be removed from
  // a read-only directory, so this has to come before the delete.
  exports().setReadOnly(false, true);
  exports().deleteRecursively();
  // A failed ASSERT in a helper returns from the helper alone. The test that called it goes on
  // unless it checks for the failure itself.
  ASSERT_TRUE(maker().createDirectory().wasOk());
  ASSERT_TRUE(exports().createDirectory().wasOk());
}

// Writes exactly these bytes and makes the parent directories as needed. That also lets a test put
// a directory in a file's place, by writing a file below that name.
void writeFile(const File& file, const std::string& content) {
  ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
  juce::FileOutputStream out(file);
  ASSERT_TRUE(out.openedOk()) << file.getFullPathName();
  // A JUCE file stream opens an existing file at its end. Without going back to the start and
  // truncating, the new content would be appended to the old.
  ASSERT_TRUE(out.setPosition(0) && out.truncate().wasOk() &&
              out.write(content.data(), content.size()));
}

void link(const File& target, const File& at) {
  ASSERT_EQ(::symlink(target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0)
      << at.getFullPathName();
}

// Unpacks the archive in memory into a map from entry name to content. An archive that can't be
// opened has no entries and gives an empty map.
Entries readArchive(const File& archive) {
  Entries entries;
  juce::ZipFile zip(archive);
  for (int i = 0; i < zip.getNumEntries(); ++i) {
    const auto* entry = zip.getEntry(i);
    EXPECT_FALSE(entry->isSymbolicLink) << entry->filename;
    std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(i));
    // Notes the failure and goes on with the next entry, so that one unreadable entry does not
    // hide the state of the others.
    EXPECT_TRUE(in) << entry->filename;
    if (!in)
      continue;
    juce::MemoryBlock content;
    in->readIntoMemoryBlock(content);
    // The size is passed along, so content with zero bytes in it is kept whole.
    entries[entry->filename.toStdString()] =
        std::string(static_cast<const char*>(content.getData()), content.getSize());
  }
  return entries;
}

}  // namespace
}  // namespace data
}  // namespace orv

namespace juce {
// Prints a file by its path in test failures.
void PrintTo(const File& file, std::ostream* os) { *os << '"' << file.getFullPathName() << '"'; }
}  // namespace juce

namespace orv {
namespace data {
namespace {

std::set<std::string> namesOf(const Entries& entries) {
  std::set<std::string> names;
  for (const auto& [name, content] : entries)
    names.insert(name);
  return names;
}

// Every name directly in `dir`, hidden ones too.
std::set<std::string> filesIn(const File& dir) {
  std::set<std::string> names;
  for (const auto& f : dir.findChildFiles(File::findFilesAndDirectories, false))
    names.insert(f.getFileName().toStdString());
  return names;
}

// The text that a record file holds for this record, made by the same copy() that writes record
// files.
std::string text(const google::protobuf::Message& m) {
  std::string t;
  EXPECT_TRUE(copy::copy(m, &t));
  return t;
}

// Builds a tree of files that belong in the bundle and files that don't, packs it, and compares
// the archive's names as an exact set. Anything packed by mistake fails the test just as anything
// missing does.
TEST(DataBundle, PacksEveryRecordFileWithItsRelativeName) {
  startEmpty();
  app::AppSettings settings;
  settings.set_language(app::AppSettings::DE);
  const std::string settingsText = text(settings);

  // What goes in, by path below the maker's directory.
  const Entries packed = {
      {"Dravonel/global/orv.app.AppSettings", settingsText},
      {"Dravonel/music/Album/01.mp3/orv.widget.waveform.Viewport", "loop_points { length: 9 }\n"},
      {"Dravonel/cd/2A0B1C03-1F2E/album", "title: \"Live\"\n"},
      {"Dravonel/global/KeyboardBinding", ""},
      // A record file set aside as unreadable is kept for whoever reads the bundle.
      {"Dravonel/global/orv.gui.RecentFiles.corrupt-20240101-120000", "not { a record\n"},
      // Extensions only keep files out, not directories.
      {"Dravonel/volume/Backup/Mixes.zip/orv.audio.Gain", "gain: 2\n"},
  };
  // What stays out.
  const Entries left = {
      {"Dravonel/music/Album/01.mp3/thumbnail.stream", "waveform cache"},
      {"Dravonel/global/orv.app.AppSettings.bak", settingsText},
      {"Dravonel/global/.orv.app.AppSettings.tmp-12-3", "half a rec"},
      {"Dravonel/global/.hidden", "hidden"},
      {"Dravonel/.cache/orv.audio.Gain", "gain: 3\n"},
      {"earlier-settings.zip", "PK old archive"},
      {"Dravonel/global/notes.txt.gz", "compressed"},
  };
  // Both groups go into one tree, so the choice between them rests on names alone.
  for (const auto& [name, content] : packed)
    writeFile(maker().getChildFile(name), content);
  for (const auto& [name, content] : left)
    writeFile(maker().getChildFile(name), content);
  // A stale statistics file, which the bundle replaces.
  writeFile(maker().getChildFile("orv.util.SystemStats"), "logon_name: \"stale\"\n");

  // Links are not followed: to a directory and a file outside the tree, and back up the tree.
  const File outside = test::homeDirectory().getChildFile("outside");
  writeFile(outside.getChildFile("secret.txt"), "private");
  // Following these links would pack private files from outside the tree, and the link back up
  // would lead the walk round in circles.
  link(outside, maker().getChildFile("Dravonel/outside"));
  link(outside.getChildFile("secret.txt"), maker().getChildFile("Dravonel/global/secret"));
  link(maker(), maker().getChildFile("Dravonel/loop"));

  // An earlier archive at the target is replaced.
  writeFile(exports().getChildFile("settings.zip"), std::string(100000, 'x'));

  // The requested name ends in .txt, and the result must be settings.zip: the extension is
  // replaced, not added to.
  const File archive = zipData(exports().getChildFile("settings.txt"));
  ASSERT_EQ(archive, exports().getChildFile("settings.zip"));
  // The 100000-byte file that stood there is gone, and no temporary file is left beside the
  // archive.
  EXPECT_EQ(filesIn(exports()), std::set<std::string>{"settings.zip"});

  Entries entries = readArchive(archive);
  // The statistics file is expected once, under its plain name, although a stale one was already
  // in the tree.
  std::set<std::string> expected = {"orv.util.SystemStats"};
  for (const auto& [name, content] : packed)
    expected.insert(name);
  EXPECT_EQ(namesOf(entries), expected);
  for (const auto& [name, content] : packed)
    EXPECT_EQ(entries[name], content) << name;

  // The statistics are this machine's, written for this bundle, and stay on disk.
  util::SystemStats stats;
  // Parsing the entry shows that it is a complete record, and the comparisons below show that the
  // stale logon name was not packed.
  ASSERT_TRUE(copy::copy(entries["orv.util.SystemStats"], &stats));
  EXPECT_EQ(stats.logon_name(), juce::SystemStats::getLogonName().toStdString());
  EXPECT_EQ(stats.juce_version(), juce::SystemStats::getJUCEVersion().toStdString());
  EXPECT_EQ(stats.num_cpus(), static_cast<uint32_t>(juce::SystemStats::getNumCpus()));
  EXPECT_EQ(stats.memory_size_in_megabytes(),
            static_cast<uint32_t>(juce::SystemStats::getMemorySizeInMegabytes()));
  EXPECT_THAT(stats.computer_name(), testing::Not(testing::HasSubstr(".local")));
  // These tests use Linux headers and system calls, so the macOS version field has nothing to hold
  // and must stay unset.
  EXPECT_FALSE(stats.has_osx_minor_version_number());
  EXPECT_EQ(maker().getChildFile("orv.util.SystemStats").loadFileAsString().toStdString(),
            entries["orv.util.SystemStats"]);

  // Unpacking into an empty directory gives the tree back.
  const File restored = test::homeDirectory().getChildFile("restored");
  // Clears what an earlier run left, so the files compared below can only come from this archive.
  restored.deleteRecursively();
  ASSERT_TRUE(juce::ZipFile(archive).uncompressTo(restored).wasOk());
  for (const auto& [name, content] : packed)
    EXPECT_EQ(restored.getChildFile(name).loadFileAsString().toStdString(), content) << name;
}

// The statistics are an extra: failing to write them is logged as an error, and the rest of the
// tree is still packed.
TEST(DataBundle, AStatisticsFileThatCannotBeWrittenIsLoggedAndTheArchiveStillMade) {
  startEmpty();
  writeFile(maker().getChildFile("Dravonel/global/orv.app.AppSettings"), "language: DE\n");
  // A directory where the statistics file belongs.
  const File statsFile = maker().getChildFile("orv.util.SystemStats");
  // Writing a file below the statistics file's name turns that name into a directory, which no
  // file can then replace. The file inside is an ordinary one and ends up in the archive.
  writeFile(statsFile.getChildFile("in-the-way"), "x");

  test::LogCapture log;
  const File archive = zipData(exports().getChildFile("settings"));
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "Couldn't write stats file " +
                                                   statsFile.getFullPathName().toStdString()));
  ASSERT_EQ(archive, exports().getChildFile("settings.zip"));
  EXPECT_EQ(namesOf(readArchive(archive)),
            (std::set<std::string>{"Dravonel/global/orv.app.AppSettings",
                                   "orv.util.SystemStats/in-the-way"}));
}

// Two values of very different lengths, so that each write takes its time.
proto::test::TestData1 rewrittenValue(int i) {
  proto::test::TestData1 value;
  // The number is kept in the record so that a reader can tell which of the two values it has and
  // rebuild the full one to compare with.
  value.add_test(static_cast<uint32_t>(i));
  // Value 0 has 200000 times "a", value 1 has 10 times "b".
  value.set_test_string(std::string(i == 0 ? 200000 : 10, 'a' + i));
  return value;
}

// One thread rewrites a record without pause while the bundle is made three times. Each archive
// must hold one of the two values complete, not a mixture and not a cut-off text.
TEST(DataBundle, SucceedsWhileARecordFileIsRewritten) {
  startEmpty();
  const File record = maker().getChildFile("Dravonel/global/orv.proto.test.TestData1");
  // Written once before the thread starts, so that the file exists from the first round on.
  ASSERT_TRUE(copy::copy(rewrittenValue(0), record));
  writeFile(maker().getChildFile("Dravonel/global/orv.app.AppSettings"), "language: FR\n");

  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::thread writer([&] {
    // Alternates between 0 and 1, so that the long and the short record replace each other in
    // turn.
    for (int i = 0; !stop; i = 1 - i) {
      if (!copy::copy(rewrittenValue(i), record))
        break;
      ++writes;
    }
  });
  File archive;
  for (int round = 0; round < 3 && !::testing::Test::HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    archive = zipData(exports().getChildFile("during-writes.zip"));
    ASSERT_EQ(archive, exports().getChildFile("during-writes.zip"));

    Entries entries = readArchive(archive);
    // The exact set also shows that no temporary or backup file of the writer was caught in the
    // archive.
    EXPECT_EQ(namesOf(entries), (std::set<std::string>{"Dravonel/global/orv.app.AppSettings",
                                                       "Dravonel/global/orv.proto.test.TestData1",
                                                       "orv.util.SystemStats"}));
    proto::test::TestData1 packed;
    ASSERT_TRUE(copy::copy(entries["Dravonel/global/orv.proto.test.TestData1"], &packed));
    ASSERT_EQ(packed.test_size(), 1);
    // The number in the packed record selects the value it must equal. A record with number 0 and
    // a cut-off string would parse if its quotes were closed, but would not match the 200000
    // characters.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(
        packed, rewrittenValue(static_cast<int>(packed.test(0)))))
        << "not a complete record";
  }
  // Set before the join, because the writer's loop otherwise ends only when a write fails.
  stop = true;
  writer.join();
  // Guards the test itself: if the writer had stopped early, the rounds above would have shown
  // nothing.
  EXPECT_GT(writes, 10) << "the record was hardly rewritten";
}

// Runs `f` on a thread that, even for root, is held to the permissions of files.
void withoutPermissionOverride(const std::function<void()>& f) {
  // Linux keeps capabilities per thread, so dropping them on a thread of its own leaves the
  // caller's untouched. They are gone for good when that thread ends, and nothing has to be
  // restored.
  std::thread thread([&f] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the call passes 64 capability bits as two 32-bit structs, so it needs an array
    // of two.
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) == 0) {
      // Root passes permission checks through these two capabilities. Dividing by 32 picks the
      // struct and the remainder picks the bit: CAP_DAC_OVERRIDE is 1, so it clears bit 1 of
      // data[0].
      for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[capability / 32].effective &= ~(1u << (capability % 32));
      ::syscall(SYS_capset, &header, data);
    }
    f();
  });
  // Joining before returning keeps f, and whatever it captured by reference, alive while the
  // thread uses it.
  thread.join();
}

// Limits the size of every file that this process writes while it exists.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // A write beyond the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error instead, much as on a full disk.
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be put back
    // without special rights.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit goes back before the signal handler, so there is no moment at which the low limit
  // holds while the signal could end the process.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_;
  sighandler_t oldHandler_;
};

// One way for an archive to fail: prepare sets the scene in freshly emptied directories, and run
// makes the archive and returns what zipData() gave.
struct FailureCase {
  const char* what;
  const char* target;  // below the export directory
  std::function<void()> prepare;
  std::function<File(const File& target)> run;
};

// Whatever goes wrong, zipData() must return an empty File and leave the export directory as it
// was, with an earlier archive unchanged and no partial one beside it.
TEST(DataBundle, AFailedArchiveLeavesNoFile) {
  const std::string random = [] {
    // The fixed seed gives the same bytes in each run. Random bytes hardly compress, so the
    // archive stays near 300000 bytes and is sure to cross the 100000-byte limit below, which a
    // repetitive text of that length would not.
    juce::Random r(17);
    std::string s(300000, ' ');
    for (auto& c : s)
      c = static_cast<char>(r.nextInt(256));
    return s;
  }();
  const std::string earlier = "PK an earlier archive";
  auto plain = [](const File& target) { return zipData(target); };

  const FailureCase cases[] = {
      {"the target directory is not writable", "settings.zip",
       [&] {
         // Has to be written before the directory is made read-only.
         writeFile(exports().getChildFile("settings.zip"), earlier);
         ASSERT_TRUE(exports().setReadOnly(true));
       },
       [](const File& target) {
         File result;
         withoutPermissionOverride([&] {
           // Proves that the permissions really hold on this thread. If the probe could be
           // created, the case would not be testing a failure at all.
           ASSERT_FALSE(exports().getChildFile("probe").create().wasOk())
               << "this thread can still write into a read-only directory";
           result = zipData(target);
         });
         return result;
       }},
      {"the disk fills up in the middle of the archive", "settings.zip",
       [&] { writeFile(exports().getChildFile("settings.zip"), earlier); },
       [](const File& target) {
         // Set after the tree has been written, so the limit strikes the archive and not the
         // 300000-byte file that goes into it.
         const FileSizeLimit limit(100000);
         return zipData(target);
       }},
      {"a directory has the archive's name", "settings.zip",
       [&] { writeFile(exports().getChildFile("settings.zip/inside"), earlier); }, plain},
      {"the target directory does not exist", "missing/settings.zip", [] {}, plain},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    startEmpty();
    writeFile(maker().getChildFile("Dravonel/global/noise.bin"), random);
    c.prepare();
    // A failed ASSERT inside prepare ends only prepare, so the loop has to look for it here.
    if (::testing::Test::HasFatalFailure())
      return;
    // Taken after prepare, so that it includes the earlier archive or the directory in its place.
    const auto before = filesIn(exports());

    EXPECT_EQ(c.run(exports().getChildFile(c.target)), File());

    // Lifted so that the listing and the next startEmpty() can work in the directory again.
    exports().setReadOnly(false, true);
    EXPECT_EQ(filesIn(exports()), before);
    const File archive = exports().getChildFile("settings.zip");
    // In the other cases the name is a directory or does not exist, and there is no earlier
    // content to compare.
    if (archive.existsAsFile()) {
      EXPECT_EQ(archive.loadFileAsString().toStdString(), earlier);
    }
    // The missing target directory must not be created along the way.
    EXPECT_FALSE(exports().getChildFile("missing").exists());
  }
}

TEST(ZipDataThread, MakesTheBundleWhileTheMessageThreadRuns) {
  startEmpty();
  writeFile(maker().getChildFile("Dravonel/global/orv.app.AppSettings"), "language: ES\n");

  ZipDataThread zipper;
  // Plain variables are enough here, because the callback runs on the message thread, the same one
  // that reads them.
  int calls = 0;
  File result;
  ASSERT_TRUE(zipper.start(exports().getChildFile("support.txt"), [&](const File& archive) {
    EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
    ++calls;
    result = archive;
  }));
  // One bundle at a time: a second start while the first is under way is refused, and its file
  // must not appear.
  EXPECT_FALSE(zipper.start(exports().getChildFile("second.zip"), [](const File&) {}));

  bool handledWhileBusy = false;
  // This message is handled once the loop below runs. Seeing the zipper still busy at that point
  // shows that the work went on elsewhere while messages were being handled.
  juce::MessageManager::callAsync([&] { handledWhileBusy = zipper.isBusy(); });
  ASSERT_TRUE(test::pumpUntil([&] { return !zipper.isBusy(); }, 60000));
  EXPECT_TRUE(handledWhileBusy) << "the message thread was blocked";

  // Exactly one call, which also rules out one for the refused start.
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(result, exports().getChildFile("support.zip"));
  EXPECT_EQ(namesOf(readArchive(result)),
            (std::set<std::string>{"Dravonel/global/orv.app.AppSettings", "orv.util.SystemStats"}));
  EXPECT_FALSE(exports().getChildFile("second.zip").exists());
}

// Deleting the object with the work still under way must cancel it: no archive, no temporary file
// and no callback.
TEST(ZipDataThread, DeletedBeforeItIsDoneLeavesNoArchive) {
  startEmpty();
  writeFile(maker().getChildFile("Dravonel/global/orv.app.AppSettings"), "language: ID\n");

  bool called = false;
  {
    // The inner scope ends the object's life while the message loop can still run afterwards.
    ZipDataThread zipper;
    ASSERT_TRUE(
        zipper.start(exports().getChildFile("support.zip"), [&](const File&) { called = true; }));
    // Gives the thread time to get going. The callback must not come during this time either, as
    // the check below covers both waits.
    test::pumpMessages(100);
  }
  // A callback that was already queued when the object went away would be delivered here.
  test::pumpMessages(200);
  EXPECT_FALSE(called);
  EXPECT_EQ(filesIn(exports()), std::set<std::string>{});
}

}  // namespace
}  // namespace data
}  // namespace orv
