#pragma once

// The identity of an inserted audio CD (its key), finding the inserted CD with a key, opening
// one of its audio tracks, and ejecting every disc.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

#include "orv/util/cd/CDReader.h"

namespace orv {
namespace util {
namespace cd {

// The key of the disc `cd` reads: its CDDB id and a weighted sum of its track offsets, both in
// upper-case hexadecimal without leading zeros, joined by "-". It is the volume name of the
// disc's virtual files, so it names the disc's data directory. Empty for a disc without
// tracks, for the reserved id 0x2000001 and when the sum is 0.
juce::String getCDKey(const CDReader* cd);

// The same from a table of contents: the CDDB id, the start of each track in samples followed
// by the lead-out, and whether each track holds audio. Each track's offset is weighted by the
// next number of 1, 2, 3, 5, 7, ... (the first 99 primes after 1), negatively for a data track;
// the lead-out counts positive. The sum is taken modulo 2^64 and printed unsigned.
juce::String getCDKey(juce::uint32 cddbId, const juce::Array<int>& trackStartSamples,
                      const std::vector<bool>& trackIsAudio);

// A reader of the inserted disc whose CDDB id is the part of `key` before its first "-" (read
// as hexadecimal, other characters skipped); the first matching disc wins. Null when there is
// none; then *error (when given) says why, else it is emptied.
std::unique_ptr<CDReader> getAudioCDReader(const juce::String& key, juce::String* error);

// A reader of one audio track of the disc with `key`; index 0 is its first audio track, data
// tracks are not counted. Null, after logging, when there is no such disc or track.
std::unique_ptr<juce::AudioFormatReader> createCDTrackReader(const juce::String& key, int index);

// Opens the tray of every CD drive.
void ejectAll();

}  // namespace cd
}  // namespace util
}  // namespace orv
