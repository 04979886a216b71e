// Audio CDs through disc images made here (sox audio and random data tracks in one .bin with
// its .cue sheet): the disc key, finding a disc by key, reading a track, and the quiet case of
// a machine without a CD drive.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Harness.h"
#include "orv/util/cd/CD.h"
#include "orv/util/cd/CDReader.h"
#include "support/audio/DiscImages.h"

namespace {

using orv::test::LogCapture;
using orv::util::cd::CDReader;
using orv::util::cd::createCDTrackReader;
using orv::util::cd::getAudioCDReader;
using orv::util::cd::getCDKey;

// Sample frames in one sector: 44,100 a second over 75 sectors a second makes 588.
const int FRAME = CDReader::SAMPLES_PER_FRAME;

struct TrackSpec {
  bool audio;
  int sectors;
};

// A disc image: the .cue file and the bytes of its .bin.
struct Image {
  juce::File cue;
  // The same bytes go to the disk, so the tests can compare what a reader returns with this copy.
  juce::MemoryBlock bin;
  std::vector<int> starts;  // in sectors, then the lead-out

  // The left and right sample of one frame of the image.
  std::pair<int, int> frame(juce::int64 sample) const {
    // Each stereo frame takes four bytes, low byte first, left before right: frame 1 is bytes 4 to
    // 7. The cast to int16_t brings back the sign, so FF FF gives -1 and not 65535. `sample`
    // counts from the start of the image and must lie inside it.
    const auto* p = static_cast<const unsigned char*>(bin.getData()) + sample * 4;
    return {int16_t(p[0] | (p[1] << 8)), int16_t(p[2] | (p[3] << 8))};
  }
};

// Raw little-endian 16-bit stereo audio from sox: a different tone on each channel.
juce::MemoryBlock soxAudio(int samples, int tone) {
  // The right tone is half as high again as the left, 330 beside 220, so swapped channels show in
  // a comparison.
  return orv::test::cdAudio(
      samples, {"sine", juce::String(tone), "sine", juce::String(tone * 3 / 2)}, "0.5");
}

// Minutes, seconds and sectors as a cue sheet writes them, at 75 sectors a second: 751 sectors
// give "00:10:01".
juce::String msf(int sectors) {
  return juce::String::formatted("%02d:%02d:%02d", sectors / (75 * 60), (sectors / 75) % 60,
                                 sectors % 75);
}

// Lays the tracks end to end in one .bin, with `at` as the running sector. Audio and data sectors
// both take 2,352 bytes, so a sector's place in the file is its number times that, whatever kind
// of track comes before it.
Image makeImage(const juce::String& name, const std::vector<TrackSpec>& tracks) {
  const auto dir = orv::test::homeDirectory().getChildFile("images");
  dir.createDirectory();
  Image image;
  image.cue = dir.getChildFile(name + ".cue");
  juce::String cue = "FILE \"" + name + ".bin\" BINARY\n";
  // The fixed seed makes the data tracks the same in every run, so a failure can be repeated.
  juce::Random random(42);
  int at = 0;
  for (size_t t = 0; t < tracks.size(); ++t) {
    image.starts.push_back(at);
    cue << "  TRACK " << juce::String::formatted("%02d", int(t + 1))
        << (tracks[t].audio ? " AUDIO\n" : " MODE1/2352\n") << "    INDEX 01 " << msf(at) << "\n";
    if (tracks[t].audio) {
      // The tone follows the track number, 220 then 440 and so on, so samples read from the wrong
      // track don't match.
      image.bin.append(soxAudio(tracks[t].sectors * FRAME, 220 * int(t + 1)).getData(),
                       size_t(tracks[t].sectors) * CDReader::BYTES_PER_FRAME);
    } else {
      juce::MemoryBlock data(size_t(tracks[t].sectors) * CDReader::BYTES_PER_FRAME);
      random.fillBitsRandomly(data.getData(), data.getSize());
      image.bin.append(data.getData(), data.getSize());
    }
    at += tracks[t].sectors;
  }
  // The lead-out closes the list, so the last track too ends where the next entry begins: two
  // tracks of 750 sectors give 0, 750, 1500.
  image.starts.push_back(at);
  EXPECT_TRUE(
      dir.getChildFile(name + ".bin").replaceWithData(image.bin.getData(), image.bin.getSize()));
  EXPECT_TRUE(image.cue.replaceWithText(cue));
  return image;
}

juce::Array<int> samplesOf(const std::vector<int>& sectors) {
  juce::Array<int> samples;
  for (int s : sectors)
    samples.add(s * FRAME);
  return samples;
}

class CDTest : public ::testing::Test {
 protected:
  // The list of images outlasts a test, and NoDriveIsQuiet needs it empty.
  void TearDown() override { orv::util::cd::setDiscImages({}); }
};

TEST(CDKey, FromTableOfContents) {
  struct Case {
    const char* what;
    juce::uint32 id;
    std::vector<int> starts;
    // One flag for each track; the lead-out at the end of `starts` has none.
    std::vector<bool> audio;
    const char* key;
  };
  // A key is the id in hex without leading zeros, a dash, and a hex sum of the offsets. From the
  // second entry on, these cases multiply by 2, 3, 5 and 7, subtracting data tracks and adding
  // audio tracks and the lead-out. The first case gives 441000 * 2 + 882000 * 3 = 3528000, which
  // is 35D540.
  const std::vector<Case> cases = {
      {"two audio tracks of ten seconds",
       0x05001402,
       {0, 441000, 882000},
       {true, true},
       "5001402-35D540"},
      // 0 - 88200 * 2 + 264600 * 3 + 396900 * 5
      {"a data track counts negatively",
       0x0E000903,
       {0, 88200, 264600, 396900},
       {true, false, true},
       "E000903-27B3AC"},
      {"the lead-out counts positively", 1, {0, 1000}, {false}, "1-7D0"},
      // -(1000 * 2 + 1000 * 3 + 1000 * 5) + 1000 * 7 wraps below zero.
      {"a negative sum prints as 64 bits",
       7,
       {0, 1000, 1000, 1000, 1000},
       {false, false, false, false},
       "7-FFFFFFFFFFFFF448"},
      {"a zero sum gives no key", 7, {0, 1000, 1000, 1000}, {false, false, false}, ""},
      {"only the lead-out gives no key", 0x02000000, {1000}, {}, ""},
      {"no entries give no key", 0, {}, {}, ""},
      {"the reserved id gives no key", 0x2000001, {0, 588}, {true}, ""},
  };
  for (const auto& c : cases) {
    juce::Array<int> starts;
    for (int s : c.starts)
      starts.add(s);
    EXPECT_EQ(getCDKey(c.id, starts, c.audio), juce::String(c.key)) << c.what;
  }
}

TEST(CDKey, CDDBIdOfTheOffsets) {
  // Two seconds of lead-in count before the first track, so the tracks start at seconds 2 and 12,
  // and their digits add up to 2 + 1 + 2 = 5, the top byte. The length of 20 seconds is 0014 in
  // hex, and the last byte is the number of tracks, 02.
  EXPECT_EQ(CDReader::computeCDDBId({0, 441000, 882000}), 0x05001402u);
  EXPECT_EQ(CDReader::computeCDDBId({0, 88200, 264600, 396900}), 0x0E000903u);
  EXPECT_EQ(CDReader::computeCDDBId({0, 588}), 0x2000001u);
}

TEST_F(CDTest, KeysOfDiscImages) {
  // The first two layouts match offsets in FromTableOfContents: for the mixed disc, 150, 450 and
  // 675 sectors are 88200, 264600 and 396900 samples. The tiny disc has the reserved id and so no
  // key.
  const auto plain = makeImage("plain", {{true, 750}, {true, 750}});
  const auto mixed = makeImage("mixed", {{true, 150}, {false, 300}, {true, 225}});
  const auto tiny = makeImage("tiny", {{true, 1}});
  orv::util::cd::setDiscImages(
      {plain.cue.getFullPathName(), mixed.cue.getFullPathName(), tiny.cue.getFullPathName()});
  ASSERT_EQ(CDReader::getAvailableCDNames().size(), 3);

  struct Case {
    const Image& image;
    juce::uint32 id;
    const char* key;
  };
  for (const Case& c : {Case{plain, 0x05001402, "5001402-35D540"},
                        Case{mixed, 0x0E000903, "E000903-27B3AC"}, Case{tiny, 0x2000001, ""}}) {
    auto cd = CDReader::open(c.image.cue.getFullPathName());
    ASSERT_NE(cd, nullptr) << c.image.cue.getFullPathName();
    EXPECT_EQ(cd->getTrackOffsets(), samplesOf(c.image.starts));
    EXPECT_EQ(cd->getCDDBId(), c.id);
    EXPECT_EQ(getCDKey(cd.get()), juce::String(c.key));
  }

  auto cd = CDReader::open(mixed.cue.getFullPathName());
  EXPECT_TRUE(cd->isTrackAudio(0));
  EXPECT_FALSE(cd->isTrackAudio(1));
  EXPECT_TRUE(cd->isTrackAudio(2));
  // The data track counts in the length too: 150 + 300 + 225 = 675 sectors.
  EXPECT_EQ(cd->lengthInSamples, 675 * FRAME);
  EXPECT_EQ(cd->numChannels, 2u);
  EXPECT_EQ(cd->bitsPerSample, 16u);
  EXPECT_EQ(cd->sampleRate, 44100.0);
}

TEST_F(CDTest, TracksReadAsTheirPCM) {
  const auto image = makeImage("read", {{true, 150}, {false, 300}, {true, 225}});
  orv::util::cd::setDiscImages({image.cue.getFullPathName()});
  const juce::String key = "E000903-27B3AC";

  // Index 1 is the second audio track, after the data track; it ends at the lead-out.
  for (int index : {0, 1}) {
    const int physical = index == 0 ? 0 : 2;
    auto track = createCDTrackReader(key, index);
    ASSERT_NE(track, nullptr);
    const juce::int64 begin = juce::int64(image.starts[size_t(physical)]) * FRAME;
    const juce::int64 length = juce::int64(image.starts[size_t(physical) + 1]) * FRAME - begin;
    ASSERT_EQ(track->lengthInSamples, length);

    // Blocks of odd sizes, so that reads start and end inside sectors; the last one runs past
    // the end of the track.
    std::vector<int> left(1000), right(1000);
    int* channels[] = {left.data(), right.data()};
    // A block of 999 is longer than a sector's 588, so each one crosses a sector boundary. The
    // first track has 88,200 samples: its last block starts at 87,919 and runs 718 past the end,
    // where the data track follows on the disc. Those samples must come back as zeros, and the
    // read must still succeed.
    for (juce::int64 at = 7; at < length; at += 999) {
      ASSERT_TRUE(track->read(channels, 2, at, 999, false));
      for (int i = 0; i < 999; ++i) {
        const auto expected = at + i < length ? image.frame(begin + at + i) : std::pair(0, 0);
        // An integer read puts the 16-bit sample in the top half of 32 bits, hence the factor: 1
        // becomes 65536.
        ASSERT_EQ(left[size_t(i)], expected.first * 65536) << "track " << index << " at " << at + i;
        ASSERT_EQ(right[size_t(i)], expected.second * 65536)
            << "track " << index << " at " << at + i;
      }
    }
  }
}

TEST_F(CDTest, ReaderOfTheWholeDiscFromItsFirstSample) {
  const auto image = makeImage("whole", {{true, 40}, {true, 35}});
  auto cd = CDReader::open(image.cue.getFullPathName());
  ASSERT_NE(cd, nullptr);
  // 75 sectors are 44,100 samples, one second, read in a single call across the track boundary at
  // sector 40.
  juce::AudioBuffer<float> buffer(2, int(cd->lengthInSamples));
  ASSERT_TRUE(cd->read(&buffer, 0, buffer.getNumSamples(), 0, true, true));
  for (int i = 0; i < buffer.getNumSamples(); i += 97) {
    const auto expected = image.frame(i);
    EXPECT_NEAR(buffer.getSample(0, i), float(expected.first) / 32768.0f, 1e-6) << i;
    EXPECT_NEAR(buffer.getSample(1, i), float(expected.second) / 32768.0f, 1e-6) << i;
  }
}

// The navigator's thread and a listing's open disc images at the same time.
TEST_F(CDTest, ImagesOpenOnSeveralThreadsAtOnce) {
  const auto image = makeImage("shared", {{true, 40}, {true, 35}, {true, 30}});
  const juce::String cue = image.cue.getFullPathName();
  // The threads use `cue` and `failed` by reference and add to the count together, so it is
  // atomic, and both are joined before the total is read.
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        const auto cd = CDReader::open(cue);
        // Three tracks and the lead-out make four offsets.
        if (!cd || cd->getTrackOffsets().size() != 4)
          ++failed;
      }
    });
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(failed.load(), 0);
}

TEST_F(CDTest, FindingTheDiscOfAKey) {
  // The same CDDB id (equal second counts), different offsets.
  const auto first = makeImage("first", {{true, 750}, {true, 750}});
  // Moving the boundary by one sector changes the sum but not the whole seconds: 751 sectors still
  // fall in second 10, and the disc still ends at 1,500. The second offset grows by 588, so the
  // sum grows by 588 * 2 = 1176 and the key is 5001402-35D9D8.
  const auto second = makeImage("second", {{true, 751}, {true, 749}});
  orv::util::cd::setDiscImages({first.cue.getFullPathName(), second.cue.getFullPathName()});

  const auto firstKey = getCDKey(CDReader::open(first.cue.getFullPathName()).get());
  const auto secondKey = getCDKey(CDReader::open(second.cue.getFullPathName()).get());
  EXPECT_EQ(firstKey, "5001402-35D540");
  EXPECT_NE(secondKey, firstKey);
  EXPECT_TRUE(secondKey.startsWith("5001402-"));

  // Only the id takes part: either key, or the id alone, finds the first disc listed.
  for (const juce::String& key :
       {firstKey, secondKey, juce::String("5001402"), juce::String("05 00 14 02")}) {
    // Starts as text, so that the empty string below proves a successful lookup clears it.
    juce::String error = "not cleared";
    auto cd = getAudioCDReader(key, &error);
    ASSERT_NE(cd, nullptr) << key;
    EXPECT_EQ(cd->getName(), first.cue.getFullPathName());
    EXPECT_EQ(error, "");
  }
}

TEST_F(CDTest, FailedLookups) {
  LogCapture log;
  juce::String error;
  EXPECT_EQ(getAudioCDReader("5001402-35D540", &error), nullptr);
  // A machine with a CD in its drive would give another message, but the null result holds either
  // way.
  if (CDReader::getAvailableCDNames().isEmpty()) {
    EXPECT_EQ(error, "No available CDs.");
  }

  const auto image = makeImage("lookup", {{true, 750}, {true, 750}});
  const auto broken = orv::test::homeDirectory().getChildFile("images/broken.cue");
  // The sheet names a .bin that doesn't exist, so this image can't be opened. It stands first in
  // the list, and the last check of the test shows that a lookup goes on past it to the good disc.
  ASSERT_TRUE(broken.replaceWithText("FILE \"missing.bin\" BINARY\n  TRACK 01 AUDIO\n"));
  orv::util::cd::setDiscImages({broken.getFullPathName(), image.cue.getFullPathName()});

  error.clear();
  // The part before the dash is read as hex, while the messages print it in decimal: ABC is 10 *
  // 256 + 11 * 16 + 12 = 2748.
  EXPECT_EQ(getAudioCDReader("ABC-1", &error), nullptr);
  EXPECT_TRUE(error.startsWith("Tried to read CD, id=2748, names=")) << error;
  EXPECT_TRUE(error.endsWith(broken.getFullPathName())) << error;
  EXPECT_TRUE(log.contains(google::GLOG_ERROR,
                           "Couldn't create reader for " + broken.getFullPathName().toStdString()));
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "Couldn't find an AudioCDReader for ID 2748"));

  // An empty key is id 0, which no disc here has.
  EXPECT_EQ(getAudioCDReader("", nullptr), nullptr);

  log.clear();
  // The disc has audio tracks 0 and 1, so 2 and -1 lie just outside. The id 5001402 is 83891202 in
  // decimal.
  EXPECT_EQ(createCDTrackReader("5001402-35D540", 2), nullptr);
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "No track 2 in 83891202"));
  EXPECT_EQ(createCDTrackReader("5001402-35D540", -1), nullptr);
  EXPECT_EQ(createCDTrackReader("ABC-1", 0), nullptr);
  EXPECT_TRUE(log.contains(google::GLOG_ERROR, "Couldn't create reader for ABC-1"));
  EXPECT_NE(createCDTrackReader("5001402-35D540", 1), nullptr);
}

TEST_F(CDTest, NoDriveIsQuiet) {
  if (!CDReader::getDriveNames().isEmpty())
    GTEST_SKIP() << "This machine has a CD drive; its tray stays shut.";
  LogCapture log;
  // With no drive and no images listed, the calls give an empty list or null, and none of them may
  // log a warning or an error.
  EXPECT_TRUE(CDReader::getAvailableCDNames().isEmpty());
  EXPECT_EQ(CDReader::createReaderForCD(0), nullptr);
  orv::util::cd::ejectAll();
  EXPECT_TRUE(log.messages(google::GLOG_WARNING).empty());
  EXPECT_TRUE(log.messages(google::GLOG_ERROR).empty());
}

}  // namespace
