// The CD database client against a scripted CDDB server on 127.0.0.1: the command lines it
// sends, replies cut anywhere, matches and duplicates, titles, the album cache, failures of the
// server, and the bounds that a misbehaving server meets.

#include <cddb/cddb.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "Harness.h"
#include "orv/base/Text.h"
#include "orv/data/Copy.h"
#include "orv/util/cd/CDDB.h"
#include "orv/util/cd/CDReader.h"
#include "orv/util/file/VirtualFile.h"
#include "support/TextRecord.h"
#include "support/audio/CddbTestServer.h"

namespace {

using orv::music::Album;
using orv::test::CddbTestServer;
using orv::test::LogCapture;
using orv::test::Pieces;
using orv::test::Session;
using orv::util::cd::CDDBServer;
using orv::util::cd::getCachedAlbum;
using orv::util::file::VirtualFile;

// Two tracks of ten seconds: "2 150 900 22" to the server, disc id 05001402.
const juce::Array<int> OFFSETS = {0, 441000, 882000};

// The three command strings serve both as keys of the scripted replies and as the expected
// commands, so a change in what the client sends has to be made here letter for letter.
const char* const HELLO = "cddb hello anonymous localhost itunes 10.5.1";
// Worked from OFFSETS at 588 samples a frame and 75 frames a second: 441000 / 588 + 150 = 900 is
// the second track's start, and (882000 / 588 + 150) / 75 = 22 is the length in seconds.
const char* const DISCID = "discid 2 150 900 22";
// The id packs the digit sum of the start seconds (2, and 1 + 2 for second 12, make 05), the
// playing time of 22 - 2 = 20 seconds (0014) and the track count (02).
const char* const QUERY = "cddb query 05001402 2 150 900 22";

// Sent as it stands, so it carries its own line end; it stays CR LF even in the tests that vary
// the line ends of the other replies.
const std::string GREETING = "201 test CDDBP server v1.5PL0 ready at Mon Dec 15 06:00:00 2025\r\n";

// Lines joined with `ending` after each.
std::string lines(const std::vector<std::string>& list, const std::string& ending = "\r\n") {
  std::string text;
  for (const auto& line : list)
    text += line + ending;
  return text;
}

// The replies up to the query, with each line ended by `ending`.
std::map<std::string, std::string> handshake(const std::string& ending = "\r\n") {
  // Tests add their query and read replies to this map, or overwrite one of these to make a step
  // fail.
  return {{HELLO, "200 Hello and welcome anonymous@localhost running itunes 10.5.1." + ending},
          {"proto 6", "201 OK, CDDB protocol level now: 6" + ending},
          {DISCID, "200 Disc ID is 05001402" + ending}};
}

// Wraps the body in the 210 status line and the lone "." that ends a multi-line reply. The body is
// taken by value because both are inserted into it. The id in the status line is fixed; the
// category is the caller's.
std::string entry(const std::string& category, std::vector<std::string> body,
                  const std::string& ending = "\r\n") {
  body.insert(body.begin(),
              "210 " + category + " 05001402 CD database entry follows (until terminating `.')");
  body.push_back(".");
  return lines(body, ending);
}

// Besides plain fields this holds what a reader has to cope with: comments, an empty line, titles
// continued under a repeated key ("Ágætis " + "byrjun"), titles for tracks 2 and 99 on a disc
// whose tracks are 0 and 1, a line without "=" and an unknown key.
const std::vector<std::string> ROCK_ENTRY = {
    "# xmcd",
    "#",
    "# Track frame offsets:",
    "#        150",
    "",
    "DISCID=05001402",
    "DTITLE=Sigur Rós / Ágætis ",
    "DTITLE=byrjun",
    "DYEAR=1999",
    "DGENRE=Jazz",
    "TTITLE0=Svefn-g-englar",
    "TTITLE1=Starálfur",
    "TTITLE1= (edit)",
    "TTITLE2=not on this disc",
    "TTITLE99=not on this disc either",
    "EXTD=",
    "EXTT0=notes",
    "PLAYORDER=",
    "garbage",
    "FOO=bar",
};

// What ROCK_ENTRY must come to. The genre is DGENRE's "Jazz", although the entry is read from the
// category "rock", and the surplus track titles leave no trace.
const char* const ROCK_ALBUM = R"pb(
  album {
    discid: "05001402"
    year: "1999"
    genre: "Jazz"
    album_title: "Ágætis byrjun"
    artist: "Sigur Rós"
  }
  track { track_title: "Svefn-g-englar" }
  track { track_title: "Starálfur (edit)" })pb";

// Parses text format, so the expected records can be written as readable literals.
Album album(const std::string& text) { return orv::test::textRecord<Album>(text); }

using orv::test::textOf;

// Prints both records when they differ. The arguments are expanded again in that message, so a
// lookup written directly as an argument runs a second time after a mismatch.
#define EXPECT_RECORD_EQ(a, b)                                                                   \
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(a, b)) << textOf(a) << "\nvs\n" \
                                                                        << textOf(b)

// Searching backwards from position 0 can match nowhere but at the start, which makes this rfind a
// prefix test that doesn't scan the rest of the string.
bool anyStartsWith(const std::vector<std::string>& list, const std::string& prefix) {
  for (const auto& s : list)
    if (s.rfind(prefix, 0) == 0)
      return true;
  return false;
}

int countStartingWith(const std::vector<std::string>& list, const std::string& prefix) {
  int n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const auto& s : list)
    n += s.rfind(prefix, 0) == 0;
  return n;
}

// Gives the tests a CD with a known identity, settings that point at the scripted server, and a
// lookup run as the program runs it.
class CddbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Type and volume name come first because the shadow directory is worked out from cd_.
    // Deleting it keeps an album stored by an earlier test from answering a lookup that is meant
    // to reach the server.
    cd_.set_type(VirtualFile::CD);
    cd_.set_volume_name("5001402-35D540");
    orv::util::file::getShadowDirectory(cd_).deleteRecursively();
  }

  // Returns the settings by value, so a test can tighten one limit on its own copy before the
  // lookup.
  CDDBServer serverAt(const CddbTestServer& s) const {
    CDDBServer server;
    server.host = "127.0.0.1";
    server.port = s.port();
    server.connectTimeoutMs = 1000;
    // As long as the program waits: on a busy machine the server's thread can be held back
    // for longer than a short wait. Tests of the time-outs set their own.
    server.readTimeoutMs = 3000;
    server.totalTimeoutMs = 30000;
    return server;
  }

  // A lookup off the message thread, as the program makes it.
  Album lookUp(const CDDBServer& server) const {
    // The launch policy forces a new thread; without it the call could run deferred inside get(),
    // on the message thread, where getCachedAlbum reads just the cache. Waiting in get() also
    // keeps the captured references alive.
    return std::async(std::launch::async, [&] { return getCachedAlbum(cd_, OFFSETS, server); })
        .get();
  }

  juce::File cacheFile() const { return orv::util::cd::getAlbumCacheFile(cd_); }

  // The error the lookup logged, without its prefix; empty when there was none.
  static std::string lookupError(const LogCapture& log) {
    // Returns the first error with this prefix and passes over others, such as those logged for
    // bad lines in an entry, which don't end a lookup.
    const std::string prefix = "freedb gave us an error: ";
    for (const auto& m : log.messages(google::GLOG_ERROR))
      if (m.rfind(prefix, 0) == 0)
        return m.substr(prefix.size());
    return "";
  }

  VirtualFile cd_;
};

TEST_F(CddbTest, LookupSendsTheProtocolsCommandsAndCachesTheFirstAlbum) {
  auto replies = handshake();
  // Code 211 announces a list, one match to a line, closed by a "." line; the client takes
  // category and id from each match to build its read commands.
  replies[QUERY] = lines({"211 Found inexact matches, list follows (until terminating `.')",
                          "rock 05001402 Sigur Rós / Ágætis byrjun",
                          "misc 05001402 Someone Else / Another Album", "."});
  replies["cddb read rock 05001402"] = entry("rock", ROCK_ENTRY);
  replies["cddb read misc 05001402"] =
      entry("misc", {"DTITLE=Someone Else / Another Album", "TTITLE0=One", "TTITLE1=Two"});
  CddbTestServer server(CddbTestServer::answering(GREETING, replies));

  LogCapture log;
  const auto result = lookUp(serverAt(server));
  EXPECT_RECORD_EQ(result, album(ROCK_ALBUM));
  // The whole conversation is compared, in order: both matches are read, although just the first
  // album is returned and cached.
  EXPECT_EQ(server.commands(),
            (std::vector<std::string>{HELLO, "proto 6", DISCID, QUERY, "cddb read rock 05001402",
                                      "cddb read misc 05001402"}));
  EXPECT_EQ(lookupError(log), "");
  // A malformed line and an unknown key are logged and skipped; the album above is complete in
  // spite of them.
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "Couldn't find = in line garbage"));
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "Unknown key FOO 'bar'"));

  Album cached;
  // Reads the cache file back into a record; the ASSERT stops the test here if there is no file to
  // compare.
  ASSERT_TRUE(orv::copy::copy(cacheFile(), &cached));
  EXPECT_RECORD_EQ(cached, album(ROCK_ALBUM));
}

TEST_F(CddbTest, RepliesCutAnywhereGiveTheSameAlbum) {
  // A bare CR has to end a line by itself: the server sends nothing more until the next command,
  // so a client waiting for an LF would run into its time-out.
  for (const std::string ending : {"\r\n", "\n", "\r"}) {
    for (Pieces pieces : {Pieces::WHOLE, Pieces::EVERY_BYTE, Pieces::BETWEEN_CR_AND_LF,
                          Pieces::INSIDE_UTF8_CHARACTERS, Pieces::RANDOM}) {
      // Names the failing pass by numbers, since line ends don't print: size 2 starting 13 is CR
      // LF, size 1 starting 10 is LF, size 1 starting 13 is CR.
      SCOPED_TRACE("pieces " + std::to_string(int(pieces)) + ", line end of " +
                   std::to_string(ending.size()) + " starting " + std::to_string(int(ending[0])));
      // Without this the first pass's cached album would answer the remaining passes and the
      // server would not be asked.
      cacheFile().deleteFile();
      auto replies = handshake(ending);
      replies[QUERY] = "200 rock 05001402 Sigur Rós / Ágætis byrjun" + ending;
      replies["cddb read rock 05001402"] = entry("rock", ROCK_ENTRY, ending);
      CddbTestServer server(CddbTestServer::answering(GREETING, replies, pieces));

      LogCapture log;
      EXPECT_RECORD_EQ(lookUp(serverAt(server)), album(ROCK_ALBUM));
      EXPECT_EQ(lookupError(log), "");
    }
  }
}

TEST_F(CddbTest, NoMatchGivesAnEmptyAlbumAndNoCache) {
  auto replies = handshake();
  // Code 202 is a normal answer and not a failure: nothing is logged as an error, and since no
  // file is stored a later lookup can ask again.
  replies[QUERY] = "202 No match for disc ID 05001402.\r\n";
  CddbTestServer server(CddbTestServer::answering(GREETING, replies));

  LogCapture log;
  EXPECT_RECORD_EQ(lookUp(serverAt(server)), Album());
  EXPECT_FALSE(anyStartsWith(server.commands(), "cddb read"));
  EXPECT_FALSE(cacheFile().exists());
  EXPECT_TRUE(log.messages(google::GLOG_ERROR).empty());
}

TEST_F(CddbTest, SingleExactMatchGivesItsAlbum) {
  auto replies = handshake();
  // With code 200 the match stands on the status line itself, with no list and no closing ".".
  replies[QUERY] = "200 rock 05001402 Sigur Rós / Ágætis byrjun\r\n";
  replies["cddb read rock 05001402"] = entry("rock", ROCK_ENTRY);
  CddbTestServer server(CddbTestServer::answering(GREETING, replies));

  EXPECT_RECORD_EQ(lookUp(serverAt(server)), album(ROCK_ALBUM));
  EXPECT_EQ(server.commands().back(), "cddb read rock 05001402");
  Album cached;
  EXPECT_TRUE(orv::copy::copy(cacheFile(), &cached));
  EXPECT_RECORD_EQ(cached, album(ROCK_ALBUM));
}

// The jazz entry equals the rock one once case, outer spaces and trailing bracketed notes are
// dropped, so it goes. The misc entry has the same artist and album but another second track, so
// it stays.
TEST_F(CddbTest, NearDuplicatesAreKeptOnce) {
  auto replies = handshake();
  replies[QUERY] = lines({"210 Found exact matches, list follows (until terminating `.')",
                          "rock 05001402 Miles Davis / Kind of Blue",
                          "jazz 05001402 MILES DAVIS / Kind Of Blue (Remastered)",
                          "misc 05001402 Miles Davis / Kind of Blue", "."});
  replies["cddb read rock 05001402"] =
      entry("rock",
            {"DTITLE=Miles Davis / Kind of Blue", "TTITLE0=So What", "TTITLE1=Freddie Freeloader"});
  replies["cddb read jazz 05001402"] =
      entry("jazz", {"DTITLE=  MILES DAVIS [1959] / Kind Of Blue (Remastered)",
                     "TTITLE0=so what [take 2]", "TTITLE1= Freddie Freeloader "});
  replies["cddb read misc 05001402"] = entry(
      "misc", {"DTITLE=Miles Davis / Kind of Blue", "TTITLE0=So What", "TTITLE1=Blue in Green"});
  CddbTestServer server(CddbTestServer::answering(GREETING, replies));

  // Calls the lookup below the cache, which returns the whole list of kept albums where
  // getCachedAlbum gives one.
  const auto kept = orv::util::cd::lookUpAlbums(OFFSETS, serverAt(server));
  ASSERT_EQ(kept.album_size(), 2);
  EXPECT_EQ(kept.album(0).track(1).track_title(), "Freddie Freeloader");
  EXPECT_EQ(kept.album(1).track(1).track_title(), "Blue in Green");
  // Three reads for two kept albums: track titles are known only from the entries, so duplicates
  // can't be dropped before reading.
  EXPECT_EQ(countStartingWith(server.commands(), "cddb read"), 3);
}

TEST_F(CddbTest, DiscTitleSplitsIntoArtistAndAlbum) {
  struct Case {
    std::vector<std::string> dtitle;
    const char* expected;
  };
  // The split is at the first " / " with its spaces, after continued lines are joined: "A / B / C"
  // gives "A" and "B / C", while the slash in "AC/DC" doesn't count. With nothing after the
  // separator the whole text stays the album title.
  const std::vector<Case> cases = {
      {{"DTITLE=Miles Davis / Kind of Blue"},
       R"(artist: "Miles Davis" album_title: "Kind of Blue")"},
      {{"DTITLE=Kind of Blue"}, R"(album_title: "Kind of Blue")"},
      {{"DTITLE=Miles Davis / "}, R"(album_title: "Miles Davis / ")"},
      {{"DTITLE=Miles Davis / Kind", "DTITLE= of Blue"},
       R"(artist: "Miles Davis" album_title: "Kind of Blue")"},
      {{"DTITLE=A / B / C"}, R"(artist: "A" album_title: "B / C")"},
      {{"DTITLE=AC/DC / Back in Black"}, R"(artist: "AC/DC" album_title: "Back in Black")"},
      {{"DTITLE="}, R"(album_title: "")"},
  };
  for (const auto& c : cases) {
    auto replies = handshake();
    // The title on the match line differs on purpose: the album's names must come from the entry.
    replies[QUERY] = "200 rock 05001402 whatever\r\n";
    replies["cddb read rock 05001402"] = entry("rock", c.dtitle);
    CddbTestServer server(CddbTestServer::answering(GREETING, replies));
    const auto kept = orv::util::cd::lookUpAlbums(OFFSETS, serverAt(server));
    ASSERT_EQ(kept.album_size(), 1) << c.dtitle[0];
    orv::music::Metadata expected;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.expected, &expected));
    EXPECT_RECORD_EQ(kept.album(0).album(), expected);
    // These entries name no tracks, so the count of two comes from OFFSETS.
    EXPECT_EQ(kept.album(0).track_size(), 2);
  }
}

TEST_F(CddbTest, FailingServersEndTheLookupWithALoggedError) {
  // The three helpers each spoil one stage of an otherwise good conversation: the read, the
  // greeting, or the reply to a chosen command.
  const auto withRead = [](const std::string& readReply) {
    auto replies = handshake();
    replies[QUERY] = "200 rock 05001402 Sigur Rós / Ágætis byrjun\r\n";
    replies["cddb read rock 05001402"] = readReply;
    return CddbTestServer::answering(GREETING, replies);
  };
  const auto withGreeting = [](const std::string& greeting) {
    return CddbTestServer::answering(greeting, handshake());
  };
  const auto withReply = [](const std::string& command, const std::string& reply) {
    auto replies = handshake();
    replies[command] = reply;
    return CddbTestServer::answering(GREETING, replies);
  };
  struct Case {
    const char* what;
    CddbTestServer::Script script;
    std::string error;
    // Cases that get an answer or a closed connection leave this at 3000; the silent case shortens
    // it, because it has to wait the time out in full.
    int readTimeoutMs = 3000;
  };
  // The wording follows the status code: 5xx gives "CDDB Error", 4xx "unexpected response", and a
  // 2xx that is neither 20x nor 21x "unexpected continuation". The wait error 0 is JUCE's result
  // for a wait that timed out, as against -1 for a failed read.
  const std::vector<Case> cases = {
      {"silent",
       [](Session& s) {
         // Holds the connection open without a byte until the server is stopped, so that the
         // client meets a time-out and not a closed socket.
         while (!s.stopping())
           juce::Thread::sleep(10);
       },
       "Socket wait error 0", 300},
      {"closes at once", [](Session& s) { s.socket()->close(); }, "Socket read error -1"},
      {"4xx to a read", withRead("401 rock 05001402 No such CD entry in database.\r\n"),
       "unexpected response: 401 rock 05001402 No such CD entry in database."},
      {"5xx to a read", withRead("503 Internal server error.\r\n"),
       "CDDB Error: 503 Internal server error."},
      {"2xx neither 20x nor 21x", withRead("230 Goodbye.\r\n"),
       "unexpected continuation: 230 Goodbye."},
      {"refused greeting", withGreeting("432 No connections allowed: permission denied.\r\n"),
       "unexpected response: 432 No connections allowed: permission denied."},
      {"empty status line", withGreeting("\r\n201 ready\r\n"), "unexpected response: "},
      {"refused protocol level", withReply("proto 6", "501 Illegal protocol level.\r\n"),
       "CDDB Error: 501 Illegal protocol level."},
      {"discid of two lines", withReply(DISCID, "200 Disc ID is 05001402\r\n200 more\r\n"),
       "No diskid 200 Disc ID is 05001402, 200 more discid 2 150 900 22"},
      {"discid of another form", withReply(DISCID, "200 Disc id 05001402\r\n"),
       "Unexpected response 200 Disc id 05001402"},
  };
  for (const auto& c : cases) {
    cacheFile().deleteFile();
    CddbTestServer server(c.script);
    auto settings = serverAt(server);
    settings.readTimeoutMs = c.readTimeoutMs;
    LogCapture log;
    EXPECT_RECORD_EQ(lookUp(settings), Album()) << c.what;
    EXPECT_EQ(lookupError(log), c.error) << c.what;
    // A failure must leave no cache file, or the empty album would be taken for the answer from
    // then on.
    EXPECT_FALSE(cacheFile().exists()) << c.what;
  }
}

TEST_F(CddbTest, ServerTokensAreCheckedBeforeTheyGoBackIntoCommands) {
  // A null match means that the lookup has to stop at the disc id reply, before a query is sent;
  // otherwise it has to stop at the match line, before a read.
  struct Case {
    const char* discIdReply;
    const char* match;
    std::string error;
  };
  // The bad values hold a space, a quote, a semicolon, a path or a letter that isn't hexadecimal,
  // or lack the id. Copied into a command line, "05001402 quit" would add a word to it.
  const std::vector<Case> cases = {
      {"200 Disc ID is 05001402 quit", nullptr, "Unexpected response 200 Disc ID is 05001402 quit"},
      {"200 Disc ID is ../../x", nullptr, "Unexpected response 200 Disc ID is ../../x"},
      {"200 Disc ID is 05001402", "\"rock quit\" 05001402 Title",
       "Bad CD data line \"rock quit\" 05001402 Title"},
      {"200 Disc ID is 05001402", "rock;quit 05001402 Title",
       "Bad CD data line rock;quit 05001402 Title"},
      {"200 Disc ID is 05001402", "rock 0500140Z Title", "Bad CD data line rock 0500140Z Title"},
      {"200 Disc ID is 05001402", "rock", "Bad CD data line rock"},
  };
  for (const auto& c : cases) {
    auto replies = handshake();
    replies[DISCID] = std::string(c.discIdReply) + "\r\n";
    if (c.match)
      replies[QUERY] = lines({"211 close matches", c.match, "."});
    CddbTestServer server(CddbTestServer::answering(GREETING, replies));
    LogCapture log;
    lookUp(serverAt(server));
    EXPECT_EQ(lookupError(log), c.error);
    // Checks the command that would have carried the refused value, not just the error.
    EXPECT_FALSE(anyStartsWith(server.commands(), c.match ? "cddb read" : "cddb query")) << c.error;
  }
}

TEST_F(CddbTest, AServerCantMakeALookupRunOnOrGrowWithoutBound) {
  // Answers the handshake, then sends `first` and `text` over and over until the client stops
  // reading.
  const auto endless = [](const std::string& first, const std::string& text, int pauseMs) {
    // Copies the texts and the pause, because the script runs after endless() has returned and its
    // reference parameters are gone.
    return [=](Session& s) {
      const auto replies = handshake();
      s.send(GREETING);
      std::string line;
      // Known handshake commands get their normal reply; the first line not in the map, here the
      // query, starts the flood.
      while (s.readLine(&line)) {
        const auto reply = replies.find(line);
        if (reply != replies.end()) {
          s.send(reply->second);
          continue;
        }
        s.send(first);
        // A send fails once the client has closed the connection, which ends the loop, as does
        // stopping the server.
        while (!s.stopping() && s.send(text))
          juce::Thread::sleep(pauseMs);
        return;
      }
    };
  };
  struct Case {
    const char* what;
    CddbTestServer::Script script;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"trickles a status line", endless("2", "0", 20), "Lookup took longer than 1000 ms"},
      {"never ends its match list", endless("211 matches\r\n", "rock 05001402 Title\r\n", 0),
       "Reply longer than 8192 bytes"},
      {"never ends a line", endless("211 matches\r\nrock 05001402 ", "x", 0),
       "Line longer than 512 bytes"},
  };
  for (const auto& c : cases) {
    CddbTestServer server(c.script);
    auto settings = serverAt(server);
    // Low limits make each case end quickly and let the expected errors name exact numbers.
    settings.totalTimeoutMs = 1000;
    settings.maxReplyBytes = 8192;
    settings.maxLineBytes = 512;
    LogCapture log;
    EXPECT_RECORD_EQ(lookUp(settings), Album()) << c.what;
    EXPECT_EQ(lookupError(log), c.error) << c.what;
  }
}

TEST_F(CddbTest, OnlyTheFirstMatchesAreRead) {
  auto replies = handshake();
  std::vector<std::string> query = {"211 Found inexact matches"};
  // The matches differ in title alone, so they lead to the same read command and one scripted
  // entry answers them all.
  for (int i = 0; i < 12; ++i)
    query.push_back("rock 05001402 Title " + std::to_string(i));
  query.push_back(".");
  replies[QUERY] = lines(query);
  replies["cddb read rock 05001402"] = entry("rock", ROCK_ENTRY);
  CddbTestServer server(CddbTestServer::answering(GREETING, replies));
  auto settings = serverAt(server);
  settings.maxMatches = 3;

  LogCapture log;
  EXPECT_RECORD_EQ(lookUp(settings), album(ROCK_ALBUM));
  // The limit holds for the reads, not for the list: the query's twelve matches are still taken in
  // and counted in the warning.
  EXPECT_EQ(countStartingWith(server.commands(), "cddb read"), 3);
  EXPECT_TRUE(log.contains(google::GLOG_WARNING, "Reading only the first 3 of 12 CDDB matches"));
}

TEST_F(CddbTest, WritingToAServerThatHasGoneRaisesNoSignal) {
  CddbTestServer server([](Session& s) {
    s.send(GREETING);
    // Gives the greeting time to arrive, since a reset can discard data the client hasn't read
    // yet.
    juce::Thread::sleep(50);
    s.reset();
  });
  juce::StreamingSocket socket;
  ASSERT_TRUE(socket.connect("127.0.0.1", server.port(), 1000));
  orv::util::cd::Connection connection(&socket, serverAt(server));
  // The client strips the line end, so it is put back for the comparison.
  EXPECT_EQ(connection.readCDDBResponse()[0].toStdString() + "\r\n", GREETING);
  // Waits well past the server's 50 ms, so the reset has arrived before the first write.
  juce::Thread::sleep(300);
  // One write isn't enough: the first can report the reset itself, and it is a later write to the
  // broken connection that raises SIGPIPE, which by default would end the test process. Each must
  // come back as an exception.
  for (int i = 0; i < 3; ++i)
    EXPECT_THROW(connection.makeCDDBRequest(HELLO), orv::util::cd::Exception);
}

TEST_F(CddbTest, CacheFileMeansNoConnection) {
  const auto stored = album(R"(album { album_title: "Cached" } track { track_title: "One" })");
  ASSERT_TRUE(orv::copy::copy(stored, cacheFile()));
  CddbTestServer server(CddbTestServer::answering(GREETING, handshake()));

  // The album is asked for on a worker thread and then on the message thread; both have to be
  // served from the file.
  EXPECT_RECORD_EQ(lookUp(serverAt(server)), stored);
  EXPECT_RECORD_EQ(getCachedAlbum(cd_, OFFSETS, serverAt(server)), stored);
  // A track of the disc shares the disc's cache.
  auto track = cd_;
  track.add_path("2");
  EXPECT_RECORD_EQ(getCachedAlbum(track, OFFSETS, serverAt(server)), stored);
  // Leaves time for a stray connection to be accepted and counted; checking at once could miss it.
  juce::Thread::sleep(50);
  EXPECT_EQ(server.connections(), 0);
}

TEST_F(CddbTest, TheMessageThreadReadsOnlyTheCacheAndALookupThreadAsksTheServer) {
  auto replies = handshake();
  replies[QUERY] = "200 rock 05001402 Sigur Rós / Ágætis byrjun\r\n";
  replies["cddb read rock 05001402"] = entry("rock", ROCK_ENTRY);
  CddbTestServer server(CddbTestServer::answering(GREETING, replies));

  // The test body runs on the message thread, so this direct call must return an empty album
  // without connecting, even though the server has the answer.
  EXPECT_RECORD_EQ(getCachedAlbum(cd_, OFFSETS, serverAt(server)), Album());
  juce::Thread::sleep(50);
  EXPECT_EQ(server.connections(), 0);

  std::atomic<bool> done{false};
  // Starts out true so that the check below passes only if the callback has really stored false.
  std::atomic<bool> onMessageThread{true};
  Album found;
  // Declared after the variables its callback writes to, so it is destroyed before them.
  orv::util::cd::AlbumLookup lookup(
      cd_, OFFSETS,
      [&](const Album& a) {
        found = a;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        // Set last: the atomic store makes the plain write to found visible to the test thread
        // once it has seen done.
        done = true;
      },
      serverAt(server));
  lookup.startThread();
  ASSERT_TRUE(orv::test::pumpUntil([&] { return done.load(); }));
  EXPECT_FALSE(onMessageThread);
  EXPECT_RECORD_EQ(found, album(ROCK_ALBUM));
  // The same call that gave an empty album above now finds the one the lookup thread cached.
  EXPECT_RECORD_EQ(getCachedAlbum(cd_, OFFSETS, serverAt(server)), album(ROCK_ALBUM));
}

TEST_F(CddbTest, DeletingALookupThreadEndsItsWait) {
  CddbTestServer server([](Session& s) {
    while (!s.stopping())
      juce::Thread::sleep(10);
  });
  auto settings = serverAt(server);
  // Far longer than the test should take, so the time-outs can't be what ends the wait.
  settings.readTimeoutMs = 60000;
  settings.totalTimeoutMs = 60000;
  std::atomic<bool> called{false};
  {
    orv::util::cd::AlbumLookup lookup(
        cd_, OFFSETS, [&](const Album&) { called = true; }, settings);
    lookup.startThread();
    // Makes sure the thread is connected, with a server that sends nothing, before the end of the
    // scope deletes it.
    ASSERT_TRUE(orv::test::pumpUntil([&] { return server.connections() == 1; }));
  }
  // A deleted lookup must not report, not even an empty album.
  EXPECT_FALSE(called);
}

TEST_F(CddbTest, UnreachableServer) {
  int port;
  {
    // Takes a free port and gives it up at the end of the scope, so the lookup gets a port number
    // with no listener behind it.
    CddbTestServer gone([](Session&) {});
    port = gone.port();
  }
  CDDBServer settings;
  settings.host = "127.0.0.1";
  settings.port = port;
  settings.connectTimeoutMs = 1000;
  LogCapture log;
  EXPECT_RECORD_EQ(lookUp(settings), Album());
  EXPECT_EQ(lookupError(log), "Couldn't open socket to 127.0.0.1:" + std::to_string(port));
}

// The freedb id of a table of contents in frames (track starts, then the lead-out, without the
// lead-in) as libcddb computes it.
juce::uint32 libcddbDiscId(const std::vector<int>& frames) {
  cddb_disc_t* disc = cddb_disc_new();
  // Stops before the last element, which is the lead-out and not a track; it goes into the length
  // instead. For {0, 750, 1500} the tracks start at 150 and 900 and the length is 1650 / 75 = 22
  // seconds.
  for (size_t i = 0; i + 1 < frames.size(); ++i) {
    cddb_track_t* track = cddb_track_new();
    cddb_track_set_frame_offset(track, frames[i] + 150);
    cddb_disc_add_track(disc, track);
  }
  cddb_disc_set_length(disc, static_cast<unsigned>((frames.back() + 150) / 75));
  EXPECT_NE(cddb_disc_calc_discid(disc), 0);
  const auto id = static_cast<juce::uint32>(cddb_disc_get_discid(disc));
  // Frees the tracks too, which belong to the disc once they are added.
  cddb_disc_destroy(disc);
  return id;
}

// The disc is asked for by its freedb id, as libcddb computes it, whatever the server answered
// to "discid"; the query names the same tracks as "discid" did. The CD key keeps the id of its
// own (the digit sum's low byte, the length from the first track's start).
TEST_F(CddbTest, TheQueryNamesTheDiscByItsFreedbId) {
  std::vector<int> forty;
  // Runs to 40 inclusive: forty track starts and the lead-out.
  for (int i = 0; i <= 40; ++i)
    forty.push_back(33 + 7387 * i);  // every track about 98 seconds; digit sum 661
  // The cases where the ids part matter most. With the start at frame 33 the key counts (60020 -
  // 33) / 75 = 799 seconds, the freedb id 802 - 2 = 800, from whole seconds. With forty tracks the
  // key keeps 661's low byte, 0x95, while the freedb id takes 661 modulo 255, 0x97.
  const struct {
    const char* name;
    std::vector<int> frames;
    juce::uint32 keyId;
  } cases[] = {
      {"two tracks from 00:02:00", {0, 750, 1500}, 0x05001402},
      {"from 00:02:00", {0, 15000, 32000, 51000, 70000}, 0x2403a504},
      {"the first track 33 frames later", {33, 20000, 40000, 60020}, 0x1f031f03},
      {"40 tracks", forty, 0x950f6328},
      {"audio tracks and a data track",
       {0, 18000, 36000, 54000, 72000, 101400, 130000},
       0x4106c506},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    juce::Array<int> offsets;
    // Turns CD frames into samples: 44100 / 75 = 588.
    for (int f : c.frames)
      offsets.add(f * 588);
    const juce::uint32 id = libcddbDiscId(c.frames);
    EXPECT_EQ(orv::util::cd::getFreedbDiscId(offsets), id);
    EXPECT_EQ(orv::util::cd::CDReader::computeCDDBId(offsets), c.keyId);

    // Matches commands by prefix, because the numbers after "discid" change with the case. The id
    // it answers is the same for every disc, so a client that copied it into the query would fail
    // in the cases after the first.
    CddbTestServer server([](Session& session) {
      session.send(GREETING);
      for (std::string line; session.readLine(&line);) {
        std::string reply = "500 Unrecognized command.\r\n";
        if (line.rfind("cddb hello ", 0) == 0 || line == "proto 6")
          reply = "201 OK\r\n";
        else if (line.rfind("discid ", 0) == 0)
          reply = "200 Disc ID is 05001402\r\n";
        else if (line.rfind("cddb query ", 0) == 0)
          reply = "202 No match found.\r\n";
        session.send(reply);
      }
    });
    LogCapture log;
    const auto found = std::async(std::launch::async, [&] {
                         return getCachedAlbum(cd_, offsets, serverAt(server));
                       }).get();
    EXPECT_RECORD_EQ(found, Album());
    EXPECT_EQ(lookupError(log), "");
    const auto commands = server.commands();
    // Must hold before the indexing below: hello, proto, discid, query. The 202 replies store no
    // album, so each case reaches the server without clearing the cache.
    ASSERT_EQ(commands.size(), 4u);
    const auto tracks = commands[2].substr(std::string("discid ").size());
    // Padded because the query carries eight digits; 0x05001402 would otherwise lose its leading
    // zero.
    const auto hex = juce::String::toHexString(juce::int64(id)).paddedLeft('0', 8).toStdString();
    EXPECT_EQ(commands[3], "cddb query " + hex + " " + tracks);
  }
}

TEST(CddbTitles, NormalizeAndSimilar) {
  struct Case {
    const char* title;
    const char* normalized;
  };
  // Only bracketed groups at the end are dropped, one after another, and just while something is
  // left before them: "[Untitled] (live)" keeps "[untitled]". Lower-casing touches ASCII letters
  // alone.
  const std::vector<Case> cases = {
      {"Kind of Blue", "kind of blue"},
      {"  Kind Of Blue \t", "kind of blue"},
      {"Kind of Blue (Remastered)", "kind of blue"},
      {"Kind of Blue [Legacy Edition] (Disc 1)", "kind of blue"},
      {"Kind of Blue (Disc 1) [Legacy]", "kind of blue"},
      {"(What's the Story) Morning Glory?", "(what's the story) morning glory?"},
      {"[Untitled] (live)", "[untitled]"},
      {"", ""},
      {"   ", ""},
      {"\xc3\x81g\xc3\xa6tis", "\xc3\x81g\xc3\xa6tis"},  // bytes beyond ASCII stay
  };
  for (const auto& c : cases)
    EXPECT_EQ(orv::util::cd::normalize(c.title), c.normalized) << c.title;
  EXPECT_TRUE(orv::util::cd::similar("Kind of Blue", "KIND OF BLUE (mono)"));
  // A trailing number isn't a bracketed note, so it makes another title.
  EXPECT_FALSE(orv::util::cd::similar("Kind of Blue", "Kind of Blue 2"));
}

TEST(CddbLines, LineEndsAndCharactersSplitBetweenReads) {
  struct Case {
    std::vector<std::string> pieces;
    std::vector<std::string> lines;  // UTF-8
  };
  // A CR ends the line at once, and an LF right after it belongs to it even in the next read:
  // "a\r" then "\nb\n" gives two lines, not three. Bytes are decoded by whole lines, so a
  // character split between reads comes out intact.
  const std::vector<Case> cases = {
      {{"a\r", "\nb\n"}, {"a", "b"}},
      {{"a\r\n", "\r", "\n"}, {"a", ""}},
      {{"a\r\r\n"}, {"a", ""}},
      {{"a\n\r"}, {"a", ""}},
      {{"a\rb", "c\n"}, {"a", "bc"}},
      {{"\n\n"}, {"", ""}},
      {{"\xc3", "\xa9t\xc3", "\xa9\r", "\n"}, {"\xc3\xa9t\xc3\xa9"}},
      {{"\xe6\x97", "\xa5\n"}, {"\xe6\x97\xa5"}},
      {{"caf\xe9\n"}, {"caf\xc3\xa9"}},  // not UTF-8: read as Latin-1
  };
  for (const auto& c : cases) {
    // A new buffer for each case, since it carries an unfinished line and a pending CR from one
    // append to the next.
    orv::util::cd::LineBuffer buffer(100);
    juce::StringArray lines;
    for (const auto& piece : c.pieces)
      buffer.append(piece.data(), piece.size(), &lines);
    juce::StringArray expected;
    for (const auto& line : c.lines)
      expected.add(orv::toJuce(line));
    EXPECT_EQ(lines, expected) << c.pieces[0];
  }

  // The limit counts the line without its end: "abcd" just fits in 4, and the unfinished "efghi"
  // throws without waiting for a line end.
  orv::util::cd::LineBuffer buffer(4);
  juce::StringArray lines;
  buffer.append("abcd\n", 5, &lines);
  EXPECT_THROW(buffer.append("efghi", 5, &lines), orv::util::cd::Exception);
}

}  // namespace
