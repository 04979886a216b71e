#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orv/audio/format/mpg123/Format.h"
#include "orv/audio/format/mpg123/Genre.h"
#include "orv/audio/format/mpg123/Reader.h"
#include "support/audio/TestAudio.h"

namespace orv {
namespace audio {
namespace format {
namespace mpg123 {
namespace {

using Pairs = std::map<std::string, std::string>;
using Bytes = std::string;

// ID3v2.3 tags, frame by frame; ID3v2.4 ones where a frame says so, whose frame sizes are
// synchsafe (7 bits to a byte) like the tag's.
Bytes frame(const Bytes& id, const Bytes& body, int version = 3) {
  const auto size = body.size();
  Bytes header = id;
  for (int shift : {24, 16, 8, 0})
    header += version == 4 ? char((size >> (shift / 8 * 7)) & 0x7f) : char((size >> shift) & 0xff);
  return header + Bytes(2, '\0') + body;
}

Bytes text(const Bytes& id, const Bytes& value) { return frame(id, Bytes(1, '\0') + value); }

// UTF-16 with a byte-order mark, from ASCII and code points below 0x10000.
Bytes utf16Text(const Bytes& id, const std::u16string& value) {
  Bytes body{'\x01', '\xff', '\xfe'};
  for (auto c : value)
    body += char(c & 0xff), body += char(c >> 8);
  return frame(id, body);
}

Bytes comment(const Bytes& description, const Bytes& value) {
  return frame("COMM", Bytes(1, '\0') + "eng" + description + Bytes(1, '\0') + value);
}

Bytes userText(const Bytes& description, const Bytes& value) {
  return frame("TXXX", Bytes(1, '\0') + description + Bytes(1, '\0') + value);
}

Bytes id3v2(const std::vector<Bytes>& frames, size_t padding = 10, int version = 3) {
  Bytes body;
  for (const auto& f : frames)
    body += f;
  body += Bytes(padding, '\0');
  Bytes tag{'I', 'D', '3', char(version), '\0', '\0'};
  for (int shift : {21, 14, 7, 0})
    tag += char((body.size() >> shift) & 0x7f);
  return tag + body;
}

// An ID3v2.4 text frame holding several values in one of its four encodings, each value ended
// by a zero (the last one only where `closed`). UTF-16 values carry their own byte-order mark.
enum Encoding { LATIN1, UTF16, UTF16BE, UTF8 };
Bytes values24(const Bytes& id, Encoding encoding, const std::vector<std::u16string>& values,
               bool closed = false) {
  Bytes body(1, char(encoding));
  for (size_t i = 0; i < values.size(); ++i) {
    const bool wide = encoding == UTF16 || encoding == UTF16BE;
    if (encoding == UTF16)
      body += "\xff\xfe";
    for (char16_t c : values[i]) {
      if (encoding == UTF16)
        body += char(c & 0xff), body += char(c >> 8);
      else if (encoding == UTF16BE)
        body += char(c >> 8), body += char(c & 0xff);
      else if (encoding == UTF8)
        body += juce::String::charToString(juce::juce_wchar(c)).toStdString();
      else
        body += char(c);
    }
    if (i + 1 < values.size() || closed)
      body += Bytes(wide ? 2 : 1, '\0');
  }
  return frame(id, body, 4);
}

// A 128-byte ID3v1 tag; every field is cut or padded with zero bytes to its width.
Bytes id3v1(const Bytes& title, const Bytes& artist, const Bytes& album, const Bytes& year,
            const Bytes& comment, unsigned char genre) {
  auto field = [](const Bytes& value, size_t width) {
    auto f = value.substr(0, width);
    return f + Bytes(width - f.size(), '\0');
  };
  return "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) +
         field(comment, 30) + char(genre);
}

const juce::MemoryBlock& untaggedMp3() {
  static const juce::MemoryBlock data = [] {
    juce::MemoryBlock block;
    EXPECT_TRUE(test::makeMp3("untagged.mp3", 44100, 2, 1.0).loadFileAsData(block));
    return block;
  }();
  return data;
}

// Opens the MP3 with the tags before and after it; null when it doesn't open.
std::unique_ptr<juce::AudioFormatReader> openTagged(const Bytes& before, const Bytes& after) {
  juce::MemoryBlock data(before.data(), before.size());
  data.append(untaggedMp3().getData(), untaggedMp3().getSize());
  data.append(after.data(), after.size());
  Format format;
  return std::unique_ptr<juce::AudioFormatReader>(
      format.createReaderFor(new juce::MemoryInputStream(data, true), true));
}

Pairs pairsOf(const juce::StringPairArray& values) {
  Pairs pairs;
  for (int i = 0; i < values.size(); ++i)
    pairs[values.getAllKeys()[i].toStdString()] = values.getAllValues()[i].toStdString();
  return pairs;
}

// A tag whose frame `id` claims to be `size` bytes long.
Bytes withFrameSize(Bytes tag, const Bytes& id, juce::uint32 size) {
  const auto at = tag.find(id) + 4;
  for (int i = 0; i < 4; ++i)
    tag[at + size_t(i)] = char((size >> (24 - 8 * i)) & 0xff);
  return tag;
}

struct TagCase {
  const char* name;
  Bytes before, after;
  Pairs expected;
  bool anyPairs = false;  // where any reading of a broken tag will do
};

// What the tags of a file say reaches the reader's metadata: ID3v2 text, comment and user
// frames under their frame ids (repeats with "+" appended), or the ID3v1 fields under names
// of their own with the genre number as its name. Opening never depends on the tags.
TEST(Mp3Tags, ReachTheReadersMetadata) {
  const Bytes thirty = "Thirty characters fill a field";  // no zero byte after it
  ASSERT_EQ(thirty.size(), 30u);
  const Bytes digits(40, '9');

  const TagCase cases[] = {
      {"ID3v2",
       id3v2({text("TIT2", "Blue in Green"), text("TPE1", "Miles"), text("TALB", "Kind"),
              text("TCON", "(17)"), text("TYER", "1959"), text("TRCK", "3/12"),
              text("TPE2", "Sextet"), comment("", "first"), comment("take", "second"),
              userText("mood", "calm"), userText("place", "New York")}),
       "",
       {{"idversion", "id3v2"},
        {"TIT2", "Blue in Green"},
        {"TPE1", "Miles"},
        {"TALB", "Kind"},
        {"TCON", "(17)"},
        {"TYER", "1959"},
        {"TRCK", "3/12"},
        {"TPE2", "Sextet"},
        {"COMM", "first"},
        {"COMM+", "second"},
        {"TXXX", "calm"},
        {"TXXX+", "New York"}}},
      {"an empty comment's key is used again",
       id3v2({comment("", ""), comment("take", "second")}),
       "",
       {{"idversion", "id3v2"}, {"COMM", "second"}}},
      {"UTF-16 and a genre of many digits",
       id3v2({utf16Text("TIT2", u"Caf\u00e9 \u266a"), text("TCON", "(" + digits + ")")}),
       "",
       {{"idversion", "id3v2"},
        {"TIT2", "Caf\xc3\xa9 \xe2\x99\xaa"},
        {"TCON", "(" + digits + ")"}}},
      {"ID3v1",
       "",
       id3v1(thirty, "Caf\xe9", thirty, "1999", "note", 17),
       {{"idversion", "id3v1"},
        {"title", thirty},
        {"artist", "Caf\xc3\xa9"},
        {"album", thirty},
        {"year", "1999"},
        {"comment", "note"},
        {"genre", "Rock"}}},
      {"ID3v1 without a genre",
       "",
       id3v1("Title", "", "", "", "", 255),
       {{"idversion", "id3v1"},
        {"title", "Title"},
        {"artist", ""},
        {"album", ""},
        {"year", ""},
        {"comment", ""},
        {"genre", ""}}},
      {"both kinds keep only ID3v2",
       id3v2({text("TIT2", "Two")}),
       id3v1("One", "Artist", "Album", "2000", "", 3),
       {{"idversion", "id3v2"}, {"TIT2", "Two"}}},
      {"a frame longer than its tag",
       withFrameSize(id3v2({text("TIT2", "Fine"), text("TPE1", "Cut")}, 0), "TPE1", 0x7fff),
       "",
       {},
       true},
      {"a tag larger than the stream's read buffer",
       id3v2({text("TIT2", "Big"), userText("notes", Bytes(70000, 'n'))}, 200000),
       "",
       {{"idversion", "id3v2"}, {"TIT2", "Big"}, {"TXXX", Bytes(70000, 'n')}}},
      {"no tags", "", "", {}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = openTagged(c.before, c.after);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, 44100);
    if (!c.anyPairs) {
      EXPECT_EQ(pairsOf(reader->metadataValues), c.expected);
    }
  }
}

// An ID3v2.4 text frame may hold several values, each ended by a zero: every one of them is
// kept, in order, joined by "; ", in each of the four encodings. Empty values add nothing, and
// an ID3v2.3 text ends at its first zero.
TEST(Mp3Tags, KeepEveryValueOfAnId3v24TextFrame) {
  for (Encoding encoding : {LATIN1, UTF16, UTF16BE, UTF8}) {
    SCOPED_TRACE("encoding " + std::to_string(int(encoding)));
    auto reader = openTagged(id3v2({values24("TPE1", encoding, {u"Miles", u"Caf\u00e9"}),
                                    values24("TALB", encoding, {u"Kind", u"Blue"}, true),
                                    values24("TCON", encoding, {u"Jazz", u"17", u"Fusion"})},
                                   10, 4),
                             "");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(pairsOf(reader->metadataValues), (Pairs{{"idversion", "id3v2"},
                                                      {"TPE1", "Miles; Caf\xc3\xa9"},
                                                      {"TALB", "Kind; Blue"},
                                                      {"TCON", "Jazz; 17; Fusion"}}));
  }

  const struct {
    const char* name;
    Bytes tag;
    Pairs expected;
  } cases[] = {
      {"one value, and empty values between others",
       id3v2({values24("TIT2", UTF8, {u"Blue \u266a"}, true),
              values24("TPE1", LATIN1, {u"Miles", u"", u"Bill"})},
             10, 4),
       {{"idversion", "id3v2"}, {"TIT2", "Blue \xe2\x99\xaa"}, {"TPE1", "Miles; Bill"}}},
      {"ID3v2.3",
       id3v2({text("TPE1", Bytes("Miles\0Bill", 10)), text("TALB", Bytes("Kind\0", 5))}),
       {{"idversion", "id3v2"}, {"TPE1", "Miles"}, {"TALB", "Kind"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = openTagged(c.tag, "");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(pairsOf(reader->metadataValues), c.expected);
  }
}

// The genre of an ID3v2 tag comes as the tag wrote it and becomes a name when it is cleaned.
TEST(Mp3Tags, GenreFramesCleanToNames) {
  const std::string digits(40, '7');
  const std::pair<std::string, std::string> cases[] = {{"(17)", "Rock"},
                                                       {"(8)", "Jazz"},
                                                       {"Jazz", "Jazz"},
                                                       {"(" + digits + ")", "(" + digits + ")"}};
  for (const auto& [genre, name] : cases) {
    SCOPED_TRACE(genre);
    auto reader = openTagged(id3v2({text("TCON", genre)}), "");
    ASSERT_NE(reader, nullptr);
    const auto tcon = reader->metadataValues["TCON"].toStdString();
    EXPECT_EQ(tcon, genre);
    EXPECT_EQ(cleanGenre(tcon), name);
  }
}

TEST(Mp3Tags, SetDataAppendsToRepeatedKeys) {
  auto entry = [](const char* id, const char* value) {
    mpg123_text t{};
    std::copy(id, id + 4, t.id);
    mpg123_init_string(&t.text);
    mpg123_set_string(&t.text, value);
    return t;
  };
  std::vector<mpg123_text> list = {entry("TIT2", "a"), entry("TIT2", "b"), entry("TIT2", ""),
                                   entry("TIT2", "c"), entry("TALB", "")};
  // A text that fills its bytes without a closing zero byte is read within them.
  list.back().text.p[0] = 'x';
  list.back().text.fill = 1;

  juce::StringPairArray pairs;
  pairs.set("TALB", "");
  setData(list.data(), list.size(), pairs);
  EXPECT_EQ(pairsOf(pairs), (Pairs{{"TIT2", "a"}, {"TIT2+", "b"}, {"TIT2++", "c"}, {"TALB", "x"}}));

  for (auto& t : list)
    mpg123_free_string(&t.text);
}

}  // namespace
}  // namespace mpg123
}  // namespace format
}  // namespace audio
}  // namespace orv
