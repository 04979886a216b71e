#pragma once

// Records to protobuf text and back, and to and from text files. Every record file and cache
// file of the program is read and written here.

#include <google/protobuf/message.h>
#include <juce_core/juce_core.h>

#include <string>

namespace orv {
namespace copy {

// Accepted by every conversion for the callers' sake; records are always read and written in
// protobuf's default text format (one field per line, nested records in braces, two spaces of
// indentation).
enum class Style { DEFAULT };

// The most a record file may hold: no file is larger and no list in a record longer. Every
// record the program writes stays far below both; a file beyond either would take the program
// minutes to open, and is refused like one that does not parse.
constexpr juce::int64 MAX_FILE_BYTES = 16 << 20;
constexpr int MAX_LIST_SIZE = 100000;

// True when no repeated field of `m` or of the records inside it holds more than
// MAX_LIST_SIZE elements; else false, with the field's name and size in `why`.
bool withinLimits(const google::protobuf::Message& m, std::string* why);

// Reads the whole file `f` and parses it into `m`. When `f` is missing or cannot be read, its
// backup (the same path followed by ".bak") is read instead. A file that does not parse, or is
// beyond the limits above, is renamed to "<name>.corrupt-<time>" and logged, so that no later
// write replaces it. Returns false when neither file gives a record; a missing file is not
// logged.
bool copy(const juce::File& f, google::protobuf::Message* m, Style style = Style::DEFAULT);

// Parses protobuf text into `m`. Parse errors are reported by protobuf's own log.
bool copy(const std::string& text, google::protobuf::Message* m, Style style = Style::DEFAULT);

// Prints `m` as protobuf text into `text`.
bool copy(const google::protobuf::Message& m, std::string* text, Style style = Style::DEFAULT);

// Writes `m` as protobuf text to `f`, creating its directory. The file is replaced in one step
// by a completely written temporary file, so it holds either the old or the new record at every
// moment, even when the process dies; during the write the old content is also kept as
// "<f>.bak", which is removed once the write has succeeded.
bool copy(const google::protobuf::Message& m, const juce::File& f, Style style = Style::DEFAULT);

}  // namespace copy
}  // namespace orv
