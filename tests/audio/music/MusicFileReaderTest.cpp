// Opening tracks from real files (WAVs written here, MP3s from lame with ID3 tags put in front)
// and from a disc image, with a fresh record store for each test: the texts of every failure,
// the shortest track accepted, the track's Metadata record filled once from tags or from the
// CD's album, and an album that isn't cached being looked up off the message thread.

#include <arpa/inet.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Harness.h"
#include "orv/app/Directories.h"
#include "orv/base/Text.h"
#include "orv/data/Copy.h"
#include "orv/data/DataCenter.h"
#include "orv/data/DataUpdater.h"
#include "orv/data/Proto.h"
#include "orv/music/MusicFileReader.h"
#include "orv/util/MessageMaker.h"
#include "orv/util/cd/CD.h"
#include "orv/util/cd/CDDB.h"
#include "orv/util/file/VirtualFile.h"
#include "support/TextRecord.h"
#include "support/audio/CddbTestServer.h"
#include "support/audio/TestAudio.h"
#include "support/store/FreshStore.h"

namespace orv {
namespace music {
namespace {

using Bytes = std::string;
using util::file::VirtualFile;

// Expected CD track lengths are worked out in sectors and multiplied by this, so they follow the
// reader's own constants.
const int SECTOR_SAMPLES = util::cd::CDReader::SAMPLES_PER_FRAME;
const int SECTOR_BYTES = util::cd::CDReader::BYTES_PER_FRAME;

// Created on demand at each call, so callers can name or write files in it in any order; creating
// a directory that exists does no harm.
juce::File musicDirectory() {
  const auto dir = test::audioDirectory().getChildFile("music");
  dir.createDirectory();
  return dir;
}

VirtualFile virtualFile(const juce::File& file) { return util::file::toVirtualFile(file, true); }

// Writes a silent 16-bit mono file of exactly `samples` samples; 0 gives a valid WAV with a header
// and no sound. The header is completed when the writer is destroyed on return, so the caller gets
// a finished file.
juce::File writeWav(const juce::String& name, double rate, int samples) {
  const auto file = musicDirectory().getChildFile(name);
  // A juce::FileOutputStream on an existing file goes on at its end, so a leftover from an earlier
  // call or run has to go first. The table of openings below writes second.wav twice.
  file.deleteFile();
  juce::WavAudioFormat wav;
  // The writer takes over the stream and closes it when it is destroyed.
  std::unique_ptr<juce::AudioFormatWriter> writer(
      wav.createWriterFor(new juce::FileOutputStream(file), rate, 1, 16, {}, 0));
  EXPECT_NE(writer, nullptr);
  juce::AudioBuffer<float> silence(1, samples);
  silence.clear();
  EXPECT_TRUE(writer->writeFromAudioSampleBuffer(silence, 0, samples));
  return file;
}

juce::File writeBytes(const juce::String& name, const Bytes& bytes) {
  const auto file = musicDirectory().getChildFile(name);
  EXPECT_TRUE(file.replaceWithData(bytes.data(), bytes.size()));
  return file;
}

// ID3v2.3 text frames (Latin-1) and the tag around them; ID3v2.4 where the tag says so, whose
// frame sizes are synchsafe, which sizes below 128 are already.
Bytes text(const Bytes& id, const Bytes& value) {
  // The zero byte in front is the encoding, Latin-1, and counts towards the frame's size; the ten
  // bytes of the frame's header don't. For "TIT2" and "Blue" the body is 5 bytes, the size is
  // written as 00 00 00 05, big-endian, and the whole frame takes 4 + 4 + 2 + 5 = 15 bytes.
  const Bytes body = Bytes(1, '\0') + value;
  Bytes frame = id;
  for (int shift : {24, 16, 8, 0})
    frame += char((body.size() >> shift) & 0xff);
  return frame + Bytes(2, '\0') + body;
}

// `version` only changes the version byte of the tag; the frames are laid out the same for 3 and
// 4, which holds as long as each body stays below 128 bytes.
Bytes id3v2(const std::vector<Bytes>& frames, int version = 3) {
  Bytes body;
  for (const auto& f : frames)
    body += f;
  // Ten zero bytes of padding after the last frame, which the tag's size includes.
  body += Bytes(10, '\0');
  // Built from single characters because a string literal would end at its first zero byte.
  Bytes tag{'I', 'D', '3', char(version), '\0', '\0'};
  // The tag's size is synchsafe in both versions: seven bits to a byte, top bit clear, the
  // ten-byte header not counted. One 15-byte frame and the padding give 25, or 00 00 00 19; a size
  // of 200 would be 00 00 01 48, as 200 = 1 * 128 + 72.
  for (int shift : {21, 14, 7, 0})
    tag += char((body.size() >> shift) & 0x7f);
  return tag + body;
}

// The fixed block of 128 bytes that ends a file: 3 + 30 + 30 + 30 + 4 + 30 + 1. No value may be
// longer than its field, since the padding's length is an unsigned difference that would wrap
// around.
Bytes id3v1(const Bytes& title, const Bytes& artist) {
  const auto field = [](const Bytes& value, size_t width) {
    return value + Bytes(width - value.size(), '\0');
  };
  return "TAG" + field(title, 30) + field(artist, 30) + field("Kind", 30) + field("1959", 4) +
         field("", 30) + char(17);
}

// The length is part of the file name, so MP3s of different lengths don't overwrite each other.
Bytes mp3(double seconds) {
  juce::MemoryBlock block;
  EXPECT_TRUE(test::makeMp3("untagged-" + juce::String(seconds) + ".mp3", 44100, 2, seconds)
                  .loadFileAsData(block));
  return Bytes(static_cast<const char*>(block.getData()), block.getSize());
}

// Encoded once for the whole run and shared by the tests, which put tags before or after a copy of
// it. Two seconds at 44100 Hz are the 88200 samples expected of the untagged file.
const Bytes& longMp3() {
  static const Bytes bytes = mp3(2.0);
  return bytes;
}

// Half a second, 22050 samples: a decodable MP3 that is below the shortest length accepted.
const Bytes& shortMp3() {
  static const Bytes bytes = mp3(0.5);
  return bytes;
}

// One line with the fields that are set, in the order of their field numbers, which the expected
// texts have to follow. A file without a record and one with an empty record both give "", so
// tests that care about presence ask has_artist() as well.
std::string storedText(const VirtualFile& file) {
  return data::getProto<Metadata>(file).ShortDebugString();
}

Metadata metadata(const std::string& text) { return orv::test::textRecord<Metadata>(text); }

// Every test starts with an empty store in a clean application directory, with no CD images
// and with a CD database that refuses connections.
class MusicFileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetStore();
    util::cd::CDDBServer nowhere;
    nowhere.host = "127.0.0.1";
    nowhere.port = 1;
    util::cd::setCDDBServer(nowhere);
  }

  // Lookups are stopped first, while the disc images, the server setting and the record store they
  // may be using are still there.
  void TearDown() override {
    stopAlbumLookups();
    util::cd::setDiscImages({});
    util::cd::setCDDBServer({});
    data::deleteDC();
  }

  // No records and no files of them or of CD albums.
  static void resetStore() {
    // No lookup of an earlier test or case should store its album into the new store, so they are
    // stopped before it is made.
    stopAlbumLookups();
    orv::test::freshStore();
    // Follows freshStore() because getDC() has to give the new store: the registration belongs to
    // that one.
    data::getDC()->registrar()->registerInstance(Metadata::default_instance(), false,
                                                 data::AddressProto::FILE_SCOPE);
  }

  // Writes the record's file directly, without going through the store, under the message type's
  // name in the file's shadow directory. It has to be there before the track is opened. A failing
  // ASSERT leaves only this function, and the test goes on.
  static void storeEmptyRecordFile(const VirtualFile& file) {
    const auto path = util::file::getShadowDirectory(file).getChildFile(
        Metadata::default_instance().GetTypeName());
    ASSERT_TRUE(copy::copy(Metadata(), path));
  }
};

// {full} stands for the track's path as the user chose it, {last} for its file name.
juce::String expand(juce::String text, const juce::File& chosen, const VirtualFile& file) {
  // `file` needs at least one path element, as its last one is read without a check.
  return text.replace("{full}", chosen.getFullPathName())
      .replace("{last}", toJuce(file.path(file.path_size() - 1)));
}

// The limit is one second, not a number of samples: 44099 samples at 44100 Hz are too few, while
// 22050 at 22050 Hz are enough. A file that fails leaves a null reader together with a title and a
// text, and both are compared in full.
TEST_F(MusicFileReaderTest, FilesThatOpenAndTheTextsOfThoseThatDont) {
  const char* const couldntOpen =
      "Sorry, the program couldn't open your file {full}.\nEither it wasn't in the right format, "
      "it's corrupted, or the programmer made a mistake.";
  // The argument is "open, <name>, ", so two blanks follow the comma.
  const char* const tooSmall =
      "Sorry, the file you tried to open, {full},  has a length of less than one second.";
  const char* const notOrdinary =
      "Sorry, the program couldn't open your file {full}.\nIt is not an ordinary file but a named "
      "pipe, a device or a socket, which can't be played.";
  const char* const folder =
      "Sorry, the program couldn't open your file {full}.\nIt is not an ordinary file but a "
      "folder, which can't be played.";
  // Names the file twice, by its last path element and by its full path. The case "100%s.wav"
  // expects that name unchanged in both places, so a path must not be used as a format string.
  const char* const notFound =
      "Sorry, we couldn't find the file {last}.  Perhaps you deleted it, or perhaps it's on a "
      "drive that isn't currently mounted.\nThe full path was: {full}";
  // The WAVs and MP3s are written while this table is built. The other entries are only paths at
  // this point; the copy, the pipe and the links behind them are made below, before the first
  // opening.
  const struct {
    const char* what;
    juce::File file;
    juce::int64 length;  // 0 when no reader results
    const char* title;
    const char* details;
  } cases[] = {
      {"one second", writeWav("second.wav", 44100, 44100), 44100, "", ""},
      {"one sample short of a second", writeWav("short.wav", 44100, 44099), 0,
       "Your File Was Too Small.", tooSmall},
      {"one second at another rate", writeWav("second22.wav", 22050, 22050), 22050, "", ""},
      {"no samples", writeWav("empty.wav", 44100, 0), 0, "Your File Was Empty.",
       "Sorry, the file you tried to open, {full} has a length of zero."},
      {"an MP3", writeBytes("plain.mp3", longMp3()), 88200, "", ""},
      {"a short MP3", writeBytes("short.mp3", shortMp3()), 0, "Your File Was Too Small.", tooSmall},
      {"garbage", writeBytes("garbage.wav", Bytes(5000, '\x5a')), 0, "Couldn't Open Your File.",
       couldntOpen},
      {"an extension no format takes",
       writeWav("second.wav", 44100, 44100).getSiblingFile("second.xyz"), 0,
       "Couldn't Open Your File.", couldntOpen},
      {"a missing file", musicDirectory().getChildFile("missing.wav"), 0, "Can't Find File",
       notFound},
      {"a missing file whose name holds a placeholder", musicDirectory().getChildFile("100%s.wav"),
       0, "Can't Find File", notFound},
      {"a link to nothing", musicDirectory().getChildFile("dangling.wav"), 0, "Can't Find File",
       notFound},
      // Things that are there but don't play are never opened, so never waited for.
      {"a directory", musicDirectory(), 0, "Couldn't Open Your File.", folder},
      {"a named pipe", musicDirectory().getChildFile("pipe.wav"), 0, "Couldn't Open Your File.",
       notOrdinary},
      {"a device", juce::File("/dev/null"), 0, "Couldn't Open Your File.", notOrdinary},
      {"a link to a named pipe", musicDirectory().getChildFile("to pipe.wav"), 0,
       "Couldn't Open Your File.", notOrdinary},
  };
  // The copy holds the bytes of a playable WAV, so only its extension can be the reason it is
  // refused.
  ASSERT_TRUE(musicDirectory()
                  .getChildFile("second.wav")
                  .copyFileTo(musicDirectory().getChildFile("second.xyz")));
  const juce::File pipe = musicDirectory().getChildFile("pipe.wav");
  // mkfifo fails when the name is already taken, so pipe.wav must not exist when the test begins.
  ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
  ASSERT_TRUE(pipe.createSymbolicLink(musicDirectory().getChildFile("to pipe.wav"), true));
  // Nothing creates gone.wav, so this link leads nowhere, and it is reported like a missing file.
  ASSERT_TRUE(musicDirectory()
                  .getChildFile("gone.wav")
                  .createSymbolicLink(musicDirectory().getChildFile("dangling.wav"), true));

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = virtualFile(c.file);
    // Opening a pipe for reading normally blocks until someone opens it for writing, which nobody
    // does here. The unsigned difference stays right when the millisecond counter wraps: from
    // 0xfffffff0 to 0x10 it is 32.
    const juce::uint32 began = juce::Time::getMillisecondCounter();
    MusicFileReader opened(file);
    // Answered at once: nothing waits for a writer of a pipe or for a device.
    EXPECT_LT(juce::Time::getMillisecondCounter() - began, 2000u);
    auto& reader = opened.reader();
    if (c.length > 0) {
      ASSERT_NE(reader, nullptr);
      EXPECT_EQ(reader->lengthInSamples, c.length);
      continue;
    }
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(opened.errorTitle(), c.title);
    EXPECT_EQ(opened.errorDetails(), expand(c.details, c.file, file));
  }
}

// With a type and a volume name but no path there is nothing to open or to keep a record under.
// The same text serves as title, as details and as the line in the error log, and it quotes the
// file's own debug string.
TEST_F(MusicFileReaderTest, AFileWithoutPathTouchesNoRecord) {
  for (const auto type : {VirtualFile::MUSIC, VirtualFile::CD}) {
    VirtualFile file;
    file.set_type(type);
    file.set_volume_name("disc");
    const std::string text = "Can't create track for " + file.ShortDebugString() + ".";
    // Has to be in place before the opening, which is when the error is logged.
    test::LogCapture log;
    MusicFileReader opened(file);
    EXPECT_EQ(opened.reader(), nullptr);
    EXPECT_EQ(opened.errorTitle(), juce::String(text));
    EXPECT_EQ(opened.errorDetails(), juce::String(text));
    EXPECT_TRUE(log.contains(google::GLOG_ERROR, text));
    // Not even an empty record may be waiting to be stored.
    EXPECT_FALSE(data::getDC()->updater()->hasUpdates());
  }
}

TEST_F(MusicFileReaderTest, TagsFillTheRecordOfATrackThatHasNone) {
  // TPE1 wins over TPE2, "(17)" becomes the genre's name, TYER isn't read, and ID3v1 fills
  // nothing. Values within a v2.4 frame are separated by zero bytes and joined with "; ". The
  // explicit lengths are needed to get past those zeros: "Miles\0Bill" is 5 + 1 + 4 = 10. Length
  // 11 takes in the literal's own terminator too, and the two zeros at the end add no value.
  // "Jazz\0" and "17" are separate literals because "\017" would be one octal character.
  const struct {
    const char* what;
    Bytes before, audio, after;
    bool storedBefore;
    const char* stored;
  } cases[] = {
      {"every frame that is read",
       id3v2({text("TIT2", "Blue"), text("TPE1", "Miles"), text("TPE2", "Sextet"),
              text("TALB", "Kind"), text("TCON", "(17)"), text("TDRC", "1959"),
              text("TRCK", "3/12")}),
       longMp3(), "", false,
       R"(year: "1959" genre: "Rock" track_title: "Blue" album_title: "Kind" artist: "Miles" )"
       R"(track_number: "3/12")"},
      {"two values in each of several ID3v2.4 frames",
       id3v2({text("TPE1", Bytes("Miles\0Bill", 10)), text("TALB", Bytes("Kind\0Blue\0", 11)),
              text("TCON", Bytes("Jazz\0"
                                 "17",
                                 7)),
              text("TIT2", "Blue")},
             4),
       longMp3(), "", false,
       R"(genre: "Jazz; Rock" track_title: "Blue" album_title: "Kind; Blue" )"
       R"(artist: "Miles; Bill")"},
      {"the album artist stands in for the artist",
       id3v2({text("TIT2", "Blue"), text("TPE2", "Sextet")}), longMp3(), "", false,
       R"(track_title: "Blue" artist: "Sextet")"},
      {"no artist at all", id3v2({text("TIT2", "Blue"), text("TYER", "1959")}), longMp3(), "",
       false, R"(track_title: "Blue" artist: "")"},
      {"a genre that is a name", id3v2({text("TCON", "Jazz")}), longMp3(), "", false,
       R"(genre: "Jazz" artist: "")"},
      {"ID3v1 only", "", longMp3(), id3v1("Blue", "Miles"), false, ""},
      {"a track too short to open", id3v2({text("TIT2", "Blue")}), shortMp3(), "", false, ""},
      {"a stored record, even an empty one", id3v2({text("TIT2", "Blue")}), longMp3(), "", true,
       ""},
  };
  // The store isn't reset between these cases, so each needs a file name of its own; otherwise a
  // record filled by an earlier case would count as already stored.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = virtualFile(
        writeBytes("tagged" + juce::String(n++) + ".mp3", c.before + c.audio + c.after));
    if (c.storedBefore)
      storeEmptyRecordFile(file);
    MusicFileReader opened(file);
    EXPECT_EQ(storedText(file), c.stored);
    // Presence counts: an artist set to "" is not an unset one.
    EXPECT_EQ(data::getProto<Metadata>(file).has_artist(),
              std::string(c.stored).find("artist") != std::string::npos);
  }
}

TEST_F(MusicFileReaderTest, LaterOpeningsKeepWhatTheUserStored) {
  // The tags name another title than the one stored below, so a second filling from them would
  // show.
  const auto file = virtualFile(
      writeBytes("edited.mp3", id3v2({text("TIT2", "Blue"), text("TPE1", "Miles")}) + longMp3()));
  { MusicFileReader first(file); }
  ASSERT_EQ(storedText(file), R"(track_title: "Blue" artist: "Miles")");

  // A copy, changed and stored as a whole. The notes are a field that the tags don't supply, so
  // they also show whether the record was replaced.
  auto edited = data::getProto<Metadata>(file);
  edited.set_track_title("Blue in Green");
  edited.set_notes("slow down the bridge");
  data::setProto(edited, file, data::NOT_UNDOABLE);

  MusicFileReader again(file);
  ASSERT_NE(again.reader(), nullptr);
  EXPECT_EQ(storedText(file), edited.ShortDebugString());
}

// The track title stands in quotes, the album follows after " - ", and the artist comes last in
// parentheses, but only behind a title: an artist alone gives "". A track title that is set but
// empty still counts and gives a pair of quotes.
TEST(GetTitle, OfEachCombinationOfFields) {
  const struct {
    const char* metadata;
    const char* title;
  } cases[] = {
      {R"(track_title: "Blue" album_title: "Kind" artist: "Miles")", R"("Blue" - Kind (Miles))"},
      {R"(track_title: "Blue" artist: "Miles")", R"("Blue" (Miles))"},
      {R"(album_title: "Kind" artist: "Miles")", "Kind (Miles)"},
      {R"(track_title: "Blue")", R"("Blue")"},
      {R"(album_title: "Kind")", "Kind"},
      {R"(artist: "Miles")", ""},
      {R"(track_title: "")", R"("")"},
      {R"(track_title: "Café ♪" genre: "Jazz" year: "1959")", R"("Café ♪")"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(getTitle(metadata(c.metadata)), c.title) << c.metadata;
}

// A disc image of an audio track, a data track and two more audio tracks of different lengths,
// so that a track's length tells which one was opened.
class CDTrackTest : public MusicFileReaderTest {
 protected:
  // Whether each is an audio track, and its length in sectors. They start at sectors 0, 80, 170
  // and 270 of 380. The freedb id that gatedServer answers to depends on these lengths.
  const std::vector<std::pair<bool, int>> tracks_ = {
      {true, 80}, {false, 90}, {true, 100}, {true, 110}};

  void SetUp() override {
    MusicFileReaderTest::SetUp();
    const auto dir = test::homeDirectory().getChildFile("images");
    dir.createDirectory();
    const auto cue = dir.getChildFile("mixed.cue");
    juce::String sheet = "FILE \"mixed.bin\" BINARY\n";
    int at = 0;
    for (size_t t = 0; t < tracks_.size(); ++t) {
      // An index is minutes, seconds and sectors, with 75 sectors to a second and 4500 to a
      // minute: sector 170 is written 00:02:20 and sector 270 is 00:03:45. The "0" before the
      // number allows for nine tracks at most.
      sheet << "  TRACK 0" << int(t + 1) << (tracks_[t].first ? " AUDIO\n" : " MODE1/2352\n")
            << juce::String::formatted("    INDEX 01 %02d:%02d:%02d\n", at / 4500, at / 75 % 60,
                                       at % 75);
      at += tracks_[t].second;
    }
    // The sheet gives only where tracks start, so the last one ends with the file, and the file's
    // size has to be exact: 380 - 270 = 110 sectors. The content is all zeros, as only lengths are
    // checked.
    juce::MemoryBlock bin(size_t(at) * SECTOR_BYTES, true);
    ASSERT_TRUE(dir.getChildFile("mixed.bin").replaceWithData(bin.getData(), bin.getSize()));
    ASSERT_TRUE(cue.replaceWithText(sheet));
    util::cd::setDiscImages({cue.getFullPathName()});
    // The temporary reader lives until the end of this statement, long enough for the key to be
    // taken from it.
    key_ = util::cd::getCDKey(util::cd::CDReader::open(cue.getFullPathName()).get());
    ASSERT_TRUE(key_.isNotEmpty());
  }

  // `number` is text because it is an element of the path, which lets tests ask for "0" or "three"
  // as well. An empty `key` means the disc of this fixture.
  VirtualFile track(const std::string& number, const juce::String& key = {}) const {
    VirtualFile file;
    file.set_type(VirtualFile::CD);
    file.set_volume_name((key.isEmpty() ? key_ : key).toStdString());
    file.add_path(number);
    return file;
  }

  juce::String key_;
};

// There is an entry for every track of the disc, the data track included, while a path counts
// audio tracks only. So "3" is the fourth track and takes the entry "Four", whose own artist
// stands in place of the album's.
const char* const ALBUM = R"pb(
  album { year: "1959" genre: "Jazz" album_title: "Kind" artist: "Miles" }
  track { track_title: "One" }
  track { track_title: "Data" }
  track { track_title: "Three" }
  track { track_title: "Four" artist: "Trane" })pb";

// The list ends before the fourth track, so opening "3" finds no entry and only the album's fields
// are stored.
const char* const TWO_TRACK_ALBUM = R"pb(
  album { year: "1959" genre: "Jazz" album_title: "Kind" artist: "Miles" }
  track { track_title: "One" }
  track { track_title: "Data" })pb";

const char* const ALBUM_ONLY = R"(year: "1959" genre: "Jazz" album_title: "Kind" artist: "Miles")";

// A CD track opened by its number, and what it gives.
struct CDTrackCase {
  const char* what;
  const char* number;
  const char* album;  // the CD's cached album
  bool storedBefore;
  int sectors;  // 0 when no reader results
  const char* stored;
  const char* details;
  const char* key;  // the disc's own when empty

  // A track that opens with `sectors` sectors and the record `stored`, from an album; a record
  // stored before stays.
  static CDTrackCase opens(const char* what, const char* number, const char* album, int sectors,
                           const char* stored, bool storedBefore = false) {
    return {what, number, album, storedBefore, sectors, stored, "", ""};
  }
  // A track that doesn't open and gives `details`, on the disc of `key` (its own when empty).
  static CDTrackCase fails(const char* what, const char* number, const char* details,
                           const char* key = "") {
    // The album is cached in these cases too, so the empty record expected shows that a track that
    // doesn't open isn't filled from it.
    return {what, number, ALBUM, false, 0, "", details, key};
  }
};

TEST_F(CDTrackTest, TracksByNumberAndTheirCachedAlbum) {
  // Nothing follows "Error was: " when the disc is there but has no such audio track. For a
  // missing disc the reason is added: its key "ABCD-1" is read as hexadecimal, and ABCD is 43981.
  const char* const noTrack = "Couldn't open track on CD - perhaps you ejected it?\nError was: ";
  const CDTrackCase cases[] = {
      CDTrackCase::opens(
          "the third audio track is the fourth on the disc, with its own entry", "3", ALBUM, 110,
          R"(year: "1959" genre: "Jazz" track_title: "Four" album_title: "Kind" artist: "Trane")"),
      CDTrackCase::opens(
          "the first track", "1", ALBUM, 80,
          R"(year: "1959" genre: "Jazz" track_title: "One" album_title: "Kind" artist: "Miles")"),
      CDTrackCase::opens("a track beyond the album's list", "3", TWO_TRACK_ALBUM, 110, ALBUM_ONLY),
      CDTrackCase::opens("a stored record, even an empty one", "3", ALBUM, 110, "", true),
      CDTrackCase::fails("track 0", "0", noTrack),
      CDTrackCase::fails("a track that isn't a number", "three", noTrack),
      CDTrackCase::fails("more than the disc's audio tracks", "4", noTrack),
      CDTrackCase::fails("a disc that isn't inserted", "1",
                         "Couldn't open track on CD - perhaps you ejected it?\nError was: Tried "
                         "to read CD, id=43981, names=",
                         "ABCD-1"),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Several cases open track "3" of the same disc, and a record left by one would keep the next
    // from being filled. It comes before the album and the empty record are written, because it
    // removes such files.
    resetStore();
    const auto file = track(c.number, c.key);
    Album album;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.album, &album));
    // With the album already in the cache, its fields are in the record as soon as the opening
    // returns.
    ASSERT_TRUE(copy::copy(album, util::cd::getAlbumCacheFile(file)));
    if (c.storedBefore)
      storeEmptyRecordFile(file);

    MusicFileReader opened(file);
    EXPECT_EQ(storedText(file), c.stored);
    if (c.sectors > 0) {
      ASSERT_NE(opened.reader(), nullptr);
      EXPECT_EQ(opened.reader()->lengthInSamples, juce::int64(c.sectors) * SECTOR_SAMPLES);
    } else {
      EXPECT_EQ(opened.reader(), nullptr);
      EXPECT_EQ(opened.errorTitle(), "Couldn't Open CD Track.");
      EXPECT_EQ(opened.errorDetails(), c.details);
    }
  }
}

// A CDDB server that holds back its greeting until `gate` is signalled, then knows one album:
// that of the disc of CDTrackTest, whose freedb id is 0e000504.
test::CddbTestServer::Script gatedServer(juce::WaitableEvent* gate) {
  // The lambda keeps only the pointer, so the event has to outlive the server. It waits in steps
  // of 20 ms to notice when the server is being stopped; otherwise a gate never signalled would
  // keep the session for good.
  return [gate](test::Session& session) {
    while (!gate->wait(20))
      if (session.stopping())
        return;
    session.send("201 test server ready\r\n");
    std::string line;
    while (session.readLine(&line)) {
      // The commands are compared as whole lines below, so a carriage return left at the end has
      // to go.
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      // The id comes from the disc's layout. With the usual 150 sectors in front, the tracks begin
      // at seconds 2, 3, 4 and 5, whose digits add up to 14, or 0e; from second 2 to the end at
      // second 7 are 5 seconds, 0005; and there are 4 tracks, 04. A query with another id gets the
      // 500 reply.
      std::string reply = "500 Unrecognized command.\r\n";
      if (line.rfind("cddb hello ", 0) == 0)
        reply = "200 Hello and welcome\r\n";
      else if (line == "proto 6")
        reply = "201 OK, CDDB protocol level now: 6\r\n";
      else if (line.rfind("discid ", 0) == 0)
        reply = "200 Disc ID is 0e000504\r\n";
      else if (line.rfind("cddb query 0e000504 ", 0) == 0)
        reply = "200 misc 0e000504 Miles / Kind\r\n";
      else if (line == "cddb read misc 0e000504")
        reply =
            "210 misc 0e000504 CD database entry follows\r\nDISCID=0e000504\r\n"
            "DTITLE=Miles / Kind\r\nDYEAR=1959\r\nDGENRE=Jazz\r\nTTITLE0=One\r\nTTITLE1=Data\r\n"
            "TTITLE2=Three\r\nTTITLE3=Four\r\n.\r\n";
      session.send(reply);
    }
  };
}

class AlbumLookupTest : public CDTrackTest {
 protected:
  void SetUp() override {
    // The base class sets a server that refuses connections, so this one has to be set after it.
    // server_ is built with the fixture and already has its port.
    CDTrackTest::SetUp();
    util::cd::CDDBServer server;
    server.host = "127.0.0.1";
    server.port = server_.port();
    util::cd::setCDDBServer(server);
  }

  void TearDown() override {
    // Opened before the base class stops the lookups, so that no session still holds back its
    // greeting then.
    gate_.signal();
    CDTrackTest::TearDown();
  }

  // Manual reset, so once signalled it stays open for every later wait. Declared before server_,
  // whose sessions wait on it, and therefore destroyed after it.
  juce::WaitableEvent gate_{true};
  test::CddbTestServer server_{gatedServer(&gate_)};
};

TEST_F(AlbumLookupTest, AnAlbumThatIsntCachedArrivesFromALookupOffTheMessageThread) {
  const auto file = track("3");
  ASSERT_TRUE(juce::MessageManager::existsAndIsCurrentThread());
  {
    // The server holds back its greeting: a lookup on this thread would wait here and fail.
    MusicFileReader opened(file);
    ASSERT_NE(opened.reader(), nullptr);
    EXPECT_EQ(opened.reader()->lengthInSamples, 110 * SECTOR_SAMPLES);
  }
  // Nothing has arrived yet, so the record filled below can only come from the lookup.
  EXPECT_EQ(storedText(file), "");

  gate_.signal();
  ASSERT_TRUE(test::pumpUntil([&] { return storedText(file) != ""; }, 20000));
  // TTITLE counts from 0, so the fourth track of the disc is TTITLE3, "Four". The artist is the
  // part of DTITLE before the slash, and the disc id is stored along with the fields.
  EXPECT_EQ(storedText(file),
            R"(discid: "0e000504" year: "1959" genre: "Jazz" track_title: "Four" )"
            R"(album_title: "Kind" artist: "Miles")");
  EXPECT_TRUE(util::cd::getAlbumCacheFile(file).existsAsFile());
  EXPECT_EQ(server_.connections(), 1);
}

TEST_F(AlbumLookupTest, ARecordStoredWhileTheLookupRunsIsKept) {
  const auto file = track("1");
  // Begins before the opening that starts the lookup, so that its message can't be missed.
  test::LogCapture log;
  { MusicFileReader opened(file); }
  Metadata mine;
  mine.set_notes("mine");
  data::setProto(mine, file, data::NOT_UNDOABLE);

  gate_.signal();
  // The store doesn't change when the album is turned down, so this log line is the only sign that
  // the lookup has finished.
  const std::string kept = "Keeping the track's own metadata over its CD's album: " +
                           data::getData<Metadata>(file)->key();
  ASSERT_TRUE(test::pumpUntil([&] { return log.contains(google::GLOG_INFO, kept); }, 20000));
  EXPECT_EQ(storedText(file), R"(notes: "mine")");
}

// A quit while the server holds back its greeting: the lookup stops within the bound, and the
// album the server sends after that is stored nowhere.
TEST_F(AlbumLookupTest, AQuitDuringALookupStopsItAndStoresNothing) {
  const auto file = track("3");
  { MusicFileReader opened(file); }
  // Makes sure that the lookup is past connecting and waits for the greeting, the state this test
  // is about.
  ASSERT_TRUE(test::pumpUntil([&] { return server_.connections() == 1; }));
  ASSERT_EQ(runningAlbumLookups(), 1);
  const juce::uint32 began = juce::Time::getMillisecondCounter();
  stopAlbumLookups();
  const juce::uint32 took = juce::Time::getMillisecondCounter() - began;
  // Less than the bound means that the lookup gave up when told to, not that the wait for it ran
  // out.
  EXPECT_LT(took, juce::uint32(ALBUM_LOOKUP_STOP_MS));
  EXPECT_EQ(runningAlbumLookups(), 0);
  gate_.signal();
  data::getDC()->updater()->update();
  EXPECT_EQ(storedText(file), "");
  EXPECT_FALSE(util::cd::getAlbumCacheFile(file).exists());
}

// A Linux listener with a backlog of 0 holds one connection that it never accepts; a second
// one's handshake is then never answered, so connecting to it waits for its time-out.
class UnansweredPort {
 public:
  UnansweredPort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which has the system choose a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::listen(listener_, 0), 0);
    // Puts the chosen port into `address`, which the connect below uses, so it can't come later.
    EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size), 0);
    port_ = ntohs(address.sin_port);
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Takes the only place in the listener's queue. From here on, any further connection goes
    // unanswered.
    EXPECT_EQ(::connect(filler_, reinterpret_cast<sockaddr*>(&address), size), 0);
  }
  ~UnansweredPort() {
    ::close(filler_);
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

// A quit while a lookup is still connecting: the quit waits only up to the bound, and the
// lookup, ending later, neither stores its album nor makes a new record store.
TEST_F(CDTrackTest, AQuitWhileALookupConnectsWaitsOnlyUpToTheBound) {
  const UnansweredPort port;
  util::cd::CDDBServer server;
  server.host = "127.0.0.1";
  server.port = port.port();
  // Has to be longer than ALBUM_LOOKUP_STOP_MS, or the lookup would end by itself while the stop
  // still waits, and the checks of the time taken and of the lookup still running would fail.
  server.connectTimeoutMs = 4000;
  util::cd::setCDDBServer(server);
  const auto file = track("3");
  { MusicFileReader opened(file); }
  ASSERT_EQ(runningAlbumLookups(), 1);

  const juce::uint32 began = juce::Time::getMillisecondCounter();
  stopAlbumLookups();
  const juce::uint32 took = juce::Time::getMillisecondCounter() - began;
  // The full bound is waited out, with 10 ms allowed for the clock, because a lookup blocked in
  // connecting doesn't react to the stop.
  EXPECT_GE(took, juce::uint32(ALBUM_LOOKUP_STOP_MS) - 10);
  EXPECT_LT(took, juce::uint32(ALBUM_LOOKUP_STOP_MS) + 1000);
  EXPECT_EQ(runningAlbumLookups(), 1);
  // The store goes, as the quit has it go; the lookup's connection times out after that.
  data::deleteDC();
  ASSERT_TRUE(test::pumpUntil([] { return runningAlbumLookups() == 0; }, 20000));
  // A store made by the late lookup would show here as a pointer that isn't null.
  EXPECT_EQ(data::findDC(), nullptr);
  EXPECT_FALSE(util::cd::getAlbumCacheFile(file).exists());
}

}  // namespace
}  // namespace music
}  // namespace orv
