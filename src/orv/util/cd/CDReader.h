#pragma once

// Audio CDs through libcdio: the list of inserted discs, a disc's table of contents and its
// audio as one long 16-bit stereo stream at 44100 Hz, and opening drive trays. Real drives
// are reached through libcdio's device driver; disc images (a .cue sheet with its .bin file)
// through its BIN/CUE driver, and they are listed after the drives once they are registered
// with setDiscImages.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

extern "C" {
typedef struct _CdIo CdIo_t;
}

namespace orv {
namespace util {
namespace cd {

// One inserted disc, read as a juce::AudioFormatReader over the whole disc from sample 0
// (sector 0) to the lead-out. The track offsets count samples from the same origin.
class CDReader : public juce::AudioFormatReader {
 public:
  static constexpr int SAMPLES_PER_FRAME = 588;  // 75 frames per second at 44100 Hz
  static constexpr int BYTES_PER_FRAME = 2352;

  // The names of the discs that can be read now: every drive holding a disc with at least one
  // audio track, then every registered disc image whose .cue file exists. Without a drive or a
  // disc the list is empty and nothing is logged.
  static juce::StringArray getAvailableCDNames();

  // A reader of the disc getAvailableCDNames()[index] names, or null.
  static std::unique_ptr<CDReader> createReaderForCD(int index);

  // A reader of the disc in a drive ("/dev/sr0") or of a disc image (a name ending in ".cue"),
  // or null when it can't be opened or holds no tracks.
  static std::unique_ptr<CDReader> open(const juce::String& name);

  // The CD drives of the machine, with or without a disc.
  static juce::StringArray getDriveNames();

  // Opens the tray of a drive (ejecting its disc); false when that failed.
  static bool openTray(const juce::String& driveName);

  ~CDReader() override;

  bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                   juce::int64 startSampleInFile, int numSamples) override;

  const juce::String& getName() const { return name_; }

  // Tracks, audio and data, in disc order; track 0 is the first.
  int getNumTracks() const { return trackStartSamples_.size() - 1; }

  // The start of each track in samples, then the lead-out.
  const juce::Array<int>& getTrackOffsets() const { return trackStartSamples_; }

  // The start of a track in samples; getNumTracks() gives the lead-out.
  int getPositionOfTrackStart(int track) const { return trackStartSamples_[track]; }

  bool isTrackAudio(int track) const;

  // The CDDB disc id of the offsets: the digit sum of the tracks' start seconds (counting the
  // 2-second lead-in) in the top byte, the length of the disc in seconds, and the number of
  // tracks in the low byte.
  juce::uint32 getCDDBId() const { return computeCDDBId(trackStartSamples_); }

  static juce::uint32 computeCDDBId(const juce::Array<int>& trackStartSamples);

 private:
  CDReader(CdIo_t* cdio, const juce::String& name, const juce::Array<int>& trackStartSamples,
           const std::vector<bool>& audio);

  CdIo_t* cdio_;
  const juce::String name_;
  const juce::Array<int> trackStartSamples_;
  const std::vector<bool> audio_;
  juce::HeapBlock<unsigned char> sectors_;

  JUCE_DECLARE_NON_COPYABLE(CDReader)
};

// The disc images that getAvailableCDNames lists after the drives: paths of .cue files.
void setDiscImages(const juce::StringArray& cueFiles);

}  // namespace cd
}  // namespace util
}  // namespace orv
