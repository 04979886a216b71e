/*
 * Lists and opens audio discs through libcdio and serves a whole disc as one stream of samples. A
 * drive or cue file name goes to open, which turns the table of contents into sample offsets and
 * hands the libcdio handle to a reader that closes it when deleted. Reads map sample positions to
 * sectors, fetch these into the reader's own buffer and unpack them into separate channels. Since
 * reads of one reader share that buffer, they must not overlap in time. The drive lock and the
 * list of images are program-wide.
 */
#include "orv/util/cd/CDReader.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <glog/logging.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "orv/base/Text.h"

namespace orv {
namespace util {
namespace cd {
namespace {

// Sectors read from the disc at once.
const int SECTORS_PER_READ = 64;

// libcdio reports through its own handler, which writes to stderr; its messages go to the
// log instead. Most are routine (a drive without a disc), so only errors become warnings.
void logFromCdio(cdio_log_level_t level, const char message[]) {
  if (level >= CDIO_LOG_ERROR)
    LOG(WARNING) << "libcdio: " << message;
  else
    VLOG(1) << "libcdio: " << message;
}

// Every function here that may be the first to reach libcdio calls this; simultaneous first
// callers wait until the one initialisation is done.
void initialiseCdio() {
  static std::once_flag once;
  std::call_once(once, [] {
    cdio_log_set_handler(logFromCdio);
    cdio_init();
  });
}

// libcdio finds drives through getmntent and reads cue sheets with strtok, both of which keep
// their place in one static buffer: drives are listed and probed, and disc images opened, on one
// thread at a time (the navigator's and a listing's threads both look for CDs).
std::recursive_mutex& drivesLock() {
  // Recursive because getAvailableCDNames holds it while getDriveNames locks it again; a plain
  // mutex would deadlock there.
  static std::recursive_mutex lock;
  return lock;
}

std::mutex& imagesLock() {
  static std::mutex lock;
  return lock;
}

// Returns the list itself, so a caller must hold imagesLock for as long as it uses the reference.
juce::StringArray& images() {
  static juce::StringArray list;
  return list;
}

bool isImageName(const juce::String& name) { return name.endsWithIgnoreCase(".cue"); }

// The names in a device list from libcdio, which may be null; the list is freed.
juce::StringArray takeDeviceList(char** list) {
  juce::StringArray names;
  if (list != nullptr) {
    for (char** p = list; *p != nullptr; ++p)
      names.add(toJuce(*p));
    cdio_free_device_list(list);
  }
  return names;
}

bool hasAudioTrack(CdIo_t* cdio) {
  const track_t first = cdio_get_first_track_num(cdio);
  const track_t count = cdio_get_num_tracks(cdio);
  if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK)
    return false;
  // The counter is an int because track_t has only 8 bits and could wrap before reaching the end.
  for (int t = first; t < first + count; ++t)
    if (cdio_get_track_format(cdio, static_cast<track_t>(t)) == TRACK_FORMAT_AUDIO)
      return true;
  return false;
}

}  // namespace

juce::StringArray CDReader::getDriveNames() {
  initialiseCdio();
  const std::lock_guard<std::recursive_mutex> lock(drivesLock());
  return takeDeviceList(cdio_get_devices(DRIVER_DEVICE));
}

juce::StringArray CDReader::getAvailableCDNames() {
  juce::StringArray names;
  {
    // This scope releases the drive lock before imagesLock is taken, so the two are not held
    // together here and setDiscImages needn't wait for slow drives.
    const std::lock_guard<std::recursive_mutex> lock(drivesLock());
    for (const auto& drive : getDriveNames()) {
      if (CdIo_t* cdio = cdio_open(drive.toRawUTF8(), DRIVER_DEVICE)) {
        if (hasAudioTrack(cdio))
          names.add(drive);
        cdio_destroy(cdio);
      }
    }
  }
  std::lock_guard<std::mutex> lock(imagesLock());
  for (const auto& image : images())
    if (juce::File(image).existsAsFile())
      names.add(image);
  return names;
}

std::unique_ptr<CDReader> CDReader::createReaderForCD(int index) {
  // The discs are listed afresh, so an index chosen from an earlier list can mean another disc
  // once one has been inserted or removed.
  const auto names = getAvailableCDNames();
  if (!juce::isPositiveAndBelow(index, names.size()))
    return nullptr;
  return open(names[index]);
}

std::unique_ptr<CDReader> CDReader::open(const juce::String& name) {
  initialiseCdio();
  // Until the reader is built this function owns the handle, so each early return after a
  // successful open must destroy it.
  CdIo_t* cdio;
  {
    const std::lock_guard<std::recursive_mutex> lock(drivesLock());
    cdio = cdio_open(name.toRawUTF8(), isImageName(name) ? DRIVER_BINCUE : DRIVER_DEVICE);
  }
  if (cdio == nullptr)
    return nullptr;

  const track_t first = cdio_get_first_track_num(cdio);
  const track_t count = cdio_get_num_tracks(cdio);
  const lsn_t leadOut = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
  // Offsets are kept as int samples, which holds far more than the longest disc.
  if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0 ||
      leadOut == CDIO_INVALID_LSN ||
      leadOut > std::numeric_limits<int>::max() / SAMPLES_PER_FRAME) {
    cdio_destroy(cdio);
    return nullptr;
  }

  juce::Array<int> starts;
  std::vector<bool> audio;
  for (int t = first; t < first + count; ++t) {
    const lsn_t lsn = cdio_get_track_lsn(cdio, static_cast<track_t>(t));
    // The starts are already in samples, hence the division back to sectors. A start equal to the
    // previous one is accepted, a smaller one rejects the disc.
    const bool ordered = starts.isEmpty() || lsn >= starts.getLast() / SAMPLES_PER_FRAME;
    if (lsn == CDIO_INVALID_LSN || lsn < 0 || !ordered) {
      LOG(ERROR) << "Couldn't read the table of contents of " << name;
      cdio_destroy(cdio);
      return nullptr;
    }
    starts.add(lsn * SAMPLES_PER_FRAME);
    audio.push_back(cdio_get_track_format(cdio, static_cast<track_t>(t)) == TRACK_FORMAT_AUDIO);
  }
  if (leadOut < starts.getLast() / SAMPLES_PER_FRAME) {
    LOG(ERROR) << "Couldn't read the table of contents of " << name;
    cdio_destroy(cdio);
    return nullptr;
  }
  // The lead-out goes in as an extra last entry: getNumTracks subtracts it, and the constructor
  // takes the stream's length from it.
  starts.add(leadOut * SAMPLES_PER_FRAME);
  return std::unique_ptr<CDReader>(new CDReader(cdio, name, starts, audio));
}

bool CDReader::openTray(const juce::String& driveName) {
  initialiseCdio();
  return cdio_eject_media_drive(driveName.toRawUTF8()) == DRIVER_OP_SUCCESS;
}

CDReader::CDReader(CdIo_t* cdio, const juce::String& name,
                   const juce::Array<int>& trackStartSamples, const std::vector<bool>& audio)
    : juce::AudioFormatReader(nullptr, "CD Audio"),
      cdio_(cdio),
      name_(name),
      trackStartSamples_(trackStartSamples),
      audio_(audio),
      sectors_(static_cast<size_t>(SECTORS_PER_READ * BYTES_PER_FRAME)) {
  sampleRate = 44100.0;
  bitsPerSample = 16;
  numChannels = 2;
  usesFloatingPointData = false;
  lengthInSamples = trackStartSamples_.getLast();
}

CDReader::~CDReader() { cdio_destroy(cdio_); }

bool CDReader::isTrackAudio(int track) const {
  return juce::isPositiveAndBelow(track, static_cast<int>(audio_.size())) &&
         audio_[static_cast<size_t>(track)];
}

// For tracks at 0 s and 180 s with the lead-out at 400 s, the starts count as 2 and 182, the
// digits sum to 13, and the id is 0x0d019002. The sum keeps its low 8 bits, so 256 becomes 0. Data
// directories are named by this id, so another formula would lose track of existing ones.
juce::uint32 CDReader::computeCDDBId(const juce::Array<int>& trackStartSamples) {
  if (trackStartSamples.isEmpty())
    return 0;
  const int tracks = trackStartSamples.size() - 1;
  juce::uint32 digitSum = 0;
  for (int i = 0; i < tracks; ++i)
    for (int seconds = (trackStartSamples[i] + 88200) / 44100; seconds > 0; seconds /= 10)
      digitSum += static_cast<juce::uint32>(seconds % 10);
  const int length = (trackStartSamples.getLast() - trackStartSamples.getFirst()) / 44100;
  return ((digitSum & 0xff) << 24) | (static_cast<juce::uint32>(length) << 8) |
         static_cast<juce::uint32>(tracks);
}

bool CDReader::readSamples(int* const* destChannels, int numDestChannels,
                           int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                           int numSamples) {
  // Silences what lies past the lead-out and lowers numSamples to match. A start beyond the end
  // leaves it negative, so the loop is skipped and the read succeeds.
  clearSamplesBeyondAvailableLength(destChannels, numDestChannels, startOffsetInDestBuffer,
                                    startSampleInFile, numSamples, lengthInSamples);
  // Samples before the disc's start are silence: 1000 samples from -100 give 100 zeros, then 900
  // samples from 0.
  if (startSampleInFile < 0) {
    const int before = static_cast<int>(std::min<juce::int64>(-startSampleInFile, numSamples));
    for (int c = 0; c < numDestChannels; ++c)
      if (destChannels[c] != nullptr)
        juce::zeromem(destChannels[c] + startOffsetInDestBuffer, sizeof(int) * size_t(before));
    startOffsetInDestBuffer += before;
    startSampleInFile += before;
    numSamples -= before;
  }

  while (numSamples > 0) {
    const auto sector = static_cast<lsn_t>(startSampleInFile / SAMPLES_PER_FRAME);
    const int skip = static_cast<int>(startSampleInFile % SAMPLES_PER_FRAME);
    // Rounds up to whole sectors. For 1000 samples from 1000, sector is 1, skip is 412 and (412 +
    // 1000 + 587) / 588 gives 3 sectors; larger requests take several rounds of at most 64.
    const int sectors =
        std::min(SECTORS_PER_READ, (skip + numSamples + SAMPLES_PER_FRAME - 1) / SAMPLES_PER_FRAME);
    if (cdio_read_audio_sectors(cdio_, sectors_.getData(), sector,
                                static_cast<uint32_t>(sectors)) != DRIVER_OP_SUCCESS) {
      LOG(ERROR) << "Couldn't read " << sectors << " sectors at " << sector << " from " << name_;
      // Only the part not yet delivered is zeroed; samples from earlier rounds stay in the
      // buffers.
      for (int c = 0; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr)
          juce::zeromem(destChannels[c] + startOffsetInDestBuffer,
                        sizeof(int) * size_t(numSamples));
      return false;
    }

    // Each frame is a little-endian 16-bit left sample, then the right one; integer readers
    // hand samples on in the top bits of an int.
    const int frames = std::min(numSamples, sectors * SAMPLES_PER_FRAME - skip);
    const unsigned char* in = sectors_.getData() + skip * 4;
    for (int c = 0; c < numDestChannels; ++c) {
      if (int* out = destChannels[c]) {
        out += startOffsetInDestBuffer;
        // Channels after the second repeat the right one.
        const unsigned char* sample = in + (c < 2 ? c * 2 : 2);
        // The cast to 16 bits restores the sign before scaling: bytes 0x00 0x80 become -32768,
        // then -2147483648, the lowest int.
        for (int f = 0; f < frames; ++f, sample += 4)
          out[f] = static_cast<int>(static_cast<juce::int16>(sample[0] | (sample[1] << 8))) * 65536;
      }
    }
    startOffsetInDestBuffer += frames;
    startSampleInFile += frames;
    numSamples -= frames;
  }
  return true;
}

void setDiscImages(const juce::StringArray& cueFiles) {
  std::lock_guard<std::mutex> lock(imagesLock());
  images() = cueFiles;
}

}  // namespace cd
}  // namespace util
}  // namespace orv
