// CD items from disc images: named from a cached album or as an unknown disc with its id, one
// item per audio track that opens that track, data tracks anywhere on the disc.

#include "TreeFixture.h"
#include "orv/base/Text.h"
#include "orv/data/Copy.h"
#include "orv/util/cd/CD.h"
#include "orv/util/cd/CDDB.h"
#include "orv/widget/tree/CD.h"
#include "support/audio/CddbTestServer.h"
#include "support/audio/DiscImages.h"

namespace orv {
namespace test {
namespace {

using util::cd::CDReader;

class CDNodeTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    // A database that hangs up at once: every lookup fails quickly.
    server_ = std::make_unique<CddbTestServer>([](Session&) {});
    util::cd::CDDBServer server;
    server.host = "127.0.0.1";
    server.port = server_->port();
    util::cd::setCDDBServer(server);
  }

  void TearDown() override {
    TreeTest::TearDown();
    util::cd::setDiscImages({});
    server_.reset();
    util::cd::setCDDBServer({});
  }

  static juce::String keyOf(const juce::File& cue) {
    return util::cd::getCDKey(CDReader::open(cue.getFullPathName()).get());
  }

  static VirtualFile cdFile(const juce::String& key) {
    VirtualFile file;
    file.set_type(VirtualFile::CD);
    file.set_volume_name(key.toStdString());
    return file;
  }

  // Inserts the discs, polls and waits for the CD item's listing on the "directory" thread.
  widget::tree::CD* insert(const juce::File& cue) {
    util::cd::setDiscImages({cue.getFullPathName()});
    if (!view_)
      showTree();
    if (!looper_)
      startDirectoryThread();
    EXPECT_TRUE(poll(1));
    auto* cd = dynamic_cast<widget::tree::CD*>(child(top(), 0));
    EXPECT_NE(cd, nullptr);
    if (cd) {
      EXPECT_TRUE(listed(cd));
    }
    return cd;
  }

  // The length in sectors of the audio track that a track item's file opens.
  static int sectorsOpened(const Node* track) {
    const auto& file = track->file();
    EXPECT_EQ(file.path_size(), 1);
    auto reader = util::cd::createCDTrackReader(juce::String(file.volume_name()),
                                                std::stoi(file.path(0)) - 1);
    return reader ? int(reader->lengthInSamples / CDReader::SAMPLES_PER_FRAME) : -1;
  }

  std::unique_ptr<CddbTestServer> server_;
};

TEST_F(CDNodeTest, AnUnknownDiscShowsItsIdAndNumberedTracks) {
  std::vector<DiscTrack> tracks;
  for (int t = 0; t < 12; ++t)
    tracks.push_back({true, 20 + t});
  const auto cue = makeDisc("twelve", tracks);
  const juce::String key = keyOf(cue);
  auto* cd = insert(cue);
  ASSERT_NE(cd, nullptr);

  EXPECT_EQ(cd->name(), "Unknown CD: ID = 0x" + key.upToFirstOccurrenceOf("-", false, false));
  EXPECT_EQ(cd->file().volume_name(), key.toStdString());
  EXPECT_EQ(cd->file().cd_name(), cue.getFullPathName().toStdString());
  EXPECT_TRUE(cd->isOpen()) << "a listed CD opens by itself";
  ASSERT_EQ(cd->getNumSubItems(), 12);
  for (int k = 1; k <= 12; ++k) {
    EXPECT_EQ(child(cd, k - 1)->name(), juce::String(k));
    EXPECT_EQ(sectorsOpened(child(cd, k - 1)), 19 + k);
  }
  EXPECT_GE(server_->connections(), 1) << "the database was asked";

  // A click on a track goes up to the root.
  FileRecorder clicked;
  root()->addListener(&clicked);
  window_->click(componentOf(child(cd, 2)), {5, 10});
  ASSERT_EQ(clicked.files.size(), 1u);
  EXPECT_EQ(clicked.files[0].path(0), "3");

  // Ejected, it goes at the next poll.
  util::cd::setDiscImages({});
  EXPECT_TRUE(poll(0));
}

TEST_F(CDNodeTest, ACachedAlbumNamesTheTracksAndTheCD) {
  const auto cue = makeDisc("album", {{true, 20}, {true, 21}, {true, 22}});
  music::Album album;
  album.mutable_album()->set_album_title("Night Drive");
  album.mutable_album()->set_artist("The Band");
  album.add_track()->set_track_title("One");
  auto* two = album.add_track();
  two->set_track_title("Two");
  two->set_artist("Guest");
  album.add_track()->set_track_title("Drei \xc3\xa4");
  ASSERT_TRUE(copy::copy(album, util::cd::getAlbumCacheFile(cdFile(keyOf(cue)))));

  auto* cd = insert(cue);
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(cd->name(), "Night Drive / The Band");
  const juce::StringArray expected{"One", "Guest / Two", toJuce("Drei \xc3\xa4")};
  EXPECT_EQ(names(cd), expected);
  EXPECT_EQ(server_->connections(), 0) << "the cache answered";
}

TEST_F(CDNodeTest, WithADataTrackEachNameMatchesTheTrackItOpens) {
  // The album has an entry per track of the disc, the data track's too; each audio track's
  // entry names it after its length, so that a name tells which track it belongs to.
  const struct {
    const char* what;
    std::vector<DiscTrack> tracks;
  } cases[] = {
      {"data first", {{false, 30}, {true, 21}, {true, 22}, {true, 23}}},
      {"data last", {{true, 21}, {true, 22}, {true, 23}, {false, 30}}},
      {"data between", {{true, 21}, {false, 30}, {true, 23}}},
  };
  int disc = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto cue = makeDisc("mixed" + juce::String(disc++), c.tracks);
    music::Album album;
    album.mutable_album()->set_album_title("Mixed");
    for (const auto& t : c.tracks)
      album.add_track()->set_track_title(t.audio ? "T" + std::to_string(t.sectors) : "DATA");
    ASSERT_TRUE(copy::copy(album, util::cd::getAlbumCacheFile(cdFile(keyOf(cue)))));

    auto* cd = insert(cue);
    ASSERT_NE(cd, nullptr);
    ASSERT_EQ(cd->getNumSubItems(), int(c.tracks.size()) - 1);
    for (int i = 0; i < cd->getNumSubItems(); ++i) {
      const Node* track = child(cd, i);
      EXPECT_EQ(track->name(), "T" + juce::String(sectorsOpened(track))) << i;
    }

    util::cd::setDiscImages({});
    ASSERT_TRUE(poll(0));
  }

  // Unknown to the database, only the audio tracks are numbered.
  const auto cue = makeDisc("unknown-mixed", {{false, 30}, {true, 21}, {true, 22}});
  auto* cd = insert(cue);
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(names(cd), juce::StringArray({"1", "2"}));
  EXPECT_EQ(sectorsOpened(child(cd, 0)), 21);
}

}  // namespace
}  // namespace test
}  // namespace orv
