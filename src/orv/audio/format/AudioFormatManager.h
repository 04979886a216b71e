#pragma once

// The audio format managers through which every audio file is read or written.

#include <juce_audio_formats/juce_audio_formats.h>

namespace orv {
namespace audio {
namespace format {

enum ReadWrite { READ = 0, WRITE = 1 };

// A new manager holding the formats for reading or for writing, in the order in which they
// get a file: MP3 first, then the system's own readers (reading) or WAV and AIFF (writing),
// then FLAC and Ogg Vorbis. WAV is the writing set's default. The reading set's WAV, AIFF,
// FLAC and Ogg readers look at each file's header first (see HeaderCheck.h) and refuse a
// file that claims more audio than it can hold. The caller owns the result.
juce::AudioFormatManager* createAudioFormatManager(ReadWrite readWrite);

// Opens `file` through the reading manager, as juce::AudioFormatManager::createReaderFor does:
// each format that takes the file's extension is tried in turn. Only a regular file is
// opened, without blocking on it. Null when the file cannot be read (its reason then in
// `reason`, when not null) or no format reads it (`reason` empty). The caller owns the result.
juce::AudioFormatReader* openReader(const juce::File& file, juce::String* reason = nullptr);

// The length that the header of the reader's file claims, when the reader was given the shorter
// length that the file's audio decodes to (a FLAC file cut short, as by an interrupted copy);
// -1 when the file holds what it claims.
juce::int64 claimedLength(const juce::AudioFormatReader& reader);

// The process-wide managers, made on first use and deleted at exit.
juce::AudioFormatManager* getReaderAudioFormatManager();
juce::AudioFormatManager* getWriterAudioFormatManager();

}  // namespace format
}  // namespace audio
}  // namespace orv
