// Items the tree deletes while the "directory" thread works on them: a CD ejected during a
// lookup that a silent database holds up, a bookmark removed and the whole tree deleted while a
// directory of 10,000 entries is being listed. The listing ends, attaches nothing and the
// queue goes on. Run under AddressSanitizer too.

#include "TreeFixture.h"
#include "orv/util/cd/CDDB.h"
#include "orv/widget/tree/CD.h"
#include "support/audio/CddbTestServer.h"
#include "support/audio/DiscImages.h"

namespace orv {
namespace test {
namespace {

// Waits for another thread without running the message loop: nothing that needs the
// message thread can happen meanwhile.
template <typename Predicate>
bool spinUntil(Predicate done, int timeoutMilliseconds = 10000) {
  const auto end = juce::Time::getMillisecondCounter() + juce::uint32(timeoutMilliseconds);
  while (!done()) {
    if (juce::Time::getMillisecondCounter() > end)
      return done();
    juce::Thread::sleep(1);
  }
  return true;
}

class SafetyTest : public TreeTest {
 protected:
  juce::File makeBigDirectory() {
    const auto dir = makeDirectory("big");
    for (int i = 0; i < 10000; ++i)
      EXPECT_TRUE(dir.getChildFile("Track " + juce::String(i) + ".mp3").create());
    return dir;
  }

  // Bookmarks the big directory and waits until the directory thread has begun its listing,
  // which cannot attach anything before the message loop runs again.
  Directory* listBigDirectory() {
    showTree();
    bookmark({makeBigDirectory()});
    EXPECT_TRUE(poll(1));
    auto* big = dynamic_cast<Directory*>(child(top(), 0));
    startDirectoryThread();
    EXPECT_TRUE(spinUntil([&] { return big->isComputed(); }));
    EXPECT_TRUE(big->isProcessing()) << "nothing attached yet";
    return big;
  }

  static ::testing::AssertionResult finishes(int before) {
    if (pumpUntil([&] { return Directory::listingsFinished() > before; }, 20000))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the listing never ended";
  }
};

TEST_F(SafetyTest, RemovingABookmarkDuringItsListing) {
  listBigDirectory();
  const int before = Directory::listingsFinished();
  const auto small = makeDirectory("small", {"a.mp3"});
  VirtualFileList wanted;
  *wanted.add_file() = util::file::toVirtualFile(small, true);
  root()->mergeNewIntoOld(wanted);
  ASSERT_EQ(top()->getNumSubItems(), 1);
  auto* item = dynamic_cast<Directory*>(child(top(), 0));

  ASSERT_TRUE(finishes(before));
  ASSERT_TRUE(listed(item)) << "the queue goes on";
  EXPECT_EQ(names(item), juce::StringArray({"a"}));
}

TEST_F(SafetyTest, DeletingTheTreeDuringAListing) {
  listBigDirectory();
  const int before = Directory::listingsFinished();
  window_.reset();
  view_.reset();
  ASSERT_TRUE(finishes(before));
  EXPECT_EQ(Directory::queued(), 0);
}

TEST_F(SafetyTest, EjectingDuringALookupHeldUpByASilentDatabase) {
  auto database = std::make_unique<CddbTestServer>([](Session& session) {
    while (!session.stopping())
      juce::Thread::sleep(5);
  });
  util::cd::CDDBServer server;
  server.host = "127.0.0.1";
  server.port = database->port();
  server.readTimeoutMs = 60000;
  server.totalTimeoutMs = 120000;
  util::cd::setCDDBServer(server);
  util::cd::setDiscImages({makeDisc("silent", {{true, 20}, {true, 21}}).getFullPathName()});

  showTree();
  ASSERT_TRUE(poll(1));
  auto* cd = dynamic_cast<widget::tree::CD*>(child(top(), 0));
  ASSERT_NE(cd, nullptr);
  startDirectoryThread();
  ASSERT_TRUE(pumpUntil([&] { return database->connections() == 1; }, 10000));
  EXPECT_EQ(cd->name(), "<Unknown CD>");
  const int before = Directory::listingsFinished();

  util::cd::setDiscImages({});
  ASSERT_TRUE(poll(0));
  database.reset();  // the lookup fails now
  ASSERT_TRUE(finishes(before));
  EXPECT_EQ(top()->getNumSubItems(), 0);
  util::cd::setCDDBServer({});
}

}  // namespace
}  // namespace test
}  // namespace orv
