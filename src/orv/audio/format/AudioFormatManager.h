#pragma once

// The audio format managers through which every audio file is read or written.

#include <juce_audio_formats/juce_audio_formats.h>

namespace orv {
namespace audio {
namespace format {

enum ReadWrite { READ = 0, WRITE = 1 };

// A new manager holding the formats for reading or for writing, in the order in which they
// get a file: MP3 first, then the system's own readers (reading) or WAV and AIFF (writing),
// then FLAC and Ogg Vorbis. WAV is the writing set's default. The caller owns the result.
juce::AudioFormatManager* createAudioFormatManager(ReadWrite readWrite);

// The process-wide managers, made on first use and deleted at exit.
juce::AudioFormatManager* getReaderAudioFormatManager();
juce::AudioFormatManager* getWriterAudioFormatManager();

}  // namespace format
}  // namespace audio
}  // namespace orv
