#pragma once

// Audio CDs for the navigator's tests: a BIN/CUE image whose audio tracks sox makes and whose
// data tracks are zeros, inserted by registering it with the CD layer.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <string>
#include <vector>

#include "Harness.h"
#include "orv/util/cd/CD.h"
#include "orv/util/cd/CDReader.h"
#include "orv/util/file/VirtualFile.pb.h"

namespace orv {
namespace test {

struct DiscTrack {
  bool audio;
  int sectors;
};

// `samples` frames of CD audio (raw little-endian 16-bit stereo at 44.1 kHz) that sox
// synthesises from `synth` (its synth effects, for example {"sine", "440"}) at volume `volume`.
inline juce::MemoryBlock cdAudio(int samples, const juce::StringArray& synth,
                                 const juce::String& volume) {
  const juce::File raw = juce::File::createTempFile(".raw");
  juce::StringArray args{"sox",   "-r",
                         "44100", "-c",
                         "2",     "-n",
                         "-r",    "44100",
                         "-c",    "2",
                         "-b",    "16",
                         "-e",    "signed-integer",
                         "-L",    "-t",
                         "raw",   raw.getFullPathName()};
  // The rate and channels also go before "-n": synth counts samples at the input's rate.
  args.add("synth");
  args.add(juce::String(samples) + "s");
  args.addArray(synth);
  args.add("vol");
  args.add(volume);
  juce::ChildProcess sox;
  EXPECT_TRUE(sox.start(args)) << "Can't start sox";
  sox.waitForProcessToFinish(30000);
  juce::MemoryBlock audio;
  raw.loadFileAsData(audio);
  raw.deleteFile();
  EXPECT_EQ(audio.getSize(), size_t(samples) * 4);  // two 16-bit channels a frame
  return audio;
}

// Writes <name>.cue and <name>.bin below the test's home; returns the .cue file.
inline juce::File makeDisc(const juce::String& name, const std::vector<DiscTrack>& tracks) {
  using util::cd::CDReader;
  const juce::File dir = homeDirectory().getChildFile("discs");
  dir.createDirectory();
  int audioSectors = 0;
  for (const auto& t : tracks)
    audioSectors += t.audio ? t.sectors : 0;

  // All the audio in one run of sox, cut into the tracks below.
  const juce::MemoryBlock audio =
      cdAudio(audioSectors * CDReader::SAMPLES_PER_FRAME, {"sine", "440"}, "0.3");

  juce::MemoryBlock bin;
  juce::String cue = "FILE \"" + name + ".bin\" BINARY\n";
  size_t audioAt = 0;
  int at = 0;
  for (size_t t = 0; t < tracks.size(); ++t) {
    const size_t bytes = size_t(tracks[t].sectors) * CDReader::BYTES_PER_FRAME;
    cue << "  TRACK " << juce::String(int(t + 1)).paddedLeft('0', 2)
        << (tracks[t].audio ? " AUDIO\n" : " MODE1/2352\n") << "    INDEX 01 "
        << juce::String::formatted("%02d:%02d:%02d", at / 4500, (at / 75) % 60, at % 75) << "\n";
    if (tracks[t].audio) {
      bin.append(static_cast<const char*>(audio.getData()) + audioAt, bytes);
      audioAt += bytes;
    } else {
      const juce::MemoryBlock zeros(bytes, true);
      bin.append(zeros.getData(), bytes);
    }
    at += tracks[t].sectors;
  }
  EXPECT_TRUE(dir.getChildFile(name + ".bin").replaceWithData(bin.getData(), bin.getSize()));
  const juce::File cueFile = dir.getChildFile(name + ".cue");
  EXPECT_TRUE(cueFile.replaceWithText(cue));
  return cueFile;
}

// Inserts the disc image `cue` (as the only disc) and gives its audio track `number`, 1 for the
// first.
inline util::file::VirtualFile insertedTrack(const juce::File& cue, const std::string& number) {
  util::cd::setDiscImages({cue.getFullPathName()});
  util::file::VirtualFile file;
  file.set_type(util::file::VirtualFile::CD);
  file.set_volume_name(
      util::cd::getCDKey(util::cd::CDReader::open(cue.getFullPathName()).get()).toStdString());
  file.add_path(number);
  return file;
}

// Inserts the disc image `cue` (as the only disc); the virtual file of its first audio track.
inline util::file::VirtualFile insertDisc(const juce::File& cue) { return insertedTrack(cue, "1"); }

}  // namespace test
}  // namespace orv
