#pragma once

// Records to protobuf text and back, and to and from text files. Every record file and cache
// file of the program is read and written here.

#include <google/protobuf/message.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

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

// What a write that failed met: its log lines, in order, and the system's reason for the
// first failure ("No space left on device", "Read-only file system", "Is a directory").
struct WriteFailure {
  std::vector<std::string> errors;
  juce::String reason;
};

// The reason of a write refused because the reader would refuse the record it writes.
constexpr const char* TOO_LARGE_REASON = "a record is larger than the program reads back";

// Writes `m` as copy(m, f) does, but logs nothing: what went wrong is added to `failure`. A
// record beyond the limits above is not written, and `f` keeps what it held.
bool write(const google::protobuf::Message& m, const juce::File& f, WriteFailure* failure);

// Whether a replacement waits until its bytes are on the disk before it renames them over the
// file. Records do. A cache that its reader checks whole (its size and a checksum) need not: a
// system crash loses it at worst, and the wait can take hundreds of milliseconds while the
// disk is busy.
enum class Sync { TO_DISK, NONE };

// Replaces `f`, creating its directory, by `size` bytes from `data`, as records are replaced:
// the bytes go to a temporary file beside `f` whose every write is checked, which is then
// renamed over `f`. Logs nothing; what went wrong is added to `failure` when not null.
bool replaceFile(const void* data, size_t size, const juce::File& f, WriteFailure* failure,
                 Sync sync = Sync::TO_DISK);

// Called, on the thread that read it, for each record file that did not parse and was renamed
// out of the way: its path and where it is kept now.
using SetAsideReporter = std::function<void(const juce::File& file, const juce::File& aside)>;

// Installs the reporter (an empty one removes it). Files set aside while none was installed are
// reported to the next one as it is installed, in order, each once.
void setSetAsideReporter(SetAsideReporter reporter);

}  // namespace copy
}  // namespace orv
