#include "orv/util/cd/CD.h"

#include <glog/logging.h>

#include <array>
#include <cinttypes>
#include <cstdio>

#include "orv/base/Text.h"
#include "orv/base/Trans.h"

namespace orv {
namespace util {
namespace cd {
namespace {

const Trans t_NO_AVAILBLE("No available CDs.", __FILE__, __LINE__);
const Trans t_TRIED_TO_READ("Tried to read CD, id=%s, names=%s", __FILE__, __LINE__);

// The CDDB id no real disc has; a drive that can't read its disc reports it.
const juce::uint32 RESERVED_CDDB_ID = 0x2000001;

// 1 and the first 99 primes: one weight for each of at most 99 tracks and the lead-out.
const std::array<std::int64_t, 100> PRIMES = {
    1,   2,   3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,
    59,  61,  67,  71,  73,  79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137,
    139, 149, 151, 157, 163, 167, 173, 179, 181, 191, 193, 197, 199, 211, 223, 227, 229,
    233, 239, 241, 251, 257, 263, 269, 271, 277, 281, 283, 293, 307, 311, 313, 317, 331,
    337, 347, 349, 353, 359, 367, 373, 379, 383, 389, 397, 401, 409, 419, 421, 431, 433,
    439, 443, 449, 457, 461, 463, 467, 479, 487, 491, 499, 503, 509, 521, 523};

juce::String hex(std::uint64_t n) {
  char text[24];
  std::snprintf(text, sizeof text, "%" PRIX64, n);
  return text;
}

}  // namespace

juce::String getCDKey(juce::uint32 cddbId, const juce::Array<int>& trackStartSamples,
                      const std::vector<bool>& trackIsAudio) {
  const int entries = trackStartSamples.size();
  if (entries < 2 || entries > static_cast<int>(PRIMES.size()) || cddbId == RESERVED_CDDB_ID)
    return {};

  // Unsigned arithmetic wraps modulo 2^64, as the sum is defined.
  std::uint64_t sum = 0;
  for (int i = 0; i < entries; ++i) {
    const auto term = static_cast<std::uint64_t>(static_cast<std::int64_t>(trackStartSamples[i])) *
                      static_cast<std::uint64_t>(PRIMES[static_cast<size_t>(i)]);
    const bool leadOut = i == entries - 1;
    const bool audio = static_cast<size_t>(i) < trackIsAudio.size() && trackIsAudio[size_t(i)];
    sum = (leadOut || audio) ? sum + term : sum - term;
  }
  if (sum == 0)
    return {};
  return hex(cddbId) + "-" + hex(sum);
}

juce::String getCDKey(const CDReader* cd) {
  std::vector<bool> audio;
  for (int i = 0; i < cd->getNumTracks(); ++i)
    audio.push_back(cd->isTrackAudio(i));
  return getCDKey(cd->getCDDBId(), cd->getTrackOffsets(), audio);
}

std::unique_ptr<CDReader> getAudioCDReader(const juce::String& key, juce::String* error) {
  const auto id =
      static_cast<juce::uint32>(key.upToFirstOccurrenceOf("-", false, false).getHexValue32());
  const auto names = CDReader::getAvailableCDNames();
  if (names.isEmpty()) {
    if (error != nullptr)
      *error = juce::String(t_NO_AVAILBLE);
    return nullptr;
  }

  juce::String failed;
  for (const auto& name : names) {
    auto cd = CDReader::open(name);
    if (cd == nullptr) {
      LOG(ERROR) << "Couldn't create reader for " << name;
      failed += (failed.isEmpty() ? "" : ", ") + name;
    } else if (cd->getCDDBId() == id) {
      if (error != nullptr)
        error->clear();
      return cd;
    }
  }

  LOG(ERROR) << "Couldn't find an AudioCDReader for ID " << id;
  if (error != nullptr)
    *error = fillPlaceholders(juce::String(t_TRIED_TO_READ), {juce::String(id), failed});
  return nullptr;
}

std::unique_ptr<juce::AudioFormatReader> createCDTrackReader(const juce::String& key, int index) {
  auto cd = getAudioCDReader(key, nullptr);
  if (cd == nullptr) {
    LOG(ERROR) << "Couldn't create reader for " << key;
    return nullptr;
  }

  const auto& starts = cd->getTrackOffsets();
  for (int i = 0, audio = 0; i < cd->getNumTracks(); ++i) {
    if (!cd->isTrackAudio(i))
      continue;
    if (audio++ == index) {
      const juce::int64 begin = starts[i];
      const juce::int64 length = juce::int64(starts[i + 1]) - begin;
      return std::make_unique<juce::AudioSubsectionReader>(cd.release(), begin, length, true);
    }
  }
  LOG(ERROR) << "No track " << index << " in " << cd->getCDDBId();
  return nullptr;
}

void ejectAll() {
  for (const auto& drive : CDReader::getDriveNames())
    if (CDReader::openTray(drive))
      VLOG(1) << "Burner " << drive << " ejected.";
}

}  // namespace cd
}  // namespace util
}  // namespace orv
